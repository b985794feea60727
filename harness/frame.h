// A frame read back from the viewer, with the few measurements made of it,
// and a PNG of it to look at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb& other) const { return r == other.r && g == other.g && b == other.b; }
    bool operator!=(const Rgb& other) const { return !(*this == other); }
};

// 0.93 of full scale, as the clear colour gives it.
constexpr Rgb background{237, 237, 237};
constexpr Rgb red{255, 0, 0};
constexpr Rgb green{0, 255, 0};
constexpr Rgb blue{0, 0, 255};

// Pixel bounds, right and bottom exclusive; empty when nothing matched.
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    double centreX() const { return (left + right) / 2.0; }
    double centreY() const { return (top + bottom) / 2.0; }
};

struct Point {
    double x, y;
};

class Frame {
public:
    Frame() = default;
    Frame(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    int pixelCount() const { return width_ * height_; }
    bool empty() const { return pixels_.empty(); }

    // Columns from the left, rows from the top.
    Rgb at(int column, int row) const { return pixels_[index(column, row)]; }
    void set(int column, int row, Rgb colour) { pixels_[index(column, row)] = colour; }

    int count(Rgb colour) const;
    Box bounds(Rgb colour) const;
    // Mean position of the pixels of one colour; NaN when there are none.
    Point centroid(Rgb colour) const;
    // Pixels that differ from another frame of the same size; all of them
    // when the sizes differ.
    int differences(const Frame& other) const;
    bool operator==(const Frame& other) const { return differences(other) == 0; }
    bool operator!=(const Frame& other) const { return !(*this == other); }

    // Writes the frame as a PNG; true on success.
    bool savePng(const std::string& path) const;

private:
    std::size_t index(int column, int row) const
    {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) +
               static_cast<std::size_t>(column);
    }

    int width_ = 0;
    int height_ = 0;
    std::vector<Rgb> pixels_;
};

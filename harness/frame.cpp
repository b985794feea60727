/*
 * Holds an image as one array of pixels, row by row from the top, and answers questions about
 * exact colours in it. A colour matches only if it is equal, with no tolerance, so blended edge
 * pixels do not count. Frames can also be compared pixel by pixel and saved as PNG.
 */
#include "frame.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <limits>

static_assert(sizeof(Rgb) == 3, "a row of Rgb must be a PNG row");

Frame::Frame(int width, int height)
    : width_(width),
      height_(height),
      pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), Rgb{0, 0, 0})
{
}

int Frame::count(Rgb colour) const
{
    return static_cast<int>(std::count(pixels_.begin(), pixels_.end(), colour));
}

Box Frame::bounds(Rgb colour) const
{
    // Starts inside out, so the first match sets all four sides. Right and bottom are exclusive: a
    // single pixel at column 3, row 5 gives 3, 5, 4, 6. Any match makes right at least 1, so 0
    // means none.
    Box box{width_, height_, 0, 0};
    for (int row = 0; row < height_; ++row) {
        for (int column = 0; column < width_; ++column) {
            if (at(column, row) == colour) {
                box.left = std::min(box.left, column);
                box.top = std::min(box.top, row);
                box.right = std::max(box.right, column + 1);
                box.bottom = std::max(box.bottom, row + 1);
            }
        }
    }
    return box.right == 0 ? Box{} : box;
}

Point Frame::centroid(Rgb colour) const
{
    double sumX = 0.0;
    double sumY = 0.0;
    int n = 0;
    for (int row = 0; row < height_; ++row) {
        for (int column = 0; column < width_; ++column) {
            if (at(column, row) == colour) {
                // Half a pixel leads to its centre.
                sumX += column + 0.5;
                sumY += row + 0.5;
                ++n;
            }
        }
    }
    if (n == 0) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan};
    }
    return {sumX / n, sumY / n};
}

int Frame::differences(const Frame& other) const
{
    if (width_ != other.width_ || height_ != other.height_) {
        // Frames of different sizes count as wholly different, by the larger one's pixels.
        return std::max(pixelCount(), other.pixelCount());
    }
    int n = 0;
    for (std::size_t i = 0; i < pixels_.size(); ++i) {
        n += pixels_[i] != other.pixels_[i] ? 1 : 0;
    }
    return n;
}

bool Frame::savePng(const std::string& path) const
{
    if (empty()) {
        return false;
    }
    // libpng requires the fields not set here to be zero.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width_);
    image.height = static_cast<png_uint_32>(height_);
    image.format = PNG_FORMAT_RGB;
    // Rgb is three packed bytes, so the pixels are rows of RGB, top first.
    const bool written =
        png_image_write_to_file(&image, path.c_str(), 0, pixels_.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return written;
}

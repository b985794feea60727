/*
 * Holds a picture as rows of RGB pixels and measures it for the tests: how many pixels have a
 * colour, where they lie, and how far two pictures differ. Colours are matched exactly, so a
 * blended pixel counts for neither of its neighbours. The measurements scan the whole picture on
 * each call and store nothing. A picture can also be written out as a PNG for a person to look at.
 */
#include "frame.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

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
    // single pixel at (3, 4) gives left 3, top 4, right 4, bottom 5.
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
    // Any match makes right at least 1, so 0 means that the colour does not occur.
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
                // Half a pixel is added to reach its centre, so a lone pixel in column 3 has its
                // centroid at 3.5.
                sumX += column + 0.5;
                sumY += row + 0.5;
                ++n;
            }
        }
    }
    if (n == 0) {
        // NaN compares false with everything, so a check against an expected position fails when
        // the colour is missing.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan};
    }
    return {sumX / n, sumY / n};
}

int Frame::differences(const Frame& other) const
{
    if (width_ != other.width_ || height_ != other.height_) {
        // Pictures of different sizes count as wholly different, with the larger pixel count as
        // the result.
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
    // PNG does not allow a width or height of zero.
    if (empty()) {
        return false;
    }
    // Owned before setjmp is called, so the file is closed on the error path as well as on
    // success.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by longjmp only.
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {  // NOLINT(cert-err52-cpp)
        // Also reached when one of the two structures could not be created; libpng accepts the
        // null pointers here.
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int row = 0; row < height_; ++row) {
        // Rgb is three packed bytes, so a row of them is a PNG row.
        auto* bytes = const_cast<Rgb*>(&pixels_[index(0, row)]);
        png_write_row(png, reinterpret_cast<png_bytep>(bytes));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

void keepForInspection(const Frame& frame, const std::string& suffix)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "frame";
    for (char& c : name) {
        c = (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.') ? c : '_';
    }
    const char* dir = std::getenv("TUMBLECUBE_FRAME_DIR");
    std::string path = std::string(dir != nullptr ? dir : ".") + "/" + name + suffix + ".png";
    if (frame.savePng(path)) {
        std::printf("frame kept for inspection: %s\n", path.c_str());
    } else {
        std::printf("could not write the frame to %s\n", path.c_str());
    }
}

// An offscreen colour and depth buffer of any size in the current GL
// context, so that a picture of the program does not depend on a window
// being mapped or on what a buffer swap leaves behind. The in-process tests
// and the web tests' desktop picture both draw the program into one.
#pragma once

#include <cstdint>
#include <vector>

class Offscreen {
public:
    // Bound for drawing and reading until it ends.
    Offscreen(int width, int height);
    ~Offscreen();
    Offscreen(const Offscreen&) = delete;
    Offscreen& operator=(const Offscreen&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    bool complete() const;

    // What is drawn, as RGB bytes, rows from the top as a screen shows them
    // (OpenGL reads from the bottom).
    std::vector<std::uint8_t> rgb() const;

private:
    int width_;
    int height_;
    // GL's names, GLuint, as unsigned int: this header leaves GL's own
    // headers to the code that draws.
    unsigned int framebuffer_ = 0;
    unsigned int renderbuffers_[2] = {0, 0};
};

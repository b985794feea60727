// The desktop's picture of the viewer at given angles, for the web build's
// tests to hold the page to: the program's own init, resize and display,
// linked with its entry point renamed, drawing through Mesa into an
// offscreen framebuffer of a GLUT window's context on the X server that
// DISPLAY names. For each pair of angles, xrot and yrot in degrees, writes
// the 500 x 500 picture to stdout as RGB bytes, top row first.
//   desktop_picture XROT YROT [XROT YROT...]
#include <GL/glut.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "offscreen.h"
#include "viewer.h"

namespace {

constexpr int side = 500;

// The frame as drawn, top row first; false if it could not be written.
bool writeFrame(const Offscreen& target)
{
    const std::vector<std::uint8_t> rgb = target.rgb();
    return std::fwrite(rgb.data(), 1, rgb.size(), stdout) == rgb.size();
}

}  // namespace

int main(int argc, char** argv)
{
    glutInit(&argc, argv);
    glutInitWindowSize(side, side);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutCreateWindow("Tumblecube desktop picture");
    const Offscreen target(side, side);
    if (!target.complete()) {
        static_cast<void>(std::fputs("desktop_picture: no offscreen framebuffer\n", stderr));
        return 1;
    }
    init();
    resize(side, side);
    for (int i = 1; i + 1 < argc; i += 2) {
        xrot = std::strtof(argv[i], nullptr);
        yrot = std::strtof(argv[i + 1], nullptr);
        display();
        if (!writeFrame(target)) {
            return 1;
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// The desktop's picture of the viewer at given angles, for the web build's
// tests to hold the page to: the program's own init, resize and display,
// linked with its entry point renamed, drawing through Mesa into an
// offscreen framebuffer of a GLUT window's context on the X server that
// DISPLAY names. For each pair of angles, xrot and yrot in degrees, writes
// the 500 x 500 picture to stdout as RGB bytes, top row first.
//   desktop_picture XROT YROT [XROT YROT...]
#define GL_GLEXT_PROTOTYPES
#include <GL/glut.h>
// After glut.h, which brings the types it needs.
#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "viewer.h"

namespace {

constexpr int side = 500;
constexpr size_t rowBytes = static_cast<size_t>(side) * 3;

// A framebuffer of the window's size, bound for drawing and reading.
void bindFramebuffer()
{
    GLuint framebuffer = 0;
    GLuint buffers[2] = {0, 0};
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(2, buffers);
    glBindRenderbuffer(GL_RENDERBUFFER, buffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, side, side);
    glBindRenderbuffer(GL_RENDERBUFFER, buffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, side, side);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffers[1]);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        static_cast<void>(std::fputs("desktop_picture: no offscreen framebuffer\n", stderr));
        std::exit(1);
    }
}

// The frame as drawn, top row first (OpenGL reads from the bottom); false if
// it could not be written.
bool writeFrame()
{
    std::vector<unsigned char> rgb(rowBytes * side);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, side, side, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    for (int row = side - 1; row >= 0; --row) {
        if (std::fwrite(&rgb[static_cast<size_t>(row) * rowBytes], 1, rowBytes, stdout) !=
            rowBytes) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    glutInit(&argc, argv);
    glutInitWindowSize(side, side);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutCreateWindow("Tumblecube desktop picture");
    bindFramebuffer();
    init();
    resize(side, side);
    for (int i = 1; i + 1 < argc; i += 2) {
        xrot = std::strtof(argv[i], nullptr);
        yrot = std::strtof(argv[i + 1], nullptr);
        display();
        if (!writeFrame()) {
            return 1;
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

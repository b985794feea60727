// Force-included into the web build, ahead of src/main.cpp: it mends two
// faults of Emscripten's legacy OpenGL emulation (-sLEGACY_GL_EMULATION),
// seen in Emscripten 3.1.6 (Debian 12) and 3.1.69 (Debian 13), so that the
// program's own source builds unchanged and draws as on the desktop. The
// mends use only OpenGL's own calls, so they stay right should Emscripten
// mend the faults itself; tests/web checks the picture they give.
#pragma once

#include <GL/glut.h>

#include <cmath>

// Immediate mode takes a colour with every vertex or none: a colour given
// once for a run of vertices leaves the vertex data misaligned. So every
// vertex is sent with the colour that was current for it.
namespace glutweb {
inline float colour[3] = {1.0f, 1.0f, 1.0f};

inline void color3f(GLfloat r, GLfloat g, GLfloat b)
{
    colour[0] = r;
    colour[1] = g;
    colour[2] = b;
}

inline void vertex3f(GLfloat x, GLfloat y, GLfloat z)
{
    glColor3f(colour[0], colour[1], colour[2]);
    glVertex3f(x, y, z);
}

// gluLookAt hands its arguments to the matrix code in the wrong order and
// has no effect. This one builds the same matrix as the desktop's GLU.
inline void lookAt(GLdouble eyeX, GLdouble eyeY, GLdouble eyeZ, GLdouble centreX, GLdouble centreY,
                   GLdouble centreZ, GLdouble upX, GLdouble upY, GLdouble upZ)
{
    float f[3] = {static_cast<float>(centreX - eyeX), static_cast<float>(centreY - eyeY),
                  static_cast<float>(centreZ - eyeZ)};
    const float up[3] = {static_cast<float>(upX), static_cast<float>(upY), static_cast<float>(upZ)};
    auto normalise = [](float* v) {
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int i = 0; i < 3; ++i) {
            v[i] /= length;
        }
    };
    auto cross = [](const float* a, const float* b, float* out) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    };
    normalise(f);
    float s[3];
    cross(f, up, s);
    normalise(s);
    float u[3];
    cross(s, f, u);
    const GLfloat m[16] = {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0,
                           s[2], u[2], -f[2], 0, 0,    0,    0,     1};
    glMultMatrixf(m);
    glTranslatef(static_cast<GLfloat>(-eyeX), static_cast<GLfloat>(-eyeY),
                 static_cast<GLfloat>(-eyeZ));
}
}  // namespace glutweb

#define glColor3f glutweb::color3f
#define glVertex3f glutweb::vertex3f
#define gluLookAt glutweb::lookAt

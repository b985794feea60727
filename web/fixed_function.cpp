// The part of fixed-function OpenGL and GLU that src/main.cpp calls, for the
// web build: the model-view and projection matrices, gluPerspective and
// gluLookAt, and immediate-mode quads with a colour per vertex, drawn through
// WebGL 1 with one small shader. The clear and depth state are WebGL's own;
// only glClearDepth takes the name OpenGL ES gives it. Emscripten's own
// emulation of all of OpenGL would cost the page most of its size and start.
//
// Vertices are transformed here, as fixed-function OpenGL does, and reach the
// shader in clip coordinates; the browser's Math does the trigonometry. Both
// keep the page small: no uniforms to look up, no libm in the WebAssembly.
#include <GL/gl.h>
#include <GL/glu.h>
#include <GLES2/gl2.h>
#include <emscripten/em_math.h>

#include <cmath>

#include "fixed_function.h"

namespace {

// Column-major, as OpenGL's matrices.
struct Matrix {
    GLfloat m[16];
};

constexpr Matrix identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

Matrix modelView = identity;
Matrix projection = identity;
Matrix* current = &modelView;
Matrix toClip = identity;

Matrix product(const Matrix& a, const Matrix& b)
{
    Matrix out{};
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            for (int k = 0; k < 4; ++k) {
                out.m[column * 4 + row] += a.m[k * 4 + row] * b.m[column * 4 + k];
            }
        }
    }
    return out;
}

void multiplyCurrent(const Matrix& by)
{
    *current = product(*current, by);
}

struct Vector {
    GLfloat x, y, z;
};

Vector normalised(Vector v)
{
    const GLfloat length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

Vector cross(Vector a, Vector b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A quad's four vertices go out as two triangles, 0-1-2 and 0-2-3, each
// vertex as its clip coordinates and colour.
constexpr int floatsPerVertex = 7;
constexpr int quadsPerDraw = 64;
constexpr int trianglesCorners[6] = {0, 1, 2, 0, 2, 3};
GLfloat colour[3] = {1, 1, 1};
GLfloat quad[4][floatsPerVertex];
int cornersInQuad = 0;
GLfloat batch[quadsPerDraw * 6 * floatsPerVertex];
int quadsInBatch = 0;

GLuint compiled(GLenum type, const char* source)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// The shader and buffer, made on the first draw: WebGL has no context before
// glutCreateWindow.
bool drawingSetUp = false;

void setUpDrawing()
{
    drawingSetUp = true;
    const GLuint program = glCreateProgram();
    glAttachShader(program, compiled(GL_VERTEX_SHADER,
                                     "attribute vec4 p; attribute vec3 c; varying vec3 v;"
                                     "void main() { v = c; gl_Position = p; }"));
    glAttachShader(program, compiled(GL_FRAGMENT_SHADER,
                                     "precision mediump float; varying vec3 v;"
                                     "void main() { gl_FragColor = vec4(v, 1.0); }"));
    glBindAttribLocation(program, 0, "p");
    glBindAttribLocation(program, 1, "c");
    glLinkProgram(program);
    glUseProgram(program);

    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const GLsizei stride = floatsPerVertex * sizeof(GLfloat);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(1);
    // The colour's offset in the buffer, passed as OpenGL takes it.
    glVertexAttribPointer(
        1, 3, GL_FLOAT, GL_FALSE, stride,
        reinterpret_cast<const void*>(4 * sizeof(GLfloat)));  // NOLINT(performance-no-int-to-ptr)
}

void drawBatch()
{
    if (quadsInBatch == 0) {
        return;
    }
    if (!drawingSetUp) {
        setUpDrawing();
    }
    const int floats = quadsInBatch * 6 * floatsPerVertex;
    glBufferData(GL_ARRAY_BUFFER, floats * static_cast<GLsizeiptr>(sizeof(GLfloat)), batch,
                 GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, quadsInBatch * 6);
    quadsInBatch = 0;
}

void addQuad()
{
    GLfloat* out = batch + quadsInBatch * 6 * floatsPerVertex;
    for (const int corner : trianglesCorners) {
        for (int i = 0; i < floatsPerVertex; ++i) {
            *out++ = quad[corner][i];
        }
    }
    if (++quadsInBatch == quadsPerDraw) {
        drawBatch();
    }
}

// The state the program sets once, before its loop: the clear values and
// the depth test.
struct KeptState {
    GLfloat clearColour[4] = {0, 0, 0, 0};
    GLfloat clearDepth = 1;
    GLboolean depthTest = GL_FALSE;
    GLint depthFunc = GL_LESS;
    GLboolean cullFace = GL_FALSE;
};

KeptState kept;

void setCapability(GLenum capability, GLboolean enabled)
{
    if (enabled != GL_FALSE) {
        glEnable(capability);
    } else {
        glDisable(capability);
    }
}

}  // namespace

void fixedFunctionKeepState()
{
    glGetFloatv(GL_COLOR_CLEAR_VALUE, kept.clearColour);
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &kept.clearDepth);
    kept.depthTest = glIsEnabled(GL_DEPTH_TEST);
    glGetIntegerv(GL_DEPTH_FUNC, &kept.depthFunc);
    kept.cullFace = glIsEnabled(GL_CULL_FACE);
}

void fixedFunctionMakeStateAgain()
{
    glClearColor(kept.clearColour[0], kept.clearColour[1], kept.clearColour[2],
                 kept.clearColour[3]);
    glClearDepthf(kept.clearDepth);
    setCapability(GL_DEPTH_TEST, kept.depthTest);
    setCapability(GL_CULL_FACE, kept.cullFace);
    glDepthFunc(static_cast<GLenum>(kept.depthFunc));
    drawingSetUp = false;
    quadsInBatch = 0;
}

extern "C" {

void glMatrixMode(GLenum mode)
{
    current = mode == GL_PROJECTION ? &projection : &modelView;
}

void glLoadIdentity()
{
    *current = identity;
}

void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z)
{
    const Vector a = normalised({x, y, z});
    const double radians = angle * EM_MATH_PI / 180.0;
    const auto c = static_cast<GLfloat>(emscripten_math_cos(radians));
    const auto s = static_cast<GLfloat>(emscripten_math_sin(radians));
    const GLfloat t = 1 - c;
    multiplyCurrent(
        {{t * a.x * a.x + c, t * a.x * a.y + s * a.z, t * a.x * a.z - s * a.y, 0,
          t * a.x * a.y - s * a.z, t * a.y * a.y + c, t * a.y * a.z + s * a.x, 0,
          t * a.x * a.z + s * a.y, t * a.y * a.z - s * a.x, t * a.z * a.z + c, 0, 0, 0, 0, 1}});
}

void gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar)
{
    const double f = 1.0 / emscripten_math_tan(fovy * EM_MATH_PI / 360.0);
    const double depth = zNear - zFar;
    multiplyCurrent({{static_cast<GLfloat>(f / aspect), 0, 0, 0, 0, static_cast<GLfloat>(f), 0, 0,
                      0, 0, static_cast<GLfloat>((zFar + zNear) / depth), -1, 0, 0,
                      static_cast<GLfloat>(2 * zFar * zNear / depth), 0}});
}

void gluLookAt(GLdouble eyeX, GLdouble eyeY, GLdouble eyeZ, GLdouble centreX, GLdouble centreY,
               GLdouble centreZ, GLdouble upX, GLdouble upY, GLdouble upZ)
{
    const Vector eye = {static_cast<GLfloat>(eyeX), static_cast<GLfloat>(eyeY),
                        static_cast<GLfloat>(eyeZ)};
    const Vector f =
        normalised({static_cast<GLfloat>(centreX) - eye.x, static_cast<GLfloat>(centreY) - eye.y,
                    static_cast<GLfloat>(centreZ) - eye.z});
    const Vector s = normalised(cross(
        f, {static_cast<GLfloat>(upX), static_cast<GLfloat>(upY), static_cast<GLfloat>(upZ)}));
    const Vector u = cross(s, f);
    multiplyCurrent({{s.x, u.x, -f.x, 0, s.y, u.y, -f.y, 0, s.z, u.z, -f.z, 0, 0, 0, 0, 1}});
    multiplyCurrent({{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -eye.x, -eye.y, -eye.z, 1}});
}

// Only GL_QUADS, the one primitive the program draws. OpenGL keeps the
// matrices as they are until glEnd.
void glBegin(GLenum /*mode*/)
{
    toClip = product(projection, modelView);
    cornersInQuad = 0;
}

void glColor3f(GLfloat red, GLfloat green, GLfloat blue)
{
    colour[0] = red;
    colour[1] = green;
    colour[2] = blue;
}

void glVertex3f(GLfloat x, GLfloat y, GLfloat z)
{
    GLfloat* vertex = quad[cornersInQuad];
    for (int row = 0; row < 4; ++row) {
        vertex[row] =
            toClip.m[row] * x + toClip.m[4 + row] * y + toClip.m[8 + row] * z + toClip.m[12 + row];
    }
    for (int i = 0; i < 3; ++i) {
        vertex[4 + i] = colour[i];
    }
    if (++cornersInQuad == 4) {
        cornersInQuad = 0;
        addQuad();
    }
}

void glEnd()
{
    drawBatch();
}

void glClearDepth(GLclampd depth)
{
    glClearDepthf(static_cast<GLclampf>(depth));
}

}  // extern "C"

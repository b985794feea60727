// The benchmarks' floor: a GLUT program that only clears and swaps a window
// like the viewer's, so what the toolkit and the driver cost without a scene.
#include <GL/glut.h>

namespace {

void display()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glutSwapBuffers();
}

void idle()
{
    glutPostRedisplay();
}

}  // namespace

int main(int argc, char** argv)
{
    glutInit(&argc, argv);
    glutInitWindowPosition(50, 50);
    glutInitWindowSize(500, 500);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutCreateWindow("Floor");
    glutDisplayFunc(display);
    glutIdleFunc(idle);
    glClearColor(0.93f, 0.93f, 0.93f, 0.0f);
    glutMainLoop();
    return 0;
}

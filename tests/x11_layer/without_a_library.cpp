// The X11 layer linked without one of the libraries whose functions it
// defines before theirs: WITHOUT_LIBX11, with stand-ins for the rest of
// Xlib that it calls and with the stand-in freeglut; else with libX11 and
// with stand-ins for freeglut's other functions. It should stop before main.
#include <GL/freeglut.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

#ifdef WITHOUT_LIBX11
extern "C" {
Status XGetWindowAttributes(Display* /*display*/, Window /*window*/, XWindowAttributes* /*out*/)
{
    return 0;
}
Status XQueryTree(Display* /*display*/, Window /*window*/, Window* /*root*/, Window* /*parent*/,
                  Window** /*children*/, unsigned int* /*count*/)
{
    return 0;
}
int XFree(void* /*data*/)
{
    return 0;
}
int XSetClassHint(Display* /*display*/, Window /*window*/, XClassHint* /*hint*/)
{
    return 0;
}
int XChangeProperty(Display* /*display*/, Window /*window*/, Atom /*property*/, Atom /*type*/,
                    int /*format*/, int /*mode*/, const unsigned char* /*data*/, int /*count*/)
{
    return 0;
}
Atom XInternAtom(Display* /*display*/, const char* /*name*/, Bool /*onlyIfExists*/)
{
    return 0;
}
}
#else
int glutGet(GLenum /*query*/)
{
    return 0;
}
void glutTimerFunc(unsigned int /*time*/, void (* /*callback*/)(int), int /*value*/) {}
#endif

int main()
{
    std::puts("main ran");
    return 0;
}

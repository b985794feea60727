#include "stand_in_freeglut.h"

#include <GL/freeglut.h>

#include <utility>

namespace standIn {
namespace {

struct Timer {
    void (*callback)(int) = nullptr;
    int value = 0;
};

struct Window {
    Size size;
    Size before;
    bool fullScreen = false;
    bool sizeAsked = false;
    Size asked;
    bool leavingFullScreen = false;
};

Window window;
std::vector<Timer> timers;
std::vector<Size> asked;

}  // namespace

void makeFullScreen(Size before, Size screen)
{
    window = Window();
    window.size = screen;
    window.before = before;
    window.fullScreen = true;
    timers.clear();
    asked.clear();
}

void fireTheTimers()
{
    const std::vector<Timer> due = std::exchange(timers, {});
    for (const Timer& timer : due) {
        timer.callback(timer.value);
    }
}

void applyTheWindowsChanges()
{
    if (window.sizeAsked) {
        window.size = window.asked;
        window.sizeAsked = false;
    }
    if (window.leavingFullScreen) {
        window.size = window.before;
        window.fullScreen = false;
        window.leavingFullScreen = false;
    }
}

Size windowSize()
{
    return window.size;
}

bool fullScreen()
{
    return window.fullScreen;
}

int timersSet()
{
    return static_cast<int>(timers.size());
}

const std::vector<Size>& sizesAsked()
{
    return asked;
}

}  // namespace standIn

int glutGet(GLenum query)
{
    return query == GLUT_FULL_SCREEN && standIn::window.fullScreen ? 1 : 0;
}

void glutTimerFunc(unsigned int /*time*/, void (*callback)(int), int value)
{
    standIn::timers.push_back({callback, value});
}

// A size asked while full screen takes the window out of it, as freeglut's
// does.
void glutReshapeWindow(int width, int height)
{
    const standIn::Size size{width, height};
    standIn::asked.push_back(size);
    standIn::window.asked = size;
    standIn::window.sizeAsked = true;
    standIn::window.leavingFullScreen = standIn::window.fullScreen;
}

// A stand-in for freeglut as the X11 layer meets it, a shared library as
// freeglut is, so that the layer reaches its glutReshapeWindow behind its
// own: a window that the program sizes and takes out of full screen, and a
// main loop whose rounds the test runs one by one. It leaves full screen as
// freeglut does where the window manager declares no full-screen state: with
// the rest of the window's changes, after the callback that asked, giving
// the window back the size it had before, after the size the program asked.
#pragma once

#include <vector>

namespace standIn {

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size& a, const Size& b)
    {
        return a.width == b.width && a.height == b.height;
    }
};

// The window full screen, with the size it had before kept to come back to,
// no timer set and no size asked yet.
void makeFullScreen(Size before, Size screen);

// What a round of the main loop does: fire each timer that was set before
// it, once; or apply the changes to the window asked for since the last.
void fireTheTimers();
void applyTheWindowsChanges();

Size windowSize();
bool fullScreen();
int timersSet();
// Every size asked of the real glutReshapeWindow, in order.
const std::vector<Size>& sizesAsked();

}  // namespace standIn

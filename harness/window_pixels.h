// The pixels of one window and whether the screen shows them: the frames it
// draws, as Damage reports them, read from the server by the part of the
// window the server keeps pixels for, and kept in a picture of their own
// (Composite) whenever another window lies over part of it, so that what is
// read is what the program drew.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <functional>
#include <optional>
#include <string>

#include "clock.h"
#include "frame.h"
#include "x_connection.h"

class WindowPixels {
public:
    // Reports the window's drawing from now on. `seen` says what a wait
    // that runs out adds to its message: the state of who draws there.
    WindowPixels(XConnection& x, Window window, std::function<std::string()> seen);
    ~WindowPixels();
    WindowPixels(const WindowPixels&) = delete;
    WindowPixels& operator=(const WindowPixels&) = delete;

    Damage damage() const { return damage_; }

    // Waits for the window's next drawing; throws once `timeout` runs out.
    void waitForDamage(Seconds timeout);
    // Each returned frame was drawn after the call began, while the window
    // was viewable.
    Frame nextFrame(Seconds timeout);
    // As nextFrame, but nothing as soon as no part of the window shows,
    // which the window manager may bring about while it is waited for.
    std::optional<Frame> frameWhileShown(Seconds timeout);

    // Whether the screen shows the window where it lies.
    bool shownOnTheScreen();
    // Whether any of the window lies inside all its ancestors, the root
    // window among them.
    bool anyPartShown() const;

    // What a wait that ran out saw of the window.
    std::string describeWindow() const;

private:
    std::optional<Frame> grab();
    bool keptApartWhereCovered();
    void forgetDamageSoFar();

    XConnection& x_;
    Window window_;
    std::function<std::string()> seen_;
    Damage damage_ = 0;
    bool keptApart_ = false;  // in a picture of its own
};

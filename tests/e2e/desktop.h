// The rules of each desktop environment the end-to-end tests run in: what
// the window manager, Xwayland or Wine decides for the viewer's window, and
// the program does not. What an environment declares at run time (its frame
// extents, the keys it holds, the docks on the screen) is read here, from the
// server; the rest are facts, in the environment's row of
// tests/desktops.conf, each with the versions it was seen on. An environment
// is added by its row there and its lines in the docs (docs/desktops.md).
#pragma once

#include <string>
#include <vector>

#include "x_connection.h"

// How a new window is placed: by the window manager's own policy, which it
// declares nowhere, so that only what the program asks and draws is judged;
// where the program asks, with no window manager; the frame's outer corner
// where the program asks and the drawing area inside it; tiled across the
// screen's work area inside a frame the window manager draws; or inside the
// frame Windows draws, whose outer corner is where the program asks.
enum class Placement { own, asked, framed, tiled, windows };

// Where the window comes back to from full screen: where the window manager
// first placed it; the drawing area where the program asks, frame or no
// frame; or where first placed or else, for each time, the width of the
// frame's shadow further up and left; or the width of the frame window's X
// border further up and left than first placed; or where first placed, or
// there but shorter by the top of the frame it declares.
enum class Return {
    wherePlaced,
    whereAsked,
    wherePlacedOrSteppingUpAndLeft,
    upAndLeftByTheBorder,
    wherePlacedOrShorterByTheFramesTop
};

// Where a full-screen drawing area lies: at the screen's origin; at the
// window's old offset, as freeglut on X makes it with no window manager to
// place it; or at the origin or else where the frame window's corner was.
enum class FullScreenAt { origin, oldOffset, originOrTheFramesCorner };

// A key and the modifiers held with it, as keysym names.
struct Key {
    std::string name;
    std::vector<std::string> modifiers;
};

// The rules of one environment: each field a fact its row in
// tests/desktops.conf may set, by the field's name, as NAME=VALUE; what the
// row leaves out is as here.
struct Desktop {
    std::string name;
    Placement placement = Placement::own;
    // How far the frame window reaches past the frame that is drawn, for its
    // shadow. The outer edge is what lies where the program asks.
    int shadowMargin = 0;
    Return back = Return::wherePlaced;
    FullScreenAt fullScreenAt = FullScreenAt::origin;
    // Minimises a window on request; the others leave it on the screen.
    bool minimises = true;
    // Input reaches the program at a pace of its own: Wine passes every event
    // through its own server, so input sent flat out queues for longer than
    // any wait here.
    bool takesInputSlowly = false;
    // A tiling window manager's key that floats the focused window, as a
    // user gives a window its own size there.
    Key floatKey = {};
};

// The rules of the environment the tests run in: TUMBLECUBE_DESKTOP's, else
// the one tumblecube-x-server started. Throws for an unknown one or a row
// that states a fact wrongly, naming the row.
const Desktop& currentDesktop();

// Where the program asks for its drawing area.
constexpr Geometry askedFor{50, 50, 500, 500};

// Whether the row says where the window manager puts a window, and so where
// it comes back to from full screen and where a full-screen window lies.
bool placementKnown(const Desktop& desktop);

// Where a new window's drawing area must be, from what the server shows of
// it now: its frame as the window manager declares it, or the tile; where
// the placement is the window manager's own, where it is.
Geometry placedArea(XConnection& x, Window window, const Desktop& desktop);

// Whether a key pressed with these modifiers reaches the focused program:
// under Xwayland the tests send it to the window itself; elsewhere it does
// unless the window manager holds that key.
bool keyReachesThePrograms(XConnection& x, Window window, const char* key,
                           const std::vector<const char*>& modifiers);

// Whether the window manager says the window is full screen, in its EWMH
// state.
bool declaredFullScreen(const XConnection& x, Window window);

// Whether a drawing area covers the screen, where the desktop puts a full
// screen window; `frame` is the window's frame as it was before.
bool fillsTheScreen(const XConnection& x, const Geometry& g, const Geometry& frame,
                    const Desktop& desktop);

// Whether a drawing area is where the window comes back to after `times`
// full screens, when the window manager first placed it at `placed`.
bool backFromFullScreen(const XConnection& x, Window window, const Geometry& g,
                        const Geometry& placed, int times, const Desktop& desktop);

// Whether a new size that another client gives the window reaches the
// program. Wine 10 with no window manager gives the X window the size and
// keeps it from the Windows window (Wine 8 passes it on, as Wine 10 does
// under a window manager), so the program goes on drawing its old picture.
bool resizesReachTheProgram(const XConnection& x, const Desktop& desktop);

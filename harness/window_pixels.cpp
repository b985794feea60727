#include "window_pixels.h"

#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <cstdint>
#include <stdexcept>
#include <utility>

#include "window_tree.h"

namespace {

// Channel value of a pixel under one of the visual's masks, scaled to 8 bits.
std::uint8_t channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1UL) == 0) {
        ++shift;
    }
    unsigned long max = mask >> shift;
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255UL / max);
}

// The colour of one pixel of an image read from the server.
Rgb rgbAt(XImage* image, int x, int y)
{
    const unsigned long pixel = XGetPixel(image, x, y);
    return Rgb{channel(pixel, image->red_mask), channel(pixel, image->green_mask),
               channel(pixel, image->blue_mask)};
}

// One pixel of a window as the server holds it: a window's own, or the
// root window's, which is what the screen shows.
Rgb pixelOf(Display* display, Window window, int x, int y)
{
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        throw std::runtime_error("cannot read a pixel of a window");
    }
    const Rgb rgb = rgbAt(image, 0, 0);
    XDestroyImage(image);
    return rgb;
}

// A viewable window's drawing area, and the part of it inside all its
// ancestors, which is all the server keeps pixels for.
struct ViewablePart {
    Geometry area;
    Bounds inside;
};

// Nothing while the window is not viewable. Asked while the server is held,
// so that the two parts agree.
std::optional<ViewablePart> viewablePart(const XConnection& x, Window window)
{
    if (mapState(x, window) != IsViewable) {
        return std::nullopt;
    }
    const Geometry g = geometryOf(x, window);
    return ViewablePart{g, partInsideItsAncestors(x, window, g.width, g.height)};
}

// Whether a viewable window that is not the window's, nor one of its
// ancestors, lies above part of it.
bool coveredInPart(const XConnection& x, Window window)
{
    const TreeWalk walk;  // a window may go as it is read
    const Geometry g = geometryOf(x, window);
    const Window topLevel = topLevelOf(x, window);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x.display(), x.root(), &root, &parent, &children, &count) == 0) {
        return false;
    }
    // Bottom first: those after the window's own lie above it.
    bool above = false;
    bool covered = false;
    for (unsigned int i = 0; i < count && !covered; ++i) {
        if (children[i] == topLevel) {
            above = true;
            continue;
        }
        XWindowAttributes a;
        if (!above || XGetWindowAttributes(x.display(), children[i], &a) == 0 ||
            a.map_state != IsViewable || a.c_class != InputOutput) {
            continue;
        }
        const int right = a.x + a.width + 2 * a.border_width;
        const int bottom = a.y + a.height + 2 * a.border_width;
        covered = a.x < g.x + g.width && g.x < right && a.y < g.y + g.height && g.y < bottom;
    }
    XFree(children);
    return covered;
}

}  // namespace

WindowPixels::WindowPixels(XConnection& x, Window window, std::function<std::string()> seen)
    : x_(x), window_(window), seen_(std::move(seen))
{
    damage_ = XDamageCreate(x_.display(), window_, XDamageReportNonEmpty);
    XSelectInput(x_.display(), window_, StructureNotifyMask);
    const ServerHold hold(x_.display());
    keptApartWhereCovered();
}

WindowPixels::~WindowPixels()
{
    XDamageDestroy(x_.display(), damage_);
    XSync(x_.display(), False);
}

std::string WindowPixels::describeWindow() const
{
    const std::optional<int> state = mapState(x_, window_);
    return (state ? std::string("the window is ") + mapStateName(*state) : "the window is gone") +
           ", its drawing area " + describe(geometryOf(x_, window_));
}

// Kept in a picture of its own, the window's pixels are what the program
// drew, where another window lies above part of it too, such as a dock the
// window manager keeps over the screen's corner or raises later. True the
// first time: what the picture holds until the program draws again is not
// yet its drawing. Asked while the server is held.
bool WindowPixels::keptApartWhereCovered()
{
    if (keptApart_ || !coveredInPart(x_, window_)) {
        return false;
    }
    XCompositeRedirectWindow(x_.display(), window_, CompositeRedirectAutomatic);
    keptApart_ = true;
    return true;
}

void WindowPixels::waitForDamage(Seconds timeout)
{
    const auto deadline = deadlineAfter(timeout);
    XEvent event;
    while (true) {
        Seconds left = deadline - Clock::now();
        if (left <= Seconds(0) || !x_.nextEvent(event, left)) {
            throw std::runtime_error("timed out waiting for the program to draw a frame; " +
                                     describeWindow() + "; " + seen_());
        }
        if (event.type == x_.damageEventBase() + XDamageNotify) {
            XDamageSubtract(x_.display(), damage_, None, None);
            return;
        }
    }
}

// Damage already reported was drawn before now: drop it, both the events
// queued here and the region the server holds.
void WindowPixels::forgetDamageSoFar()
{
    x_.sync();
    XEvent stale;
    while (XCheckTypedEvent(x_.display(), x_.damageEventBase() + XDamageNotify, &stale) != 0) {
    }
    XDamageSubtract(x_.display(), damage_, None, None);
}

// A window manager may take the window off the screen for a moment, as one
// may around full screen; a frame is one drawn while it shows.
Frame WindowPixels::nextFrame(Seconds timeout)
{
    forgetDamageSoFar();
    const auto deadline = deadlineAfter(timeout);
    for (;;) {
        waitForDamage(std::chrono::duration_cast<Seconds>(deadline - Clock::now()));
        if (std::optional<Frame> frame = grab()) {
            return *frame;
        }
    }
}

std::optional<Frame> WindowPixels::frameWhileShown(Seconds timeout)
{
    forgetDamageSoFar();
    const auto deadline = deadlineAfter(timeout);
    for (;;) {
        if (!anyPartShown()) {
            return std::nullopt;
        }
        if (Clock::now() >= deadline) {
            throw std::runtime_error("timed out waiting for the program to draw a frame; " +
                                     describeWindow() + "; " + seen_());
        }
        XEvent event;
        if (x_.nextEvent(event, Seconds(0.02)) &&
            event.type == x_.damageEventBase() + XDamageNotify) {
            XDamageSubtract(x_.display(), damage_, None, None);
            if (std::optional<Frame> frame = grab()) {
                return frame;
            }
        }
    }
}

// The screen shows the window where four points of the part of its drawing
// area inside all its ancestors, the screen among them, have the window's
// own pixel, both read while the server is held. The server keeps no pixels
// for the rest, and where the window is kept in a picture of its own, as a
// compositing window manager keeps it, refuses to read them: a frame may be
// smaller for a moment as the window is mapped.
// The points lie an eighth of the way in from the part's corners, where a
// window manager that rounds the corners of its frames draws none of its
// own, and further from the centre than any picture of the cube reaches, so
// a composited screen a frame behind shows the same. Without compositing
// that is at once. Under Xwayland the root window shows nothing.
bool WindowPixels::shownOnTheScreen()
{
    if (x_.xwayland()) {
        return true;
    }
    bool shown = true;
    {
        const ServerHold hold(x_.display());
        const std::optional<ViewablePart> v = viewablePart(x_, window_);
        if (v && !v->inside.empty()) {
            const Bounds& part = v->inside;
            const int right = part.right - 1;
            const int bottom = part.bottom - 1;
            const int across = (right - part.left) / 8;
            const int down = (bottom - part.top) / 8;
            for (const auto& [x, y] : {std::pair{part.left + across, part.top + down},
                                       std::pair{right - across, part.top + down},
                                       std::pair{part.left + across, bottom - down},
                                       std::pair{right - across, bottom - down}}) {
                shown = shown && pixelOf(x_.display(), window_, x, y) ==
                                     pixelOf(x_.display(), x_.root(), v->area.x + x, v->area.y + y);
            }
        }
    }
    x_.sync();
    return shown;
}

// The server is held while the window is measured, as where it is read, so
// that a frame cannot go in between, as a window manager may make a new one
// around a window leaving full screen.
bool WindowPixels::anyPartShown() const
{
    bool shown = false;
    {
        const ServerHold hold(x_.display());
        const std::optional<ViewablePart> v = viewablePart(x_, window_);
        shown = v && !v->inside.empty();
    }
    x_.sync();
    return shown;
}

// The server keeps no pixels for what lies off the screen or outside the
// window manager's frame, so only the part of the window inside all its
// ancestors is read; the rest of the frame stays black.
// The server is held while the window is measured, looked over for what
// covers it, and read, so that no other client can move, resize or raise
// anything in between.
std::optional<Frame> WindowPixels::grab()
{
    std::optional<ViewablePart> v;
    XImage* image = nullptr;
    bool refused = false;
    {
        const ServerHold hold(x_.display());
        v = viewablePart(x_, window_);
        if (!v || keptApartWhereCovered()) {
            x_.sync();
            return std::nullopt;
        }
        const Bounds& part = v->inside;
        const auto read = [&] {
            image =
                XGetImage(x_.display(), window_, part.left, part.top,
                          static_cast<unsigned int>(part.right - part.left),
                          static_cast<unsigned int>(part.bottom - part.top), AllPlanes, ZPixmap);
        };
        // Xwayland now and then refuses the pixels of a window that its
        // window manager is still resizing, though it is viewable and the
        // part asked lies inside all its ancestors: no frame this time. Any
        // other server that refuses them reports a fault.
        if (!part.empty()) {
            if (x_.xwayland()) {
                refused = x_.refusedByTheServer(X_GetImage, BadMatch, read);
            } else {
                read();
            }
        }
    }
    x_.sync();
    if (refused) {
        return std::nullopt;
    }
    const ViewablePart& shown = *v;
    const Bounds& part = shown.inside;
    Frame frame(shown.area.width, shown.area.height);
    if (part.empty()) {
        return frame;
    }
    if (image == nullptr) {
        throw std::runtime_error("cannot read the program's window");
    }
    for (int row = part.top; row < part.bottom; ++row) {
        for (int column = part.left; column < part.right; ++column) {
            frame.set(column, row, rgbAt(image, column - part.left, row - part.top));
        }
    }
    XDestroyImage(image);
    return frame;
}

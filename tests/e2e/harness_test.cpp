// The harness itself: a program whose window does not show in time makes it
// throw, and takes no process and no window with it into the next test;
// what it sets in a program's environment is what the program sees; a
// window larger than its frame is read by the part the server keeps, and a
// window raised over the viewer after it showed is not read as its drawing;
// a window manager that declares it activates windows and does not is
// given the focus by a click; and a key another client holds, however it
// holds it, is found taken.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <sys/wait.h>

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "key_grabs.h"
#include "program_window.h"

namespace {

struct NoWindowCase {
    const char* name;
    Program (*program)();
    friend void PrintTo(const NoWindowCase& c, std::ostream* os) { *os << c.name; }
};

class NoWindow : public ::testing::TestWithParam<NoWindowCase> {};

TEST_P(NoWindow, ThrowsAndLeavesNoProcessBehind)
{
    XConnection x;
    EXPECT_THROW(ProgramWindow(x, GetParam().program()), std::runtime_error);
    // Every child has been reaped: none is running and none is a zombie.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // Nor does anything they started run on, in a session of its own or not.
    EXPECT_EQ(processesStartedHere().size(), 0U);

    // The next viewer on this server is the only one there.
    ProgramWindow viewer(x);
    EXPECT_EQ(viewableWindowsTitled(x, "Tumblecube").size(), 1U);
}

Program neverMapsAWindow()
{
    return Program{"/bin/sleep", {"60"}, "Tumblecube", false, {}, Seconds(1)};
}

// As Wine's server does: a process in a session of its own, which the
// program's end does not reach, and which keeps the test's output open.
Program leavesADaemonBehind()
{
    return Program{"/bin/sh", {"-c", "setsid sleep 60 & exec sleep 60"}, "Tumblecube", false, {},
                   Seconds(1)};
}

Program viewerSlowerThanTheTimeout()
{
    Program viewer = viewerProgram();
    viewer.windowTimeout = Seconds(0.001);
    return viewer;
}

INSTANTIATE_TEST_SUITE_P(Programs, NoWindow,
                         ::testing::Values(NoWindowCase{"neverMapsAWindow", neverMapsAWindow},
                                           NoWindowCase{"leavesADaemonBehind", leavesADaemonBehind},
                                           NoWindowCase{"viewerSlowerThanTheTimeout",
                                                        viewerSlowerThanTheTimeout}),
                         [](const auto& info) { return std::string(info.param.name); });

// A window that shows late and draws nothing of its own, as xev's: the wait
// for the window and the wait for its first frames share one deadline, so
// the harness is done, with the window or with an error, when the program's
// time is up and not a time later. (A compositing window manager paints the
// window's background into its own picture of it, which reads as frames.)
// The window's place is given as the user's, as the viewer gives its own, or
// some window managers have the user place it by hand. A wait for the
// frames begun afresh once the window shows would end no sooner than the
// window's delay and the whole timeout after the start: that is the bound,
// as the waits' own lengths, not a margin.
TEST(NoFrames, AWindowThatNeverDrawsEndsTheWaitAtTheProgramsDeadline)
{
    XConnection x;
    const Seconds timeout = scaled(Seconds(4));
    const Seconds delay = scaled(Seconds(3));
    const std::string lateWindow = "sleep " + std::to_string(delay.count()) +
                                   " && exec xev -name Tumblecube -geometry 500x500+50+50";
    const Program late{"/bin/sh", {"-c", lateWindow}, "Tumblecube", true, {}, timeout};
    const auto started = Clock::now();
    std::string outcome = "returned the window";
    try {
        const ProgramWindow window(x, late);
    } catch (const std::runtime_error& e) {
        outcome = e.what();
    }
    const Seconds waited = Clock::now() - started;
    EXPECT_LT(waited.count(), (delay + timeout).count()) << "then: " << outcome;
    EXPECT_EQ(processesStartedHere().size(), 0U);
}

// The viewer reaches the harness's server even when the harness itself
// inherited a DISPLAY naming another: what the harness sets for a program
// wins, and the C library takes the first entry of a name.
TEST(ProgramEnvironment, TheDisplayTheHarnessSetsWinsOverAnInheritedOne)
{
    XConnection x;
    setenv("DISPLAY", ":4242", 1);
    ProgramWindow viewer(x);
    EXPECT_TRUE(viewer.running());
}

// --- a window larger than its frame --------------------------------------

// A window titled as the viewer, twice as wide and high as the window it lies
// in, as a window manager may leave a program's window for a moment while it
// maps it; a client of the test's own keeps filling it with white. The
// outer window is override-redirect, so that no window manager fits it to
// its content, and lies in the middle of the screen, away from any dock.
class WindowLargerThanItsFrame {
public:
    static constexpr int outerWidth = 160;
    static constexpr int outerHeight = 120;

    WindowLargerThanItsFrame()
    {
        Display* d = client_.display();
        XSetWindowAttributes unmanaged{};
        unmanaged.override_redirect = True;
        unmanaged.background_pixel = BlackPixel(d, DefaultScreen(d));
        outer_ = XCreateWindow(d, client_.root(), client_.screenWidth() / 2 - outerWidth / 2,
                               client_.screenHeight() / 2 - outerHeight / 2, outerWidth,
                               outerHeight, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixel, &unmanaged);
        inner_ = XCreateSimpleWindow(d, outer_, 0, 0, 2 * outerWidth, 2 * outerHeight, 0, 0,
                                     BlackPixel(d, DefaultScreen(d)));
        XStoreName(d, inner_, "Tumblecube");
        XMapWindow(d, inner_);
        XMapWindow(d, outer_);
        XSync(d, False);
        drawing_ = std::jthread([this, d](const std::stop_token& stop) {
            GC gc = XCreateGC(d, inner_, 0, nullptr);
            XSetForeground(d, gc, WhitePixel(d, DefaultScreen(d)));
            while (!stop.stop_requested()) {
                XFillRectangle(d, inner_, gc, 0, 0, 2 * outerWidth, 2 * outerHeight);
                XFlush(d);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            XFreeGC(d, gc);
        });
    }

    ~WindowLargerThanItsFrame()
    {
        drawing_.request_stop();
        drawing_.join();
        XDestroyWindow(client_.display(), outer_);
        XSync(client_.display(), False);
    }

    WindowLargerThanItsFrame(const WindowLargerThanItsFrame&) = delete;
    WindowLargerThanItsFrame& operator=(const WindowLargerThanItsFrame&) = delete;

private:
    XConnection client_;
    Window outer_ = 0;
    Window inner_ = 0;
    std::jthread drawing_;
};

// The harness waits for the screen to show such a window and reads its
// frames by the part inside the window it lies in: the server keeps no
// pixels for the rest, and under a compositing window manager refuses to
// read them.
TEST(LargerThanItsFrame, AWindowIsShownAndReadByThePartInsideIt)
{
    XConnection x;
    const WindowLargerThanItsFrame window;
    // The process stands in for the window's program, which the harness
    // ends with it. A harness that cannot show the window throws here.
    const Program standIn{"/bin/sleep", {"60"}, "Tumblecube", true, {}, scaled(Seconds(30))};
    ProgramWindow shown(x, standIn);
    const Geometry inner = geometryOf(x, shown.window());
    const Geometry outer = geometryOf(x, parentOf(x, shown.window()));
    if (inner.width <= outer.width || inner.height <= outer.height) {
        GTEST_SKIP() << "the environment gives the window " << describe(inner) << " in a window of "
                     << describe(outer)
                     << ", as one that gives every window the screen's size does, so no window "
                        "lies larger than the one it lies in here";
    }
    const Frame frame = shown.nextFrame();
    ASSERT_EQ(frame.width(), 2 * WindowLargerThanItsFrame::outerWidth);
    const Rgb white{255, 255, 255};
    const Rgb unread{0, 0, 0};
    EXPECT_EQ(frame.at(WindowLargerThanItsFrame::outerWidth - 1, 0), white);
    EXPECT_EQ(frame.at(WindowLargerThanItsFrame::outerWidth, 0), unread);
    EXPECT_EQ(frame.at(0, WindowLargerThanItsFrame::outerHeight), unread);
}

// --- a window raised over the viewer later --------------------------------

// A window of the test's own, uppermost over the middle of `under`, in a
// colour no picture of the viewer holds, as a dock or a panel raised over
// the viewer once it shows: where it lies, the server keeps none of the
// viewer's pixels unless they are kept apart. Override-redirect, so that no window manager
// moves it.
class CoverOver {
public:
    explicit CoverOver(const Geometry& under)
    {
        Display* d = client_.display();
        XColor colour{};
        colour.red = 0xffff;
        colour.blue = 0xffff;
        XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &colour);
        XSetWindowAttributes unmanaged{};
        unmanaged.override_redirect = True;
        unmanaged.background_pixel = colour.pixel;
        cover_ = XCreateWindow(
            d, client_.root(), under.x + under.width / 4, under.y + under.height / 4,
            static_cast<unsigned int>(under.width / 2), static_cast<unsigned int>(under.height / 2),
            0, CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
            &unmanaged);
        XMapRaised(d, cover_);
        client_.sync();
    }

    ~CoverOver()
    {
        XDestroyWindow(client_.display(), cover_);
        XSync(client_.display(), False);
    }

    CoverOver(const CoverOver&) = delete;
    CoverOver& operator=(const CoverOver&) = delete;

private:
    XConnection client_;
    Window cover_ = 0;
};

// The viewer's frames are its own drawing, whatever is raised over it after
// it showed: what lies above it is looked for at each read.
TEST(CoveredLater, AWindowRaisedOverTheViewerIsNotReadAsItsDrawing)
{
    XConnection x;
    ProgramWindow viewer(x);
    viewer.afterFrames(2);
    CoverOver cover(viewer.geometry());
    const Frame frame = viewer.afterFrames(3);
    int stray = 0;
    for (int row = 0; row < frame.height(); ++row) {
        for (int column = 0; column < frame.width(); ++column) {
            const Rgb p = frame.at(column, row);
            stray += p == background || p == red || p == green || p == blue ? 0 : 1;
        }
    }
    EXPECT_EQ(stray, 0) << "pixels neither the background nor a face's: what lies above the "
                           "viewer was read as its drawing";
    EXPECT_GT(frame.count(red) + frame.count(green) + frame.count(blue), 0);
}

// --- a window manager that declares what it does not do -------------------

// A window manager of the test's own, on a server with none: it maps and
// configures windows as they ask, declares in _NET_SUPPORTED that it takes
// requests to activate a window, ignores them, and gives a window the focus
// only when it is clicked, as some window managers do; asked to minimise a
// window, it moves it off the screen and leaves it mapped, saying nothing
// of it in the window's state. It lets go of the server's root window, and
// the property it set there, when it ends.
class ClaimingWindowManager {
public:
    ClaimingWindowManager()
    {
        Display* d = own_.display();
        XSelectInput(d, own_.root(), SubstructureRedirectMask | SubstructureNotifyMask);
        const Atom activate = own_.atom("_NET_ACTIVE_WINDOW");
        XChangeProperty(d, own_.root(), own_.atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&activate), 1);
        own_.sync();
        running_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
    }

    ~ClaimingWindowManager()
    {
        running_.request_stop();
        running_.join();
        XDeleteProperty(own_.display(), own_.root(), own_.atom("_NET_SUPPORTED"));
        XSync(own_.display(), False);
    }

    ClaimingWindowManager(const ClaimingWindowManager&) = delete;
    ClaimingWindowManager& operator=(const ClaimingWindowManager&) = delete;

private:
    void run(const std::stop_token& stop)
    {
        Display* d = own_.display();
        while (!stop.stop_requested()) {
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            if (XPending(d) == 0 && poll(&fd, 1, 20) <= 0) {
                continue;
            }
            XEvent event;
            XNextEvent(d, &event);
            handle(event);
        }
    }

    void handle(const XEvent& event)
    {
        Display* d = own_.display();
        if (event.type == MapRequest) {
            const Window w = event.xmaprequest.window;
            XGrabButton(d, AnyButton, AnyModifier, w, False, ButtonPressMask, GrabModeSync,
                        GrabModeAsync, None, None);
            XMapWindow(d, w);
        } else if (event.type == ConfigureRequest) {
            const XConfigureRequestEvent& r = event.xconfigurerequest;
            XWindowChanges changes{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
            XConfigureWindow(d, r.window, static_cast<unsigned int>(r.value_mask), &changes);
        } else if (event.type == ButtonPress) {
            XSetInputFocus(d, event.xbutton.window, RevertToPointerRoot, CurrentTime);
            XAllowEvents(d, ReplayPointer, CurrentTime);
        } else if (event.type == ClientMessage &&
                   event.xclient.message_type == own_.atom("WM_CHANGE_STATE") &&
                   event.xclient.data.l[0] == IconicState) {
            XMoveWindow(d, event.xclient.window, own_.screenWidth() + 100, 0);
        }
        XFlush(d);
    }

    XConnection own_;
    std::jthread running_;
};

// The keys reach the viewer once it is focused, whatever the window manager
// makes of a request to activate it, which it declares and ignores here.
TEST(DeclaredButIgnored, AWindowManagerThatActivatesOnlyByAClickStillGivesTheViewerItsKeys)
{
    XConnection x;
    if (x.windowManagerRunning() || x.xwayland()) {
        GTEST_SKIP() << "the row's own window manager runs here, so a stand-in cannot take "
                        "its place";
    }
    const ClaimingWindowManager standIn;
    ProgramWindow viewer(x);
    viewer.focus();
    viewer.tapKey("Escape");
    EXPECT_EQ(viewer.waitForExit(scaled(Seconds(10))), 1);
}

// A window kept mapped where the screen shows none of it is minimised, as a
// user sees it, whatever its state says; restored, it is shown again.
TEST(DeclaredButIgnored, AWindowMovedOffTheScreenWhenMinimisedCountsAsMinimised)
{
    XConnection x;
    if (x.windowManagerRunning() || x.xwayland()) {
        GTEST_SKIP() << "the row's own window manager runs here, so a stand-in cannot take "
                        "its place";
    }
    const ClaimingWindowManager standIn;
    ProgramWindow viewer(x);
    EXPECT_FALSE(viewer.minimised());
    viewer.requestIconify();
    viewer.waitForMinimised(true);
    EXPECT_EQ(mapState(x, viewer.window()), IsViewable);
    viewer.requestPlace(Geometry{50, 50, 500, 500});
    viewer.waitForMinimised(false);
}

// --- keys another client holds ---------------------------------------------

enum class Grab { core, xinput2AllMasters, xinput2AllDevices };

struct HeldKeyCase {
    const char* name;
    Grab grab;
    friend void PrintTo(const HeldKeyCase& c, std::ostream* os) { *os << c.name; }
};

class HeldKey : public ::testing::TestWithParam<HeldKeyCase> {};

// Holds or lets go of a key on the root window, as a window manager holds
// its shortcuts, in one of the ways the server offers.
void hold(Display* display, Grab grab, KeyCode code, unsigned int modifiers, bool held)
{
    const Window root = DefaultRootWindow(display);
    if (grab == Grab::core) {
        if (held) {
            XGrabKey(display, code, modifiers, root, False, GrabModeAsync, GrabModeAsync);
        } else {
            XUngrabKey(display, code, modifiers, root);
        }
    } else {
        const int device = grab == Grab::xinput2AllMasters ? XIAllMasterDevices : XIAllDevices;
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_KeyPress);
        XIEventMask mask{device, sizeof(bits), bits};
        XIGrabModifiers with{static_cast<int>(modifiers), 0};
        if (held) {
            XIGrabKeycode(display, device, code, root, XIGrabModeAsync, XIGrabModeAsync, False,
                          &mask, 1, &with);
        } else {
            XIUngrabKeycode(display, device, code, root, 1, &with);
        }
    }
    XSync(display, False);
}

// Shift+Control+F9, which no desktop of the suite keeps; a client of the
// test's own stands in for the window manager that holds it.
TEST_P(HeldKey, IsTakenWhileAnotherClientHoldsItAndFreeOnceLetGo)
{
    XConnection x;
    const std::vector<const char*> modifiers{"Shift_L", "Control_L"};
    if (keyTaken(x, x.root(), "F9", modifiers)) {
        GTEST_SKIP() << "the desktop keeps Shift+Control+F9 itself";
    }
    XConnection holder;
    int major = 2;
    int minor = 0;
    ASSERT_EQ(XIQueryVersion(holder.display(), &major, &minor), Success) << "no XInput 2";
    const KeyCode code = XKeysymToKeycode(holder.display(), XStringToKeysym("F9"));
    const unsigned int mask = ShiftMask | ControlMask;
    hold(holder.display(), GetParam().grab, code, mask, true);
    EXPECT_TRUE(keyTaken(x, x.root(), "F9", modifiers));
    hold(holder.display(), GetParam().grab, code, mask, false);
    EXPECT_FALSE(keyTaken(x, x.root(), "F9", modifiers));
}

INSTANTIATE_TEST_SUITE_P(
    Grabs, HeldKey,
    ::testing::Values(HeldKeyCase{"core", Grab::core},
                      HeldKeyCase{"xinput2AllMasters", Grab::xinput2AllMasters},
                      HeldKeyCase{"xinput2AllDevices", Grab::xinput2AllDevices}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

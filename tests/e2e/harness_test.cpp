// The harness itself: a program whose window does not show in time makes it
// throw, and takes no process and no window with it into the next test;
// what it sets in a program's environment is what the program sees; a
// window larger than its frame is read by the part the server keeps; and a
// key another client holds, however it holds it, is found taken.
#include <gtest/gtest.h>

#include <X11/extensions/XInput2.h>
#include <sys/wait.h>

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
// a window manager such as twm has the user place it by hand. A wait for the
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
TEST(ProgramEnvironment, TheHarnessesDisplayWinsOverAnInheritedOne)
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
    const Frame frame = shown.nextFrame();
    ASSERT_EQ(frame.width(), 2 * WindowLargerThanItsFrame::outerWidth);
    const Rgb white{255, 255, 255};
    const Rgb unread{0, 0, 0};
    EXPECT_EQ(frame.at(WindowLargerThanItsFrame::outerWidth - 1, 0), white);
    EXPECT_EQ(frame.at(WindowLargerThanItsFrame::outerWidth, 0), unread);
    EXPECT_EQ(frame.at(0, WindowLargerThanItsFrame::outerHeight), unread);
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

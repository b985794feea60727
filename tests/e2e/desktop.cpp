#include "desktop.h"

#include "process.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// Each on a 1280 x 1024 screen with the window manager's own default
// settings. Where the frame lies, how big it is and which keys the window
// manager keeps are read from the server instead (placedArea(),
// keyReachesThePrograms()), since themes, fonts and versions change them.
const Desktop desktops[] = {
    // No window manager: the program's request is final, nothing answers a
    // request to minimise or close but the program itself, and full screen
    // keeps freeglut's offset.
    {.name = "bare",
     .placement = Placement::asked,
     .back = Return::whereAsked,
     .fullScreenAt = FullScreenAt::oldOffset,
     .minimises = false},
    {.name = "openbox"},
    {.name = "xfwm4"},
    // Moves the drawing area, not the frame, to where the program asks
    // (metacity 3.46 and 3.56).
    {.name = "metacity", .back = Return::whereAsked},
    {.name = "kwin"},
    {.name = "mutter"},
    {.name = "icewm"},
    {.name = "fluxbox"},
    {.name = "awesome"},
    // i3 tiles new windows and never minimises one; a user floats a window
    // to give it its own size.
    {.name = "i3",
     .placement = Placement::tiled,
     .minimises = false,
     .floatKey = {"space", {"Alt_L", "Shift_L"}}},
    // weston's X window manager: its frame window reaches 32 pixels past the
    // border it draws, for the shadow (weston 10.0 and 14.0). It has no
    // minimised state, and takes no pager's request to close a window (it
    // declares none).
    // Under Xwayland a window's place in X is the X window manager's book:
    // the compositor shows it where it likes. weston 10 keeps a full-screen
    // window at (0, 0) and each time puts it back from full screen the
    // shadow's width further up and left; weston 14 keeps it where the frame
    // window's corner was and puts it back where it was.
    {.name = "weston",
     .shadowMargin = 32,
     .back = Return::wherePlacedOrSteppingUpAndLeft,
     .fullScreenAt = FullScreenAt::originOrTheFramesCorner,
     .minimises = false},
    // The Windows build under Wine (Wine 8.0 and 10.0). freeglut on Windows
    // puts the window's outer frame where the program asks, and comes back
    // there from full screen, with or without a window manager.
    {.name = "wine-bare",
     .placement = Placement::windows,
     .minimises = false,
     .takesInputSlowly = true},
    {.name = "wine-managed", .placement = Placement::windows, .takesInputSlowly = true},
};

const Desktop& desktopNamed(const std::string& name)
{
    const auto* found = std::find_if(std::begin(desktops), std::end(desktops),
                                     [&](const Desktop& d) { return name == d.name; });
    if (found == std::end(desktops)) {
        throw std::runtime_error("no rules for the desktop environment \"" + name +
                                 "\"; start its X server with scripts/x-server.sh");
    }
    return *found;
}

// The major version of the Wine that TUMBLECUBE_LAUNCHER names, from what
// it says of itself: "wine-8.0 (Debian 8.0~repack-4)".
int askWineItsVersion()
{
    const char* launcher = std::getenv("TUMBLECUBE_LAUNCHER");
    if (launcher == nullptr) {
        throw std::runtime_error("TUMBLECUBE_LAUNCHER does not name Wine");
    }
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    std::string said = (folder / "tumblecube-wine-version.XXXXXX").string();
    const int file = mkstemp(said.data());
    if (file < 0) {
        throw std::runtime_error("cannot make a file in " + folder.string());
    }
    close(file);
    Program version{launcher, {"--version"}, ""};
    version.outputFile = said;
    Process(version, xDisplayName()).waitForExit(Seconds(30));
    std::string word;
    std::ifstream(said) >> word;
    std::filesystem::remove(said);
    const std::string prefix = "wine-";
    if (!word.starts_with(prefix)) {
        throw std::runtime_error(std::string(launcher) + " --version said \"" + word + "\"");
    }
    return std::stoi(word.substr(prefix.size()));
}

// Asked once for each test program, since asking starts a process.
int wineVersion()
{
    static const int version = askWineItsVersion();
    return version;
}

// Wine draws the Windows frame itself and tells X nothing of it: a 4-pixel
// border, and a caption of 19 pixels in Wine 8.0 and 26 in Wine 10.0.
FrameExtents windowsFrame()
{
    const int caption = wineVersion() >= 10 ? 26 : 19;
    return {4, 4, 4 + caption, 4};
}

}  // namespace

const Desktop& currentDesktop()
{
    const char* rules = std::getenv("TUMBLECUBE_DESKTOP");
    return desktopNamed(rules != nullptr ? rules : xEnvironmentName());
}

Geometry placedArea(XConnection& x, Window window, const Desktop& desktop)
{
    const Geometry area = x.geometryOf(window);
    const Geometry frame = x.geometryOf(x.topLevelOf(window));
    switch (desktop.placement) {
        case Placement::asked:
            return askedFor;
        case Placement::framed: {
            // As declared, else as the frame window lies around the window,
            // with the frame window's own X border outside it.
            const int border = x.borderWidth(x.topLevelOf(window));
            const FrameExtents e = x.frameExtents(window).value_or(FrameExtents{
                area.x - frame.x + border, frame.x + frame.width - area.x - area.width + border,
                area.y - frame.y + border, frame.y + frame.height - area.y - area.height + border});
            const int corner = -desktop.shadowMargin;
            return {askedFor.x + corner + e.left, askedFor.y + corner + e.top, askedFor.width,
                    askedFor.height};
        }
        case Placement::tiled: {
            // The frame fills the tile; its border is as wide on the left, the
            // right and the bottom, with the title bar above.
            const Geometry tile = x.workArea();
            const int border = area.x - frame.x;
            const int above = area.y - frame.y;
            return {tile.x + border, tile.y + above, tile.width - 2 * border,
                    tile.height - above - border};
        }
        case Placement::windows: {
            const FrameExtents e = windowsFrame();
            return {askedFor.x + e.left, askedFor.y + e.top, askedFor.width, askedFor.height};
        }
    }
    throw std::logic_error("no such placement");
}

bool keyReachesThePrograms(XConnection& x, Window window, const char* key,
                           const std::vector<const char*>& modifiers)
{
    return x.xwayland() || !x.keyTaken(window, key, modifiers);
}

bool fillsTheScreen(const XConnection& x, const Geometry& g, const Geometry& frame,
                    const Desktop& desktop)
{
    if (g.width != x.screenWidth() || g.height != x.screenHeight()) {
        return false;
    }
    const bool atTheOrigin = g.x == 0 && g.y == 0;
    switch (desktop.fullScreenAt) {
        case FullScreenAt::origin:
            return atTheOrigin;
        case FullScreenAt::oldOffset:
            return true;
        case FullScreenAt::originOrTheFramesCorner:
            return atTheOrigin || (g.x == frame.x && g.y == frame.y);
    }
    throw std::logic_error("no such full-screen place");
}

bool backFromFullScreen(const Geometry& g, const Geometry& placed, int times,
                        const Desktop& desktop)
{
    switch (desktop.back) {
        case Return::wherePlaced:
            return g == placed;
        case Return::whereAsked:
            return g == askedFor;
        case Return::wherePlacedOrSteppingUpAndLeft: {
            const int step = desktop.shadowMargin * times;
            return g == placed ||
                   g == Geometry{placed.x - step, placed.y - step, placed.width, placed.height};
        }
    }
    throw std::logic_error("no such return");
}

bool resizesReachTheProgram(const XConnection& x, const Desktop& desktop)
{
    return desktop.placement != Placement::windows || x.windowManagerRunning() ||
           wineVersion() < 10;
}

#include "desktop.h"

#include "desktop_rows.h"
#include "key_grabs.h"
#include "process.h"
#include "server_folder.h"
#include "window_tree.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>

namespace {

// A fact's value, one of those named.
template <typename T>
T oneOf(const std::string& fact, const std::string& value,
        std::initializer_list<std::pair<const char*, T>> named)
{
    // The match is exact, case included. The error names only the fact and the value; desktopNamed
    // adds the row.
    for (const auto& [name, meaning] : named) {
        if (value == name) {
            return meaning;
        }
    }
    throw std::runtime_error("no value \"" + value + "\" for the fact " + fact);
}

bool yesOrNo(const std::string& fact, const std::string& value)
{
    return oneOf<bool>(fact, value, {{"yes", true}, {"no", false}});
}

// "Alt_L+Shift_L+space": the modifiers, then the key.
Key keyNamed(const std::string& value)
{
    Key key;
    std::istringstream in(value);
    for (std::string part; std::getline(in, part, '+');) {
        key.modifiers.push_back(part);
    }
    // Every part was first taken for a modifier, so the last one is moved out as the key: "space"
    // alone leaves no modifiers.
    key.name = key.modifiers.back();
    key.modifiers.pop_back();
    return key;
}

void setFact(Desktop& d, const std::string& fact, const std::string& value)
{
    if (fact == "placement") {
        d.placement = oneOf<Placement>(fact, value,
                                       {{"own", Placement::own},
                                        {"asked", Placement::asked},
                                        {"framed", Placement::framed},
                                        {"tiled", Placement::tiled},
                                        {"windows", Placement::windows}});
    } else if (fact == "shadowMargin") {
        d.shadowMargin = std::stoi(value);
    } else if (fact == "back") {
        d.back = oneOf<Return>(
            fact, value,
            {{"wherePlaced", Return::wherePlaced},
             {"whereAsked", Return::whereAsked},
             {"wherePlacedOrSteppingUpAndLeft", Return::wherePlacedOrSteppingUpAndLeft},
             {"upAndLeftByTheBorder", Return::upAndLeftByTheBorder},
             {"wherePlacedOrShorterByTheFramesTop", Return::wherePlacedOrShorterByTheFramesTop}});
    } else if (fact == "fullScreenAt") {
        d.fullScreenAt = oneOf<FullScreenAt>(
            fact, value,
            {{"origin", FullScreenAt::origin},
             {"oldOffset", FullScreenAt::oldOffset},
             {"originOrTheFramesCorner", FullScreenAt::originOrTheFramesCorner}});
    } else if (fact == "minimises") {
        d.minimises = yesOrNo(fact, value);
    } else if (fact == "takesInputSlowly") {
        d.takesInputSlowly = yesOrNo(fact, value);
    } else if (fact == "floatKey") {
        d.floatKey = keyNamed(value);
    } else {
        throw std::runtime_error("no fact " + fact + " (tests/e2e/desktop.h lists them)");
    }
}

// The rules of an environment: the defaults, less the facts of its row.
Desktop desktopNamed(const std::string& name)
{
    const DesktopRow& row = desktopRow(name);
    Desktop desktop{.name = row.name};
    for (const auto& [fact, value] : row.facts) {
        try {
            setFact(desktop, fact, value);
        } catch (const std::exception& e) {
            throw std::runtime_error("tests/desktops.conf, " + name + ": " + e.what());
        }
    }
    // Checked only after the whole row is read, since placement and floatKey may come in either
    // order.
    if (desktop.placement == Placement::tiled && desktop.floatKey.name.empty()) {
        throw std::runtime_error("tests/desktops.conf, " + name +
                                 ": a tiling window manager's row names its floatKey");
    }
    return desktop;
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
    Process(version, xDisplayName()).waitForExit(scaled(Seconds(30)));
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
    // If asking throws, the static stays uninitialised and the next call asks again.
    static const int version = askWineItsVersion();
    return version;
}

// Wine draws the Windows frame itself and tells X nothing of it: a 4-pixel
// border, and a caption of 19 pixels in Wine 8.0 and 26 in Wine 10.0.
FrameExtents windowsFrame()
{
    // Versions from 10 up count as 10.0 and earlier ones as 8.0, so the top extent is 30 or 23
    // with the border.
    const int caption = wineVersion() >= 10 ? 26 : 19;
    return {4, 4, 4 + caption, 4};
}

}  // namespace

const Desktop& currentDesktop()
{
    // Worked out on the first call and kept, so later changes to the environment variable have no
    // effect. The reference returned stays valid until the program ends.
    static const Desktop desktop = [] {
        const char* rules = std::getenv("TUMBLECUBE_DESKTOP");
        return desktopNamed(rules != nullptr ? rules : xEnvironmentName());
    }();
    return desktop;
}

bool placementKnown(const Desktop& desktop)
{
    return desktop.placement != Placement::own;
}

Geometry placedArea(XConnection& x, Window window, const Desktop& desktop)
{
    const Geometry area = geometryOf(x, window);
    const Geometry frame = geometryOf(x, topLevelOf(x, window));
    switch (desktop.placement) {
        case Placement::own:
            return area;
        case Placement::asked:
            return askedFor;
        case Placement::framed: {
            // As declared, else as the frame window lies around the window,
            // with the frame window's own X border outside it.
            const int border = borderWidth(x, topLevelOf(x, window));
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
            const Geometry tile = workArea(x);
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
    return x.xwayland() || !keyTaken(x, window, key, modifiers);
}

bool declaredFullScreen(const XConnection& x, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool full = false;
    if (XGetWindowProperty(x.display(), window, x.atom("_NET_WM_STATE"), 0, 64, False, XA_ATOM,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        full = std::find(atoms, atoms + count, x.atom("_NET_WM_STATE_FULLSCREEN")) != atoms + count;
    }
    if (data != nullptr) {
        XFree(data);
    }
    return full;
}

bool fillsTheScreen(const XConnection& x, const Geometry& g, const Geometry& frame,
                    const Desktop& desktop)
{
    // The size must match the screen exactly under every rule; the rules differ only in position.
    if (g.width != x.screenWidth() || g.height != x.screenHeight()) {
        return false;
    }
    const bool atTheOrigin = g.x == 0 && g.y == 0;
    switch (desktop.fullScreenAt) {
        case FullScreenAt::origin:
            return atTheOrigin;
        case FullScreenAt::oldOffset:
            // Any position passes here, so the size alone decides.
            return true;
        case FullScreenAt::originOrTheFramesCorner:
            // `frame` must have been read before the switch to full screen, since the frame window
            // may move or go with it.
            return atTheOrigin || (g.x == frame.x && g.y == frame.y);
    }
    throw std::logic_error("no such full-screen place");
}

bool backFromFullScreen(const XConnection& x, Window window, const Geometry& g,
                        const Geometry& placed, int times, const Desktop& desktop)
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
        case Return::upAndLeftByTheBorder: {
            const int step = borderWidth(x, topLevelOf(x, window));
            return g == Geometry{placed.x - step, placed.y - step, placed.width, placed.height};
        }
        case Return::wherePlacedOrShorterByTheFramesTop: {
            const int top = x.frameExtents(window).value_or(FrameExtents{}).top;
            return g == placed ||
                   g == Geometry{placed.x, placed.y, placed.width, placed.height - top};
        }
    }
    throw std::logic_error("no such return");
}

bool resizesReachTheProgram(const XConnection& x, const Desktop& desktop)
{
    // The order matters: wineVersion comes last because it may start a process and throws where no
    // launcher is named, so desktops without the Windows placement never reach it.
    return desktop.placement != Placement::windows || x.windowManagerRunning() ||
           wineVersion() < 10;
}

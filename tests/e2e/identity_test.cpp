// What the window tells the desktop about the program: the class by which a
// dock ties it to the menu entry, and the program's icon, which a task bar,
// a pager and Alt+Tab show. The icon is compared pixel by pixel with the
// PNGs rendered from the SVG (scripts/icons.sh, checked by icons_match_svg).
#include <X11/Xatom.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "viewer_test.h"
#include "window_identity.h"
#include "x_record.h"

namespace {

const std::string dataDir = TUMBLECUBE_DATA_DIR;

// The value of a key of the menu entry, as a dock reads it.
std::string menuEntry(const std::string& key)
{
    std::ifstream entry(dataDir + "/tumblecube.desktop");
    for (std::string line; std::getline(entry, line);) {
        if (line.starts_with(key + "=")) {
            return line.substr(key.size() + 1);
        }
    }
    return "";
}

// A dock ties a window to the menu entry whose StartupWMClass is the
// window's class, or else whose file is named after its instance.
TEST_F(ViewerTest, WindowsClassTiesItToTheMenuEntry)
{
    if (desktop_->placement == Placement::windows) {
        GTEST_SKIP() << "Wine names the window's class after the .exe itself";
    }
    const ProgramWindow& viewer = start();
    const std::optional<WindowClass> windowsClass = windowClass(*x_, viewer.window());
    if (!windowsClass) {
        FAIL() << "the window has no WM_CLASS";
    }
    EXPECT_EQ(windowsClass->className, menuEntry("StartupWMClass"));
    EXPECT_EQ(windowsClass->className, "Tumblecube");
    EXPECT_EQ(windowsClass->instance, "tumblecube");  // tumblecube.desktop, and -name's default
}

// Checks that each picture of `icons` is the program's icon at its size,
// and, unless the sizes are another's choice, that every size is there.
void expectTheProgramsIcon(const std::vector<Icon>& icons, bool everySize)
{
    ASSERT_FALSE(icons.empty()) << "the window has no _NET_WM_ICON";
    const std::vector<int> sizes{16, 32, 48, 64, 128};
    std::vector<int> carried;
    for (const Icon& icon : icons) {
        const std::string size = std::to_string(icon.width) + " x " + std::to_string(icon.height);
        const std::string png =
            dataDir + "/icons/tumblecube-" + std::to_string(icon.width) + ".png";
        if (icon.width != icon.height ||
            std::find(sizes.begin(), sizes.end(), icon.width) == sizes.end()) {
            ADD_FAILURE() << "an icon of " << size << " pixels, not one of the program's sizes";
            continue;
        }
        EXPECT_EQ(iconDifferences(icon, readIconPng(png), 0), 0)
            << "the icon of " << size << " pixels differs from " << png;
        carried.push_back(icon.width);
    }
    if (everySize) {
        EXPECT_EQ(carried, sizes) << "the icon is not there at each size, smallest first";
    }
}

// Every size a desktop asks for, each the picture rendered from the SVG.
// Wine makes _NET_WM_ICON of its own from the icons Windows gives the
// window, whose sizes are Windows' choice: each
// must be the program's own at its size.
TEST_F(ViewerTest, WindowCarriesTheProgramsIconAtEverySizeDesktopsAskFor)
{
    const ProgramWindow& viewer = start();
    std::vector<Icon> icons;
    waitUntil(
        *x_, [&] { return !(icons = windowIcons(*x_, viewer.window())).empty(); }, Seconds(5));
    expectTheProgramsIcon(icons, desktop_->placement != Placement::windows);
}

// The viewer's own requests, as the server takes them: the window's class
// and icon are set before the window is first asked to be mapped, so that
// no window manager and no batching of the requests can see the map first.
TEST_F(ViewerTest, ClassAndIconAreSetBeforeTheViewerAsksForTheMap)
{
    if (desktop_->placement == Placement::windows) {
        GTEST_SKIP() << "Wine, not the program, names the window and gives it its icon";
    }
    RequestRecorder recorder(x_->name(), RequestRecorder::Recorded::alsoPropertiesAndMaps);
    const ProgramWindow& viewer = start();
    recorder.catchUp();
    const std::vector<WindowRequest> asked = recorder.requestsOfTheCreatorOf(viewer.window());
    const auto first = [&](WindowRequest::Kind kind, Atom property) {
        return std::find_if(asked.begin(), asked.end(),
                            [&](const WindowRequest& r) {
                                return r.kind == kind && r.window == viewer.window() &&
                                       r.property == property;
                            }) -
               asked.begin();
    };
    const auto map = first(WindowRequest::map, 0);
    std::string said;
    for (const WindowRequest& r : asked) {
        said += "; " + describe(r);
    }
    ASSERT_LT(map, std::ssize(asked))
        << "the viewer never asked for its window to be mapped" << said;
    EXPECT_LT(first(WindowRequest::changeProperty, XA_WM_CLASS), map)
        << "WM_CLASS is not set before the map" << said;
    EXPECT_LT(first(WindowRequest::changeProperty, x_->atom("_NET_WM_ICON")), map)
        << "_NET_WM_ICON is not set before the map" << said;
}

// A window manager reads a new window's class and icon when the program
// asks for it to be mapped, as ICCCM has it, and some never read the class
// again. On a server with no window manager the test stands in for one: it
// takes the map requests, reads what the viewer's window carries at its
// first, and maps each window as it was asked.
TEST_F(ViewerTest, WindowSaysWhoItIsBeforeItIsFirstMapped)
{
    if (managed_) {
        GTEST_SKIP() << "the desktop's own window manager takes the map requests";
    }
    if (desktop_->placement == Placement::windows) {
        GTEST_SKIP() << "Wine, not the program, names the window and gives it its icon";
    }
    XConnection manager;
    XSelectInput(manager.display(), manager.root(), SubstructureRedirectMask);
    manager.sync();
    const Process viewer(viewerProgram(), manager.name());

    std::optional<WindowClass> classAtMap;
    std::vector<Icon> iconsAtMap;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (bool mapped = false; !mapped;) {
        XEvent event;
        ASSERT_TRUE(manager.nextEvent(event, deadline - std::chrono::steady_clock::now()))
            << "the viewer asked for no window titled Tumblecube to be mapped";
        if (event.type != MapRequest) {
            continue;
        }
        const Window window = event.xmaprequest.window;
        char* title = nullptr;
        if (XFetchName(manager.display(), window, &title) != 0 &&
            std::string(title) == "Tumblecube") {
            classAtMap = windowClass(manager, window);
            iconsAtMap = windowIcons(manager, window);
            mapped = true;
        }
        XFree(title);
        XMapWindow(manager.display(), window);
    }
    manager.sync();  // mapped while the viewer is there to be mapped
    if (!classAtMap) {
        FAIL() << "the window had no WM_CLASS when it was first mapped";
    }
    EXPECT_EQ(classAtMap->instance, "tumblecube");
    EXPECT_EQ(classAtMap->className, "Tumblecube");
    expectTheProgramsIcon(iconsAtMap, true);
}

}  // namespace

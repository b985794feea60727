// What a window tells the desktop about the program behind it, read from the
// server as a dock, a task bar or Alt+Tab reads it: the class it matches to
// a menu entry (WM_CLASS) and the icons it shows (_NET_WM_ICON). And an icon
// read from a PNG, to compare them with.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "x_connection.h"

struct WindowClass {
    std::string instance;
    std::string className;
};
// The window's WM_CLASS, or nothing when it has none.
std::optional<WindowClass> windowClass(const XConnection& x, Window window);

// One picture of an icon: 0xAARRGGBB with straight alpha, rows from the top.
struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};
// The pictures of the window's _NET_WM_ICON, in its order; none when it has
// none. Throws when the property is malformed, as a task bar would find it.
std::vector<Icon> windowIcons(const XConnection& x, Window window);
// Throws std::runtime_error when the file is not a PNG.
Icon readIconPng(const std::string& path);

// The pixels at which two icons differ, each channel weighted by the pixel's
// alpha (as the icon shows over any background) and by more than
// `tolerance` out of 255; every pixel when their sizes differ.
int iconDifferences(const Icon& a, const Icon& b, int tolerance);

#include "window_identity.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>

std::optional<WindowClass> windowClass(const XConnection& x, Window window)
{
    XClassHint hint{};
    if (XGetClassHint(x.display(), window, &hint) == 0) {
        return std::nullopt;
    }
    WindowClass result{hint.res_name != nullptr ? hint.res_name : "",
                       hint.res_class != nullptr ? hint.res_class : ""};
    XFree(hint.res_name);
    XFree(hint.res_class);
    return result;
}

namespace {

// The whole of a 32-bit CARDINAL property, as Xlib hands it: one long for
// each item.
std::vector<unsigned long> cardinals(const XConnection& x, Window window, const char* name)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    const long wholeProperty = 1L << 24;  // in 32-bit units, far past any icon
    if (XGetWindowProperty(x.display(), window, x.atom(name), 0, wholeProperty, False, XA_CARDINAL,
                           &type, &format, &count, &left, &data) != Success ||
        data == nullptr) {
        return {};
    }
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    std::vector<unsigned long> result;
    if (type == XA_CARDINAL && format == 32) {
        result.assign(items, items + count);
    }
    XFree(data);
    return result;
}

}  // namespace

std::vector<Icon> windowIcons(const XConnection& x, Window window)
{
    const std::vector<unsigned long> items = cardinals(x, window, "_NET_WM_ICON");
    std::vector<Icon> icons;
    std::size_t at = 0;
    while (at < items.size()) {
        if (items.size() - at < 2) {
            throw std::runtime_error("_NET_WM_ICON ends inside an icon's size");
        }
        Icon icon;
        icon.width = static_cast<int>(items[at]);
        icon.height = static_cast<int>(items[at + 1]);
        const auto pixels =
            static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height);
        at += 2;
        if (icon.width <= 0 || icon.height <= 0 || items.size() - at < pixels) {
            throw std::runtime_error("_NET_WM_ICON holds an icon of " + std::to_string(icon.width) +
                                     " x " + std::to_string(icon.height) +
                                     " pixels that it does not hold the pixels of");
        }
        for (std::size_t i = 0; i < pixels; ++i) {
            icon.argb.push_back(static_cast<std::uint32_t>(items[at + i] & 0xffffffffUL));
        }
        at += pixels;
        icons.push_back(std::move(icon));
    }
    return icons;
}

Icon readIconPng(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        throw std::runtime_error("cannot read " + path + " as a PNG");
    }
    image.format = PNG_FORMAT_ARGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        throw std::runtime_error("cannot read the pixels of " + path);
    }
    Icon icon;
    icon.width = static_cast<int>(image.width);
    icon.height = static_cast<int>(image.height);
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
        icon.argb.push_back(static_cast<std::uint32_t>(bytes[i]) << 24U |
                            static_cast<std::uint32_t>(bytes[i + 1]) << 16U |
                            static_cast<std::uint32_t>(bytes[i + 2]) << 8U | bytes[i + 3]);
    }
    return icon;
}

namespace {

// A channel of a pixel as it shows, weighted by the pixel's alpha; the
// alpha itself as it is.
int shown(std::uint32_t argb, unsigned int shift)
{
    const auto alpha = static_cast<int>(argb >> 24U);
    const auto channel = static_cast<int>((argb >> shift) & 0xffU);
    return shift == 24U ? alpha : channel * alpha / 255;
}

bool samePixel(std::uint32_t a, std::uint32_t b, int tolerance)
{
    const std::array<unsigned int, 4> shifts{24U, 16U, 8U, 0U};
    return std::all_of(shifts.begin(), shifts.end(), [&](unsigned int shift) {
        return std::abs(shown(a, shift) - shown(b, shift)) <= tolerance;
    });
}

}  // namespace

int iconDifferences(const Icon& a, const Icon& b, int tolerance)
{
    if (a.width != b.width || a.height != b.height) {
        return static_cast<int>(std::max(a.argb.size(), b.argb.size()));
    }
    int n = 0;
    for (std::size_t i = 0; i < a.argb.size(); ++i) {
        n += samePixel(a.argb[i], b.argb[i], tolerance) ? 0 : 1;
    }
    return n;
}

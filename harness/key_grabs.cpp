#include "key_grabs.h"

#include <X11/Xproto.h>
#include <X11/extensions/XInput2.h>

#include <functional>
#include <numeric>
#include <stdexcept>
#include <string>

#include "window_tree.h"

namespace {

// The devices a grab may name: every device, every master, and each master
// keyboard by its own id.
std::vector<int> keyboardsToTry(Display* display)
{
    std::vector<int> devices{XIAllDevices, XIAllMasterDevices};
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(display, XIAllMasterDevices, &count);
    for (int i = 0; info != nullptr && i < count; ++i) {
        if (info[i].use == XIMasterKeyboard) {
            devices.push_back(info[i].deviceid);
        }
    }
    if (info != nullptr) {
        XIFreeDeviceInfo(info);
    }
    return devices;
}

// Whether another client holds this key with exactly these modifiers on
// `window` through an XInput 2 passive grab, on any master keyboard or on
// all devices.
bool keyHeldThroughXInput2(Display* display, Window window, KeyCode code, unsigned int modifiers)
{
    int opcode = 0;
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 0;
    if (XQueryExtension(display, "XInputExtension", &opcode, &event, &error) == False ||
        XIQueryVersion(display, &major, &minor) != Success) {
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_KeyPress);
    XIEventMask mask{XIAllDevices, sizeof(bits), bits};
    for (const int device : keyboardsToTry(display)) {
        mask.deviceid = device;
        XIGrabModifiers held{static_cast<int>(modifiers), 0};
        const int refused = XIGrabKeycode(display, device, code, window, XIGrabModeAsync,
                                          XIGrabModeAsync, False, &mask, 1, &held);
        if (refused > 0) {
            return true;
        }
        XIUngrabKeycode(display, device, code, window, 1, &held);
    }
    return false;
}

// A modifier key's bit in the event state, from the server's modifier map.
unsigned int modifierMask(Display* display, const char* keysymName)
{
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysymName));
    XModifierKeymap* map = XGetModifierMapping(display);
    unsigned int mask = 0;
    for (int modifier = 0; modifier < 8 && mask == 0 && code != 0; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (map->modifiermap[modifier * map->max_keypermod + i] == code) {
                mask = 1U << static_cast<unsigned int>(modifier);
            }
        }
    }
    XFreeModifiermap(map);
    if (mask == 0) {
        throw std::runtime_error(std::string("the X server has no modifier ") + keysymName);
    }
    return mask;
}

// Whether `held` finds another client's grab on `window` or a window above
// it up to the root. A frame may go while it is asked about, as a window
// manager may make a new one around a window leaving full screen.
bool heldOnTheWayUp(XConnection& x, Window window, const std::function<bool(Window)>& held)
{
    x.sync();
    bool found = false;
    {
        const TreeWalk walking;
        for (Window w = window; w != 0 && !found; w = w == x.root() ? 0 : parentOf(x, w)) {
            found = held(w);
        }
        XSync(x.display(), False);
    }
    x.sync();
    return found;
}

}  // namespace

bool keyTaken(XConnection& x, Window window, const char* keysymName,
              const std::vector<const char*>& modifiers)
{
    Display* display = x.display();
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysymName));
    if (code == 0) {
        throw std::runtime_error(std::string("the X server has no key for ") + keysymName);
    }
    const unsigned int mask = std::accumulate(modifiers.begin(), modifiers.end(), 0U,
                                              [&](unsigned int held, const char* modifier) {
                                                  return held | modifierMask(display, modifier);
                                              });
    // The server gives a key to a passive grab on any window from the root
    // down to the focused one, and a window manager may hold its keys on its
    // frame, or on the window itself.
    return heldOnTheWayUp(x, window, [&](Window w) {
        const bool held = x.refusedByTheServer(X_GrabKey, BadAccess, [&] {
            XGrabKey(display, code, mask, w, False, GrabModeAsync, GrabModeAsync);
        });
        if (held) {
            return true;
        }
        XUngrabKey(display, code, mask, w);
        return keyHeldThroughXInput2(display, w, code, mask);
    });
}

bool buttonTakenAbove(XConnection& x, Window window, unsigned int button)
{
    Display* display = x.display();
    return heldOnTheWayUp(x, window, [&](Window w) {
        if (w == window) {
            return false;  // only the windows above it
        }
        const bool held = x.refusedByTheServer(X_GrabButton, BadAccess, [&] {
            XGrabButton(display, button, 0, w, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                        None, None);
        });
        if (!held) {
            XUngrabButton(display, button, 0, w);
        }
        return held;
    });
}

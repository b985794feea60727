#include "key_grabs.h"

#include <X11/extensions/XInput2.h>

#include <vector>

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

}  // namespace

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

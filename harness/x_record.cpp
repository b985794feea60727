#include "x_record.h"

#include <X11/Xproto.h>
#include <X11/extensions/XI2.h>

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace {

// A request's or an event's bytes, in the byte order of the client that
// sent or was sent it.
class WireBytes {
public:
    WireBytes(const unsigned char* bytes, std::size_t size, bool swapped)
        : bytes_(bytes), size_(size), swapped_(swapped)
    {
    }
    std::size_t size() const { return size_; }
    std::uint8_t byte(std::size_t at) const { return bytes_[at]; }
    std::uint16_t card16(std::size_t at) const
    {
        const unsigned int first = bytes_[at];
        const unsigned int second = bytes_[at + 1];
        return static_cast<std::uint16_t>(bigEndian() ? first << 8 | second : second << 8 | first);
    }
    std::uint32_t card32(std::size_t at) const
    {
        const std::uint32_t first = card16(at);
        const std::uint32_t second = card16(at + 2);
        return bigEndian() ? first << 16 | second : second << 16 | first;
    }
    int int16(std::size_t at) const { return static_cast<std::int16_t>(card16(at)); }

private:
    // A swapped client's order is the other one than this machine's.
    bool bigEndian() const
    {
        const std::uint16_t one = 1;
        const bool bigHere = *reinterpret_cast<const unsigned char*>(&one) == 0;
        return bigHere != swapped_;
    }
    const unsigned char* bytes_;
    std::size_t size_;
    bool swapped_;
};

// CreateWindow: wid, parent, then x, y, width and height.
WindowRequest createRequest(const WireBytes& r)
{
    WindowRequest w;
    w.kind = WindowRequest::create;
    w.window = r.card32(4);
    w.parent = r.card32(8);
    w.fields = CWX | CWY | CWWidth | CWHeight;
    w.geometry = {r.int16(12), r.int16(14), r.card16(16), r.card16(18)};
    return w;
}

// ConfigureWindow: the window, the value mask, then one 32-bit value for
// each field it names, in the order of the mask's bits.
WindowRequest configureRequest(const WireBytes& r)
{
    WindowRequest w;
    w.kind = WindowRequest::configure;
    w.window = r.card32(4);
    const unsigned int mask = r.card16(8);
    std::size_t at = 12;
    for (unsigned int bit = 1; bit <= CWStackMode && at + 4 <= r.size(); bit <<= 1U) {
        if ((mask & bit) == 0) {
            continue;
        }
        const int value = static_cast<std::int16_t>(r.card32(at) & 0xffffU);
        at += 4;
        switch (bit) {
            case CWX:
                w.geometry.x = value;
                break;
            case CWY:
                w.geometry.y = value;
                break;
            case CWWidth:
                w.geometry.width = value;
                break;
            case CWHeight:
                w.geometry.height = value;
                break;
            default:
                break;
        }
    }
    w.fields = mask & (CWX | CWY | CWWidth | CWHeight);
    return w;
}

// SendEvent of a ClientMessage in 32-bit format: the event follows the
// destination and the event mask.
WindowRequest messageRequest(const WireBytes& r)
{
    constexpr std::size_t event = 12;
    WindowRequest w;
    w.kind = WindowRequest::message;
    w.window = r.card32(event + 4);
    w.messageType = r.card32(event + 8);
    for (std::size_t i = 0; i < w.data.size(); ++i) {
        w.data[i] = static_cast<long>(r.card32(event + 12 + 4 * i));
    }
    return w;
}

// A request's fields past its length, which BIG-REQUESTS moves 4 bytes on
// where the length is 0 and the extended length follows.
std::size_t afterTheLength(const WireBytes& r)
{
    return r.card16(2) == 0 ? 8 : 4;
}

// ChangeProperty: the window, then the property.
WindowRequest propertyRequest(const WireBytes& r)
{
    const std::size_t at = afterTheLength(r);
    WindowRequest w;
    w.kind = WindowRequest::changeProperty;
    w.window = r.card32(at);
    w.property = r.card32(at + 4);
    return w;
}

WindowRequest mapRequest(const WireBytes& r)
{
    WindowRequest w;
    w.kind = WindowRequest::map;
    w.window = r.card32(4);
    return w;
}

Display* openDisplay(const std::string& name)
{
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) {
        throw std::runtime_error("cannot open display " + name + " to record its requests");
    }
    return display;
}

// The ranges a recording of a client's requests about windows takes.
std::vector<XRecordRange*> windowRequestRanges(RequestRecorder::Recorded recorded)
{
    std::vector<unsigned char> requests{X_CreateWindow, X_ConfigureWindow, X_SendEvent};
    if (recorded == RequestRecorder::Recorded::alsoPropertiesAndMaps) {
        requests.insert(requests.end(), {X_ChangeProperty, X_MapWindow});
    }
    std::vector<XRecordRange*> ranges;
    for (const unsigned char request : requests) {
        XRecordRange* range = XRecordAllocRange();
        range->core_requests.first = request;
        range->core_requests.last = request;
        ranges.push_back(range);
    }
    // A client that ends frees the base of its ids for the next one, which
    // must not inherit its requests.
    ranges.front()->client_started = True;
    return ranges;
}

// Every request, core or of an extension.
std::vector<XRecordRange*> everyRequest()
{
    XRecordRange* range = XRecordAllocRange();
    range->core_requests.first = X_CreateWindow;
    range->core_requests.last = X_NoOperation;
    range->ext_requests.ext_major.first = 128;
    range->ext_requests.ext_major.last = 255;
    range->ext_requests.ext_minor.first = 0;
    range->ext_requests.ext_minor.last = 0xffff;
    return {range};
}

// Core button presses, every XInput 2 event, among them its presses, and
// the core events in between: a recording given the two as ranges of their
// own passes on neither.
std::vector<XRecordRange*> pressEvents()
{
    XRecordRange* range = XRecordAllocRange();
    range->delivered_events.first = ButtonPress;
    range->delivered_events.last = GenericEvent;
    return {range};
}

// -1 where the server has no XInput.
int xinputOpcode(Display* display)
{
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (XQueryExtension(display, "XInputExtension", &opcode, &event, &error) == False) {
        return -1;
    }
    return opcode;
}

}  // namespace

Recording::Recording(const std::string& displayName, XRecordClientSpec clients,
                     const std::vector<XRecordRange*>& ranges, XRecordInterceptProc intercept,
                     XPointer closure)
    : control_(openDisplay(displayName))
{
    int major = 0;
    int minor = 0;
    if (XRecordQueryVersion(control_, &major, &minor) == 0) {
        XCloseDisplay(control_);
        for (XRecordRange* range : ranges) {
            XFree(range);
        }
        throw std::runtime_error("the X server " + displayName + " has no RECORD extension");
    }
    data_ = openDisplay(displayName);
    std::vector<XRecordRange*> asked = ranges;
    context_ = XRecordCreateContext(control_, 0, &clients, 1, asked.data(),
                                    static_cast<int>(asked.size()));
    for (XRecordRange* range : ranges) {
        XFree(range);
    }
    XSync(control_, False);
    if (context_ == 0 || XRecordEnableContextAsync(data_, context_, intercept, closure) == 0) {
        XCloseDisplay(data_);
        XCloseDisplay(control_);
        throw std::runtime_error("cannot record the requests of " + displayName);
    }
    XFlush(data_);
}

Recording::~Recording()
{
    XRecordDisableContext(control_, context_);
    XRecordFreeContext(control_, context_);
    XSync(control_, False);
    XCloseDisplay(data_);
    XCloseDisplay(control_);
}

// Xlib may already hold what arrived, read with some earlier reply, so what
// it holds is taken before waiting for more.
void Recording::takeWhatCame(Clock::time_point deadline)
{
    XRecordProcessReplies(data_);
    pollfd fd{ConnectionNumber(data_), POLLIN, 0};
    poll(&fd, 1, millisecondsLeft(deadline));
    XRecordProcessReplies(data_);
}

RequestRecorder::RequestRecorder(const std::string& displayName, Recorded recorded)
    : recording_(displayName, XRecordFutureClients, windowRequestRanges(recorded), intercept,
                 reinterpret_cast<XPointer>(this))
{
}

// RECORD's callback type fixes the first parameter's type.
// NOLINTNEXTLINE(readability-non-const-parameter)
void RequestRecorder::intercept(XPointer self, XRecordInterceptData* data)
{
    auto* recorder = reinterpret_cast<RequestRecorder*>(self);
    if (data->category == XRecordFromClient) {
        recorder->take(*data);
    } else if (data->category == XRecordClientStarted) {
        recorder->byClient_.erase(data->id_base);
    }
    XRecordFreeData(data);
}

void RequestRecorder::take(const XRecordInterceptData& data)
{
    const WireBytes r(data.data, data.data_len * 4U, data.client_swapped != 0);
    if (r.size() < 4) {
        return;
    }
    std::vector<WindowRequest>& requests = byClient_[data.id_base];
    switch (r.byte(0)) {
        case X_CreateWindow:
            if (r.size() >= 20) {
                requests.push_back(createRequest(r));
            }
            break;
        case X_ConfigureWindow:
            if (r.size() >= 12) {
                requests.push_back(configureRequest(r));
            }
            break;
        case X_SendEvent:
            if (r.size() >= 44 && (r.byte(12) & 0x7fU) == ClientMessage && r.byte(13) == 32) {
                requests.push_back(messageRequest(r));
            }
            break;
        case X_ChangeProperty:
            if (r.size() >= afterTheLength(r) + 8) {
                requests.push_back(propertyRequest(r));
            }
            break;
        case X_MapWindow:
            if (r.size() >= 8) {
                requests.push_back(mapRequest(r));
            }
            break;
        default:
            break;
    }
}

// A connection made after recording began is recorded like the program's:
// once its window's creation comes through, all handled before it has too.
void RequestRecorder::catchUp(Seconds timeout)
{
    Display* marker = XOpenDisplay(recording_.displayName());
    if (marker == nullptr) {
        throw std::runtime_error("cannot open a display to mark the recorded requests");
    }
    const Window mark = XCreateWindow(marker, DefaultRootWindow(marker), 0, 0, 1, 1, 0, 0,
                                      InputOnly, CopyFromParent, 0, nullptr);
    XSync(marker, False);
    // A later connection may be given the same ids, so a marker's requests
    // go once they are seen.
    const auto seen = [&] {
        const auto marked = std::find_if(byClient_.begin(), byClient_.end(), [&](const auto& c) {
            return std::any_of(c.second.begin(), c.second.end(), [&](const WindowRequest& w) {
                return w.kind == WindowRequest::create && w.window == mark;
            });
        });
        if (marked == byClient_.end()) {
            return false;
        }
        byClient_.erase(marked);
        return true;
    };
    const auto deadline = deadlineAfter(timeout);
    recording_.takeWhatCame(Clock::now());
    bool caughtUp = seen();
    while (!caughtUp && Clock::now() < deadline) {
        recording_.takeWhatCame(deadline);
        caughtUp = seen();
    }
    XCloseDisplay(marker);
    if (!caughtUp) {
        std::ostringstream s;
        s << "timed out after " << timeout.count()
          << " s waiting for the X server to pass on the requests it handled";
        throw std::runtime_error(s.str());
    }
}

std::vector<WindowRequest> RequestRecorder::requestsOfTheCreatorOf(Window window) const
{
    for (const auto& [base, requests] : byClient_) {
        if (std::any_of(requests.begin(), requests.end(), [&](const WindowRequest& w) {
                return w.kind == WindowRequest::create && w.window == window;
            })) {
            return requests;
        }
    }
    return {};
}

RequestCount::RequestCount(const std::string& displayName, XID resource)
    : recording_(displayName, resource, everyRequest(), intercept, reinterpret_cast<XPointer>(this))
{
}

// NOLINTNEXTLINE(readability-non-const-parameter)
void RequestCount::intercept(XPointer self, XRecordInterceptData* data)
{
    if (data->category == XRecordFromClient) {
        ++reinterpret_cast<RequestCount*>(self)->sent_;
    }
    XRecordFreeData(data);
}

bool RequestCount::reaches(unsigned long requests, Seconds timeout)
{
    const auto deadline = deadlineAfter(timeout);
    recording_.takeWhatCame(Clock::now());
    while (sent_ < requests && Clock::now() < deadline) {
        recording_.takeWhatCame(deadline);
    }
    return sent_ >= requests;
}

DeliveredPresses::DeliveredPresses(Display* display, XID resource)
    : xinputOpcode_(xinputOpcode(display)),
      recording_(DisplayString(display), resource, pressEvents(), intercept,
                 reinterpret_cast<XPointer>(this))
{
    // A press before the server begins to record would go unseen.
    const auto deadline = deadlineAfter(scaled(Seconds(10)));
    while (!started_ && Clock::now() < deadline) {
        recording_.takeWhatCame(deadline);
    }
    if (!started_) {
        throw std::runtime_error("timed out waiting for the X server to begin recording presses");
    }
}

// A core press carries its button as its detail; an XInput 2 press, an
// event of the extension whose type follows the length, carries it after
// the device and the time.
// NOLINTNEXTLINE(readability-non-const-parameter)
void DeliveredPresses::intercept(XPointer self, XRecordInterceptData* data)
{
    auto* presses = reinterpret_cast<DeliveredPresses*>(self);
    const WireBytes e(data->data, data->data_len * 4U, data->client_swapped != 0);
    if (data->category == XRecordStartOfData) {
        presses->started_ = true;
    } else if (data->category == XRecordFromServer && e.size() >= 32) {
        const unsigned int type = e.byte(0) & 0x7fU;
        if (type == ButtonPress) {
            ++presses->presses_[e.byte(1)];
        } else if (type == GenericEvent && static_cast<int>(e.byte(1)) == presses->xinputOpcode_ &&
                   e.card16(8) == XI_ButtonPress) {
            ++presses->presses_[e.card32(16)];
        }
    }
    XRecordFreeData(data);
}

unsigned long DeliveredPresses::of(unsigned int button)
{
    recording_.takeWhatCame(Clock::now());
    return presses_[button];
}

bool DeliveredPresses::reach(unsigned int button, unsigned long presses, Seconds timeout)
{
    const auto deadline = deadlineAfter(timeout);
    recording_.takeWhatCame(Clock::now());
    while (presses_[button] < presses && Clock::now() < deadline) {
        recording_.takeWhatCame(deadline);
    }
    return presses_[button] >= presses;
}

bool asksForOtherThan(const WindowRequest& request, const Geometry& g)
{
    const Geometry& asked = request.geometry;
    return ((request.fields & CWX) != 0 && asked.x != g.x) ||
           ((request.fields & CWY) != 0 && asked.y != g.y) ||
           ((request.fields & CWWidth) != 0 && asked.width != g.width) ||
           ((request.fields & CWHeight) != 0 && asked.height != g.height);
}

std::string describe(const WindowRequest& request)
{
    std::ostringstream s;
    switch (request.kind) {
        case WindowRequest::create:
            s << "create " << describe(request.geometry);
            break;
        case WindowRequest::configure: {
            s << "configure";
            const Geometry& g = request.geometry;
            for (const auto& [field, name, value] :
                 {std::tuple{CWX, "x", g.x}, std::tuple{CWY, "y", g.y},
                  std::tuple{CWWidth, "width", g.width},
                  std::tuple{CWHeight, "height", g.height}}) {
                if ((request.fields & static_cast<unsigned int>(field)) != 0) {
                    s << " " << name << " " << value;
                }
            }
            break;
        }
        case WindowRequest::message:
            s << "message " << request.messageType << " " << request.data[0] << " "
              << request.data[1];
            break;
        case WindowRequest::changeProperty:
            s << "property " << request.property;
            break;
        case WindowRequest::map:
            s << "map";
            break;
    }
    return s.str();
}

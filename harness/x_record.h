// What a program asks of the X server about its windows, read as it asks,
// and the presses the server delivers to it: the server's RECORD extension
// passes on each request of every client that connects once recording has
// begun, and each event it sends a client. The window a program creates
// and the geometry and states it asks for are the program's own doing,
// whatever a window manager then makes of them.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/record.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "clock.h"
#include "x_connection.h"

// One request of a client about a window.
struct WindowRequest {
    enum Kind { create, configure, message, changeProperty, map } kind = create;
    Window window = 0;
    // create: the parent and the whole geometry; configure: the fields that
    // ConfigureWindow's value mask names (CWX, CWY, CWWidth, CWHeight).
    Window parent = 0;
    unsigned int fields = 0;
    Geometry geometry;
    // message: a ClientMessage sent with SendEvent, its type and data.
    Atom messageType = 0;
    std::array<long, 5> data{};
    // changeProperty: the property a ChangeProperty request sets. map: a
    // MapWindow request, of `window` alone.
    Atom property = 0;
};

// A RECORD context: from the moment it is made, the server passes on each
// request of `clients` that `ranges` name, to `intercept` with `closure`,
// on a connection of its own, as that connection reads it.
class Recording {
public:
    Recording(const std::string& displayName, XRecordClientSpec clients,
              const std::vector<XRecordRange*>& ranges, XRecordInterceptProc intercept,
              XPointer closure);
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Passes on what has come, having waited until `deadline` for more.
    void takeWhatCame(Clock::time_point deadline);
    const char* displayName() const { return DisplayString(control_); }

private:
    Display* control_ = nullptr;
    Display* data_ = nullptr;
    XRecordContext context_ = 0;
};

class RequestRecorder {
public:
    // The requests recorded: those about the window's place, size and
    // states; or those and the properties set on it and its maps, which
    // some programs (Wine, for one) send on every key.
    enum class Recorded { geometry, alsoPropertiesAndMaps };

    // Records the clients of this server that connect from now on.
    explicit RequestRecorder(const std::string& displayName,
                             Recorded recorded = Recorded::geometry);
    RequestRecorder(const RequestRecorder&) = delete;
    RequestRecorder& operator=(const RequestRecorder&) = delete;

    // Waits until every request that the server handled before the call has
    // been passed on, by a request of a connection of its own that follows
    // them; throws when the server does not pass it on in time.
    void catchUp(Seconds timeout = scaled(Seconds(10)));

    // The requests so far of the client that created `window`, in order.
    std::vector<WindowRequest> requestsOfTheCreatorOf(Window window) const;

private:
    static void intercept(XPointer self, XRecordInterceptData* data);
    void take(const XRecordInterceptData& data);

    // Each client's requests, by the base of its resource ids.
    std::map<XID, std::vector<WindowRequest>> byClient_;
    Recording recording_;
};

// Counts the requests that one client sends from now on, whatever they
// are: the client that owns `resource`, a window it made, say. A program
// asleep in its event loop sends none; one that draws sends some with
// every picture, even where its window is hidden.
class RequestCount {
public:
    RequestCount(const std::string& displayName, XID resource);
    RequestCount(const RequestCount&) = delete;
    RequestCount& operator=(const RequestCount&) = delete;

    // Whether it has sent `requests` within `timeout`.
    bool reaches(unsigned long requests, Seconds timeout);
    unsigned long sent() const { return sent_; }

private:
    static void intercept(XPointer self, XRecordInterceptData* data);

    unsigned long sent_ = 0;
    Recording recording_;
};

// Counts the presses of each button that the server delivers to one
// client from now on, as core or XInput 2 events: the client that owns
// `resource`. A press that a window manager takes for itself and does not
// pass on is not delivered.
class DeliveredPresses {
public:
    DeliveredPresses(Display* display, XID resource);
    DeliveredPresses(const DeliveredPresses&) = delete;
    DeliveredPresses& operator=(const DeliveredPresses&) = delete;

    unsigned long of(unsigned int button);
    // Whether `presses` of `button` have been delivered within `timeout`.
    bool reach(unsigned int button, unsigned long presses, Seconds timeout);

private:
    static void intercept(XPointer self, XRecordInterceptData* data);

    int xinputOpcode_ = -1;
    bool started_ = false;
    std::map<unsigned int, unsigned long> presses_;
    Recording recording_;
};

// A request in words: "configure width 500 height 500", "message 312 1 308",
// "property 67", "map".
std::string describe(const WindowRequest& request);

// The fields of a ConfigureWindow request that differ from `g`'s.
bool asksForOtherThan(const WindowRequest& request, const Geometry& g);

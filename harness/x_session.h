// A desktop environment of the tests' own, started from its row in
// tests/desktops.conf: its X server and window manager, each a Process, so
// that ending the session ends them and whatever they started. Its settings,
// caches and logs are kept in a folder of its own, its sockets in a short
// private folder under /tmp, since a socket's path may not pass 108 bytes.
// A start that fails or is not ready in time throws std::runtime_error,
// saying which signal was awaited and what the program's log ended with.
// However it ends, the X server's socket and lock in /tmp go with it.
// A session holds a connection of its own to its X server for its whole
// life: a compositor's Xwayland, started on demand, may end once its last
// client other than the compositor's window manager has gone, and the one
// it starts for the next client no longer lets in the users the first did.
#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "clock.h"
#include "desktop_rows.h"
#include "process.h"

// The socket and lock an X server makes in /tmp for display ":N"; weston
// makes them for its Xwayland.
struct DisplayFiles {
    std::string socket;
    std::string lock;
};
DisplayFiles displayFilesOf(const std::string& display);

// A row that cannot start here at all, for a reason a program of it gave as
// it ended before the session was ready: the shell found no such program,
// as where a package is missing from the release, or the program refused an
// option of its row's command. The message says which, in the program's
// words. A program that ends for any other reason is a failure of the row.
class RowCannotStart : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class XSession {
public:
    // Starts the environment on a screen of WxHxDEPTH and waits until it is
    // ready by its row's signal, all of it within `timeout`.
    XSession(const DesktopRow& row, std::string dir, const std::string& screen, Seconds timeout);
    // Ends the session within stopTime().
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    const std::string& display() const { return display_; }
    // Every display whose socket and lock the session took as its own: the
    // one it named, and any other its server locked.
    const std::vector<std::string>& displaysTaken() const { return displaysTaken_; }
    // The longest an ending session takes before what is left is killed.
    static Seconds stopTime() { return scaled(Seconds(10)); }

    // Descriptors that turn readable when the X server or the window manager
    // ends, or the server closes the session's connection, to wait on.
    std::vector<int> endings() const;
    // Which of them has ended and how, or empty while all hold.
    std::string whatEnded();

private:
    void end(Seconds grace);
    void noteTheServersFiles();
    void removeTheServersFiles() const;
    Program inFolder(const std::string& name, const std::string& command) const;
    void startXvfb(const std::string& screen);
    bool startXvfbAt(int number, const std::string& screen);
    void startServerCommand(const std::string& command, const std::string& screen);
    void startWindowManager(const std::string& command);
    void holdAConnection();
    bool connectionHeld();
    void waitUntilReady(Ready ready);
    [[noreturn]] void fail(const std::string& what, const std::string& log) const;
    [[noreturn]] void failEnded(Process& program, const std::string& what,
                                const std::string& log) const;

    const DesktopRow& row_;
    std::string dir_;
    std::string runtime_;  // the private folder for sockets
    Seconds timeout_;
    Clock::time_point deadline_;  // of the start
    std::string display_;
    std::vector<std::string> displaysTaken_;
    // A file as it was when seen: a new file of the same name is another.
    struct ServerFile {
        std::string path;
        unsigned long inode = 0;
        long long changedNanoseconds = 0;
        bool operator==(const ServerFile& o) const
        {
            return path == o.path && inode == o.inode && changedNanoseconds == o.changedNanoseconds;
        }
    };
    static std::optional<ServerFile> seen(const std::string& path);
    std::vector<ServerFile> serverFiles_;  // its socket and lock in /tmp, as first seen
    std::unique_ptr<Process> server_;
    std::unique_ptr<Process> windowManager_;
    // The session's own connection, which makes no request: events the
    // server sends every client are read and dropped.
    xcb_connection_t* held_ = nullptr;
};

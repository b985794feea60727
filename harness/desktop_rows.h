// The desktop environments the tests run in, one row each in
// tests/desktops.conf: its name, its packages, how its X server and window
// manager start, the signal that it is ready, and the facts the tests hold it
// to. The harness starts, waits for and stops an environment from its row
// (x_session.h); the end-to-end tests read the facts (tests/e2e/desktop.h).
// A malformed row throws std::runtime_error, naming the file and the line.
#pragma once

#include <map>
#include <string>
#include <vector>

// What tells that an environment is ready to take windows.
enum class Ready {
    server,   // the X server answers
    manages,  // a client redirects the root window's children, and shows a new window
    ewmh,     // also, it names its check window (_NET_SUPPORTING_WM_CHECK)
};

struct DesktopRow {
    std::string name;
    std::vector<std::string> packages;
    // "Xvfb", a command that starts an X server and names its display in its
    // log, or the name of the row whose server the Windows build runs on.
    std::string server;
    std::string windowManager;  // a command for /bin/sh, or empty
    Ready ready = Ready::server;
    std::map<std::string, std::string> facts;  // NAME=VALUE
};

// Every row of the file, in order.
std::vector<DesktopRow> readDesktopRows(const std::string& path);

// The row of that name in the project's tests/desktops.conf, or
// TUMBLECUBE_DESKTOPS's file when that names one.
const DesktopRow& desktopRow(const std::string& name);

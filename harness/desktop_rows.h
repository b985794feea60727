// The desktop environments the tests run in, one row each in
// tests/desktops.conf: its name, its packages, how its X server and window
// manager start, the signal that it is ready, and the facts the tests hold it
// to; and the sets of rows named there. The file's header states the
// grammar, which tests/desktops.awk reads too, for set-up and CMake. The
// harness starts, waits for and stops an environment from its row
// (x_session.h); the end-to-end tests read the facts (tests/e2e/desktop.h).
// A malformed line throws std::runtime_error, naming the file and the line.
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
    // log, or the name of a row above it, whose server it runs on.
    std::string server;
    // That row, where the X server column names one; empty for a row with a
    // server of its own. The grammar decides it, once, for every reader.
    std::string runsOn;
    std::string windowManager;  // a command for /bin/sh, or empty
    Ready ready = Ready::server;
    std::map<std::string, std::string> facts;  // NAME=VALUE
};

// A name for some of the rows, as CMake's TUMBLECUBE_E2E_DESKTOPS takes it.
struct DesktopSet {
    std::string name;
    std::vector<std::string> rows;
};

struct DesktopFile {
    std::vector<DesktopRow> rows;  // in order
    std::vector<DesktopSet> sets;  // in order
};

DesktopFile readDesktopFile(const std::string& path);

// Every row of the file, in order.
std::vector<DesktopRow> readDesktopRows(const std::string& path);

// The row of that name in the project's tests/desktops.conf, or
// TUMBLECUBE_DESKTOPS's file when that names one.
const DesktopRow& desktopRow(const std::string& name);

// The server folder: the folder that tumblecube-x-server keeps an X server
// in, and what it keeps there, by which the harness and the tests' scripts
// find the server. Its files are named here alone, one a line as
//   constexpr const char* NAME = "FILE";
// which harness/server_folder.sh reads for the scripts.
#pragma once

#include <string>

namespace serverFolder {
constexpr const char* display = "display";          // the X display's name, ":N"
constexpr const char* taken = "taken";              // each display the session took, a line each
constexpr const char* environment = "environment";  // its row's name in tests/desktops.conf
constexpr const char* session = "session";          // the session's mark, while one is kept
constexpr const char* control = "control";          // the keeper's FIFO: a line asks it to stop
constexpr const char* lock = "lock";                // held by the keeper for as long as it runs
constexpr const char* runtime = "runtime";          // the session's private folder's path
constexpr const char* keeperLog = "keeper.log";     // the keeper's output and errors
constexpr const char* home = "home";      // HOME and the XDG folders of the window manager
constexpr const char* ended = "ended";    // what of the session ended, and how, while it ran
constexpr const char* served = "served";  // the display served, kept after the stop for CI
constexpr const char* cannotStart = "cannot-start";  // why its row cannot start here, if so
// Beside them, each process of the session logs to NAME.log: xvfb.log, or
// the row's name.
// The session's private folder of sockets, in /tmp, made by mkdtemp from:
constexpr const char* runtimeFolder = "/tmp/tumblecube-x.XXXXXX";
}  // namespace serverFolder

// The X server to use: the one that tumblecube-x-server keeps in the
// directory TUMBLECUBE_X_SERVER names, else DISPLAY's. Where that session's
// server or window manager has ended, it throws saying which, and how.
std::string xDisplayName();
// Why the row of the session that TUMBLECUBE_X_SERVER names cannot start
// here, in the words of its start, or empty where it could or none is named.
std::string whyTheRowCannotStart();
// The desktop environment that server runs, as tests/desktops.conf names it
// ("bare", "openbox", ...), or "unknown" for DISPLAY's.
std::string xEnvironmentName();

/*
 * Reads the table of desktop environments and looks rows up by name. Each line that is neither
 * blank nor a comment is split into columns, which are trimmed and turned into a row; the errors
 * raised on the way get the file and line added in readDesktopRows. Lookups share one copy of the
 * table, read at the first of them.
 */
#include "desktop_rows.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> found;
    for (std::string word; in >> word;) {
        found.push_back(word);
    }
    return found;
}

// The columns of a row, split at "|"; a command may hold no "|" of its own.
std::vector<std::string> columns(const std::string& line)
{
    std::vector<std::string> found;
    std::istringstream in(line);
    for (std::string column; std::getline(in, column, '|');) {
        found.push_back(trimmed(column));
    }
    // getline yields nothing after a final "|", so "a|b|" would give two columns. The empty third
    // is added here, which lets a row end with no facts and still have its six.
    if (!line.empty() && line.back() == '|') {
        found.emplace_back();
    }
    return found;
}

Ready readySignal(const std::string& word)
{
    // An empty column means the weakest signal, the X server alone.
    if (word.empty() || word == "server") {
        return Ready::server;
    }
    if (word == "manages") {
        return Ready::manages;
    }
    if (word == "ewmh") {
        return Ready::ewmh;
    }
    throw std::runtime_error("no ready signal \"" + word + "\" (server, manages or ewmh)");
}

DesktopRow parseRow(const std::string& line)
{
    const std::vector<std::string> c = columns(line);
    if (c.size() != 6) {
        throw std::runtime_error("a row has 6 columns, this one " + std::to_string(c.size()));
    }
    DesktopRow row{c[0], words(c[1]), c[2], c[3], readySignal(c[4]), {}};
    for (const std::string& fact : words(c[5])) {
        const auto equals = fact.find('=');
        if (equals == std::string::npos) {
            throw std::runtime_error("a fact is NAME=VALUE, not \"" + fact + "\"");
        }
        // Split at the first "=", so A=b=c gives A the value b=c. A name given twice keeps its
        // last value.
        row.facts[fact.substr(0, equals)] = fact.substr(equals + 1);
    }
    return row;
}

}  // namespace

std::vector<DesktopRow> readDesktopRows(const std::string& path)
{
    std::ifstream file(path);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    std::vector<DesktopRow> rows;
    int number = 0;
    for (std::string line; std::getline(file, line);) {
        ++number;
        if (trimmed(line).empty() || trimmed(line).front() == '#') {
            continue;
        }
        // parseRow sees only the text of its line, so the place is added here.
        try {
            rows.push_back(parseRow(line));
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(path + ":" + std::to_string(number) + ": " + e.what());
        }
    }
    return rows;
}

const DesktopRow& desktopRow(const std::string& name)
{
    // Read once and kept until the program ends, so the returned references stay valid. If reading
    // throws, the next call tries again.
    static const std::vector<DesktopRow> rows = [] {
        const char* path = std::getenv("TUMBLECUBE_DESKTOPS");
        return readDesktopRows(path != nullptr ? path : TUMBLECUBE_DESKTOPS_FILE);
    }();
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [&](const DesktopRow& row) { return row.name == name; });
    if (found == rows.end()) {
        throw std::runtime_error("no desktop environment \"" + name + "\" in tests/desktops.conf");
    }
    return *found;
}

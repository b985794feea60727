#include "desktop_rows.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace {

const char* const blanks = " \t";

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The line less its comment: from a "#" at its start or after a blank.
std::string uncommented(const std::string& line)
{
    for (std::size_t at = line.find('#'); at != std::string::npos; at = line.find('#', at + 1)) {
        if (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t') {
            return line.substr(0, at);
        }
    }
    return line;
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
    std::size_t from = 0;
    for (std::size_t bar = line.find('|'); bar != std::string::npos; bar = line.find('|', from)) {
        found.push_back(trimmed(line.substr(from, bar - from)));
        from = bar + 1;
    }
    found.push_back(trimmed(line.substr(from)));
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

// Rows and sets share one namespace: CMake takes either where it takes a name.
class Reader {
public:
    void readLine(const std::string& line)
    {
        const std::string text = uncommented(line);
        if (trimmed(text).empty()) {
            return;
        }
        if (text.find('|') != std::string::npos) {
            file_.rows.push_back(row(text));
        } else {
            file_.sets.push_back(set(text));
        }
    }

    const DesktopFile& file() const { return file_; }

private:
    void claimName(const std::string& name)
    {
        const bool word = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
        });
        if (!word) {
            throw std::runtime_error(R"(a name is letters, digits, "-" and "_", not ")" + name +
                                     "\"");
        }
        if (!named_.insert(name).second) {
            throw std::runtime_error("\"" + name + "\" is named twice");
        }
    }

    DesktopRow row(const std::string& line)
    {
        const std::vector<std::string> c = columns(line);
        if (c.size() != 6) {
            throw std::runtime_error("a row has 6 columns, this one " + std::to_string(c.size()));
        }
        claimName(c[0]);
        if (c[2].empty()) {
            throw std::runtime_error("a row names its X server");
        }
        DesktopRow row{c[0], words(c[1]), c[2], runsOn(c[0], c[2]), c[3], readySignal(c[4]), {}};
        for (const std::string& fact : words(c[5])) {
            const auto equals = fact.find('=');
            if (equals == std::string::npos || equals == 0) {
                throw std::runtime_error("a fact is NAME=VALUE, not \"" + fact + "\"");
            }
            if (!row.facts.emplace(fact.substr(0, equals), fact.substr(equals + 1)).second) {
                throw std::runtime_error("the fact " + fact.substr(0, equals) + " is set twice");
            }
        }
        return row;
    }

    // The row above whose server a row of this X server column runs on, or
    // empty for a command of its own. A row runs on a row with a server of
    // its own, and is never named as a server by a row above it.
    std::string runsOn(const std::string& name, const std::string& server)
    {
        if (std::find(servers_.begin(), servers_.end(), name) != servers_.end()) {
            throw std::runtime_error("a row above names \"" + name +
                                     "\" as its X server: a row runs on a row above it");
        }
        servers_.push_back(server);
        const auto named = std::find_if(file_.rows.begin(), file_.rows.end(),
                                        [&](const DesktopRow& row) { return row.name == server; });
        if (named == file_.rows.end()) {
            return "";
        }
        if (!named->runsOn.empty()) {
            throw std::runtime_error("the row " + server + " runs on the server of " +
                                     named->runsOn +
                                     ": a row runs on a row with a server of its own");
        }
        return server;
    }

    DesktopSet set(const std::string& line)
    {
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            throw std::runtime_error("a line is a row, with \"|\", or a set, NAME = ROW...");
        }
        DesktopSet set{trimmed(line.substr(0, equals)), words(line.substr(equals + 1))};
        claimName(set.name);
        if (set.rows.empty()) {
            throw std::runtime_error("the set " + set.name + " names no row");
        }
        for (const std::string& member : set.rows) {
            const bool isRow =
                std::any_of(file_.rows.begin(), file_.rows.end(),
                            [&](const DesktopRow& row) { return row.name == member; });
            if (!isRow) {
                throw std::runtime_error("the set " + set.name + " names \"" + member +
                                         "\", which is no row above it");
            }
        }
        return set;
    }

    DesktopFile file_;
    std::set<std::string> named_;
    std::vector<std::string> servers_;  // every row's X server column so far
};

}  // namespace

DesktopFile readDesktopFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    Reader reader;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        try {
            reader.readLine(line);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(path + ":" + std::to_string(number) + ": " + e.what());
        }
    }
    return reader.file();
}

std::vector<DesktopRow> readDesktopRows(const std::string& path)
{
    return readDesktopFile(path).rows;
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

// Every reader of tests/desktops.conf reads the same rows from the same text:
// the harness's, and tests/desktops.awk, which scripts/setup.sh and CMake
// (cmake/desktop-rows.cmake) read the file with before anything is built.
// Each reader runs for real on the project's file and on a file of the
// grammar's edges, and each refuses the same malformed lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "desktop_rows.h"
#include "process.h"

namespace {

std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

const char* readyWord(Ready ready)
{
    switch (ready) {
        case Ready::server:
            return "server";
        case Ready::manages:
            return "manages";
        case Ready::ewmh:
            return "ewmh";
    }
    return "?";
}

// The harness's reading, a line for each row and set as the awk prints it;
// the facts in the order of their names.
std::vector<std::string> harnessReading(const std::string& path)
{
    const DesktopFile file = readDesktopFile(path);
    std::vector<std::string> lines;
    for (const DesktopRow& row : file.rows) {
        std::vector<std::string> facts;
        for (const auto& [name, value] : row.facts) {
            facts.push_back(name);
            facts.back() += "=" + value;
        }
        lines.push_back("row|" + row.name + "|" + joined(row.packages) + "|" + row.server + "|" +
                        row.runsOn + "|" + row.windowManager + "|" + readyWord(row.ready) + "|" +
                        joined(facts));
    }
    std::transform(
        file.sets.begin(), file.sets.end(), std::back_inserter(lines),
        [](const DesktopSet& set) { return "set|" + set.name + "|" + joined(set.rows); });
    return lines;
}

// What CMake keeps of a reading: each row's name and the row it runs on, and
// the sets.
std::vector<std::string> cmakesPart(const std::vector<std::string>& reading)
{
    std::vector<std::string> kept;
    for (const std::string& line : reading) {
        if (line.starts_with("set|")) {
            kept.push_back(line);
            continue;
        }
        const auto nameEnd = line.find('|', 4);
        const auto serverStart = line.find('|', nameEnd + 1) + 1;
        const auto runsOnStart = line.find('|', serverStart) + 1;
        kept.push_back(line.substr(0, nameEnd + 1) +
                       line.substr(runsOnStart, line.find('|', runsOnStart) - runsOnStart));
    }
    return kept;
}

// A row's facts in the order of their names, as the harness keeps them.
std::string factsInOrder(const std::string& line)
{
    if (!line.starts_with("row|")) {
        return line;
    }
    const auto factsStart = line.rfind('|') + 1;
    std::istringstream in(line.substr(factsStart));
    std::vector<std::string> facts;
    for (std::string fact; in >> fact;) {
        facts.push_back(fact);
    }
    std::sort(facts.begin(), facts.end());
    return line.substr(0, factsStart) + joined(facts);
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

struct Said {
    int status = 0;
    std::string output;  // standard output and errors
};

class DesktopRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tumblecube-desktop-rows.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }

    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A file of this text, in the test's own folder.
    std::string fileOf(const std::string& text) const
    {
        std::string path = (dir_ / "desktops.conf").string();
        std::ofstream(path) << text;
        return path;
    }

    Said run(const std::string& path, const std::vector<std::string>& arguments) const
    {
        Program program{path, arguments, ""};
        program.logFile = (dir_ / "said").string();
        Process process(program, "");
        const int status = process.waitForExit(Seconds(60));
        std::ostringstream text;
        text << std::ifstream(program.logFile).rdbuf();
        return {status, text.str()};
    }

    Said awk(const std::string& file) const { return run(AWK, {"-f", DESKTOPS_AWK, file}); }

    Said cmake(const std::string& file) const
    {
        return run(CMAKE_COMMAND, {"-DDESKTOPS=" + file, "-P", DESKTOP_ROWS_CMAKE});
    }

private:
    std::filesystem::path dir_;
};

// The edges of the grammar, in tests/desktop_rows/edges.conf, as it reads them.
const std::vector<std::string> edgesRead = {
    "row|indented|p1|Xvfb||wm one|ewmh|",
    "row|tabbed|p1 p2|Xvfb|||manages|a=1 b=2",
    "row|commented||Xvfb||echo a#b|server|c=1",
    "row|empty-facts|p1|Xvfb|||server|",
    "row|inner-tab||Xvfb||printf \"%s\\n\"\tx|server|",
    "row|on-indented||indented|indented||server|",
    "row|one-word||nowhere|||server|",
    "set|pair|indented tabbed",
    "set|all|indented tabbed commented empty-facts inner-tab on-indented one-word",
};

TEST_F(DesktopRows, TheHarnessReadsTheEdgesOfTheGrammarAsItSays)
{
    EXPECT_EQ(harnessReading(EDGES_FILE), edgesRead);
}

TEST_F(DesktopRows, EveryReaderReadsTheSameRows)
{
    for (const char* file : {EDGES_FILE, DESKTOPS_FILE}) {
        SCOPED_TRACE(file);
        const std::vector<std::string> harness = harnessReading(file);
        const Said awkSaid = awk(file);
        ASSERT_EQ(awkSaid.status, 0) << awkSaid.output;
        std::vector<std::string> awkRead = linesOf(awkSaid.output);
        std::transform(awkRead.begin(), awkRead.end(), awkRead.begin(), factsInOrder);
        EXPECT_EQ(awkRead, harness);
        const Said cmakeSaid = cmake(file);
        ASSERT_EQ(cmakeSaid.status, 0) << cmakeSaid.output;
        EXPECT_EQ(linesOf(cmakeSaid.output), cmakesPart(harness));
    }
}

TEST_F(DesktopRows, EveryReaderRefusesWhatTheGrammarDoesNot)
{
    // Each file's last line is at fault; the lines before it are sound.
    const std::vector<std::string> malformed = {
        "a | | Xvfb | | |\na | | Xvfb | | |\n",              // a name twice
        "a | | Xvfb | | | x=1 |\n",                          // a seventh column
        "a | | Xvfb | |\n",                                  // a fifth column only
        "a b | | Xvfb | | |\n",                              // a name of two words
        "a | | | | |\n",                                     // no X server
        "a | | Xvfb | | ready |\n",                          // no such ready signal
        "a | | Xvfb | | | tiled\n",                          // a fact with no value
        "a | | Xvfb | | | x=1 x=2\n",                        // a fact twice
        "a | | Xvfb | | |\nb = a c\n",                       // a set of a row that is not there
        "s =\n",                                             // a set of nothing
        "a | | Xvfb | | |\nopenbox Xvfb openbox ewmh\n",     // neither row nor set
        "a | | Xvfb | | |\nb | | a | | |\nc | | b | | |\n",  // on a row on another's
        "a | | b | | |\nb | | Xvfb | | |\n",                 // named as a server above it
    };
    for (const std::string& text : malformed) {
        SCOPED_TRACE(text);
        const std::string file = fileOf(text);
        const std::string where =
            file + ":" + std::to_string(std::count(text.begin(), text.end(), '\n')) + ": ";
        try {
            readDesktopFile(file);
            ADD_FAILURE() << "the harness read it";
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(where)) << e.what();
        }
        const Said awkSaid = awk(file);
        EXPECT_NE(awkSaid.status, 0) << awkSaid.output;
        EXPECT_TRUE(awkSaid.output.starts_with(where)) << awkSaid.output;
        const Said cmakeSaid = cmake(file);
        EXPECT_NE(cmakeSaid.status, 0) << cmakeSaid.output;
        // CMake wraps a long message at its blanks.
        const std::string line = where.substr(0, where.size() - 1);
        EXPECT_NE(cmakeSaid.output.find(line), std::string::npos) << cmakeSaid.output;
    }
}

}  // namespace

# Reads tests/desktops.conf by the grammar its header states, for the readers
# that run before anything is built: scripts/setup.sh and CMake. Prints each
# row as "row|NAME|PACKAGES|SERVER|RUNS ON|WINDOW MANAGER|READY|FACTS" and
# each set as "set|NAME|ROWS", columns trimmed, words parted by one space, an
# empty ready column as the "server" it means, and RUNS ON the row above
# whose server the row runs on, where its X server column names one, else
# empty; a malformed line stops it with "FILE:LINE: why" and status 1. The harness's
# reader (harness/desktop_rows.cpp) reads the same rows;
# tests/desktop_rows_test.cpp holds the two to each other.
#   awk -f desktops.awk FILE

function fail(why) {
    printf "%s:%d: %s\n", FILENAME, FNR, why > "/dev/stderr"
    failed = 1
    exit 1
}

function trimmed(text) {
    sub(/^[ \t]+/, "", text)
    sub(/[ \t]+$/, "", text)
    return text
}

function words(text,    n, i, part, joined) {
    n = split(text, part, /[ \t]+/)
    joined = ""
    for (i = 1; i <= n; i++) {
        if (part[i] != "") {
            joined = joined == "" ? part[i] : joined " " part[i]
        }
    }
    return joined
}

function checkName(name) {
    if (name !~ /^[A-Za-z0-9_-]+$/) {
        fail("a name is letters, digits, \"-\" and \"_\", not \"" name "\"")
    }
    if (name in named) {
        fail("\"" name "\" is named twice")
    }
    named[name] = 1
}

# The row above whose server a row runs on, or "" for a command of its own.
function runsOn(name, server) {
    if (name in servers) {
        fail("a row above names \"" name "\" as its X server: a row runs on a row above it")
    }
    servers[server] = 1
    if (!(server in rows)) {
        return ""
    }
    if (on[server] != "") {
        fail("the row " server " runs on the server of " on[server] ": a row runs on a row with a server of its own")
    }
    return server
}

function readRow(line,    c, n, i, fact, facts, set) {
    n = split(line, c, "|")
    if (n != 6) {
        fail("a row has 6 columns, this one " n)
    }
    for (i = 1; i <= n; i++) {
        c[i] = trimmed(c[i])
    }
    checkName(c[1])
    if (c[3] == "") {
        fail("a row names its X server")
    }
    on[c[1]] = runsOn(c[1], c[3])
    rows[c[1]] = 1
    if (c[5] !~ /^(|server|manages|ewmh)$/) {
        fail("no ready signal \"" c[5] "\" (server, manages or ewmh)")
    }
    facts = words(c[6])
    n = split(facts, fact, " ")
    for (i = 1; i <= n; i++) {
        if (fact[i] !~ /^[^=]+=/) {
            fail("a fact is NAME=VALUE, not \"" fact[i] "\"")
        }
        sub(/=.*/, "", fact[i])
        if (fact[i] in set) {
            fail("the fact " fact[i] " is set twice")
        }
        set[fact[i]] = 1
    }
    print "row|" c[1] "|" words(c[2]) "|" c[3] "|" on[c[1]] "|" c[4] "|" (c[5] == "" ? "server" : c[5]) "|" facts
}

function readSet(line,    equals, name, members, n, i, member) {
    equals = index(line, "=")
    if (equals == 0) {
        fail("a line is a row, with \"|\", or a set, NAME = ROW...")
    }
    name = trimmed(substr(line, 1, equals - 1))
    checkName(name)
    members = words(substr(line, equals + 1))
    if (members == "") {
        fail("the set " name " names no row")
    }
    n = split(members, member, " ")
    for (i = 1; i <= n; i++) {
        if (!(member[i] in rows)) {
            fail("the set " name " names \"" member[i] "\", which is no row above it")
        }
    }
    print "set|" name "|" members
}

{
    line = $0
    sub(/(^|[ \t])#.*$/, "", line)
    if (trimmed(line) == "") {
        next
    }
    if (index(line, "|") > 0) {
        readRow(line)
    } else {
        readSet(line)
    }
}

END {
    if (failed) {
        exit 1
    }
}

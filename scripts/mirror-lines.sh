#!/usr/bin/env bash
# The archives of other Debian releases at the mirrors this machine's apt is
# configured with: its own release's lines, with their -updates and -security
# suites, renamed for each release named, a line "URI SUITE COMPONENT" each.
# scripts/fresh-machine.sh builds its roots from them, and
# scripts/windows-freeglut.sh fetches freeglut's source from them.
#   mirror-lines.sh RELEASE...
set -euo pipefail
own=$(. /etc/os-release && echo "$VERSION_CODENAME")
# A release is known by its code name, which testing's sources do not use
# as their suite's name.
apt-get indextargets --format '$(REPO_URI) $(CODENAME) $(COMPONENT)' 'Created-By: Packages' |
    awk -v own="$own" -v releases="$*" '{
        split($2, name, "-")
        if (name[1] != own || (name[2] != "" && name[2] != "updates" && name[2] != "security")) next
        for (i = split(releases, release, " "); i > 0; i--)
            print $1 " " release[i] (name[2] != "" ? "-" name[2] : "") " " $3
    }' | sort -u

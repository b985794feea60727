#!/usr/bin/env bash
# Builds the Debian package and checks its files, its dependencies (read off
# the binary by dpkg-shlibdeps) and what lintian says of it.
#   check-deb.sh BUILD_DIR
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log") || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/tumblecube_*.deb)
status=0

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/tumblecube ./usr/share/applications/tumblecube.desktop \
    ./usr/share/metainfo/tumblecube.metainfo.xml \
    ./usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128}/apps/tumblecube.png \
    ./usr/share/icons/hicolor/scalable/apps/tumblecube.svg \
    ./usr/share/man/man1/tumblecube.1.gz ./usr/share/doc/tumblecube/copyright \
    ./usr/share/doc/tumblecube/changelog.gz; do
    grep -qx "$file" <<<"$files" || { echo "the package lacks $file"; status=1; }
done
unexpected=$(grep -v -E '^\./usr/(bin|share/(applications|icons|man|doc|metainfo))(/|$)|^\./usr/(share/)?$' <<<"$files" || true)
[ -z "$unexpected" ] || { echo "the package holds unexpected files:"; echo "$unexpected"; status=1; }

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libglut3 libglu1 libc6; do
    grep -q "$library" <<<"$depends" || { echo "Depends does not name $library"; status=1; }
done
[ "$(dpkg-deb -f "$deb" Package)" = tumblecube ] || { echo "wrong package name"; status=1; }

# lintian's exit status is non-zero when it finds an error. It leaves
# temporary files behind, so they go in the folder removed on exit.
if ! report=$(TMPDIR=$out lintian --fail-on error "$deb" 2>&1); then
    echo "lintian reports errors:"
    status=1
fi
grep -v '^running with root' <<<"$report" || true

[ $status -eq 0 ] && echo "package: $(basename "$deb") is sound"
exit $status

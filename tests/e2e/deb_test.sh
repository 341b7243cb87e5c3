#!/bin/sh
# The Debian package CPack builds: the files of the installation under /usr,
# and dependencies that are runtime packages only: each library the
# executable links comes from a package it depends on, the Qt platform
# plugins are among them, and no development package is. Where lintian is
# installed, it finds nothing at its default level (errors and warnings),
# and the binary of a hardened build (not the sanitizer one) has Debian's
# hardening flags.
#
#   deb_test.sh BUILD_DIR OUTPUT_DIR [hardened|plain]
#
# Exit 77 (skipped) without dpkg-deb or readelf.
set -u
build=$1
out=$2
hardening=${3:-hardened}

for tool in dpkg-deb dpkg readelf cpack; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done
fail() {
    echo "FAIL: $*"
    exit 1
}

rm -rf "$out"
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$out/cpack.log")"
set -- "$out"/orvanex_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "no single orvanex_*.deb in $out: $*"
deb=$1
echo "Package: $deb"
dpkg-deb -f "$deb" | tee "$out/control"

[ "$(dpkg-deb -f "$deb" Package)" = orvanex ] || fail "the package is not named orvanex"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] ||
    fail "the package is not for $(dpkg --print-architecture)"

dpkg-deb -c "$deb" >"$out/listing"
awk '{print $NF}' "$out/listing" | grep -v '/$' | sort >"$out/files"
cat >"$out/expected" <<'LIST'
./usr/bin/orvanex
./usr/share/applications/orvanex.desktop
./usr/share/doc/orvanex/README.md
./usr/share/doc/orvanex/changelog.gz
./usr/share/doc/orvanex/copyright
./usr/share/doc/orvanex/docs/file-formats.md
./usr/share/doc/orvanex/docs/orx_reader.py
./usr/share/doc/orvanex/simulator/README.md
./usr/share/doc/orvanex/simulator/examples/calibration-load.conf
./usr/share/doc/orvanex/simulator/examples/follow-up-reaction.conf
./usr/share/doc/orvanex/simulator/examples/mains-hum.conf
./usr/share/doc/orvanex/simulator/examples/quasi-reversible.conf
./usr/share/doc/orvanex/simulator/examples/randles-dummy.conf
./usr/share/doc/orvanex/simulator/examples/resistor-dummy.conf
./usr/share/doc/orvanex/simulator/examples/reversible-1mM.conf
./usr/share/doc/orvanex/simulator/examples/two-couples.conf
./usr/share/icons/hicolor/128x128/apps/orvanex.png
./usr/share/icons/hicolor/16x16/apps/orvanex.png
./usr/share/icons/hicolor/22x22/apps/orvanex.png
./usr/share/icons/hicolor/24x24/apps/orvanex.png
./usr/share/icons/hicolor/256x256/apps/orvanex.png
./usr/share/icons/hicolor/32x32/apps/orvanex.png
./usr/share/icons/hicolor/48x48/apps/orvanex.png
./usr/share/icons/hicolor/64x64/apps/orvanex.png
./usr/share/icons/hicolor/scalable/apps/orvanex.svg
./usr/share/man/man1/orvanex.1.gz
./usr/share/mime/packages/orvanex.xml
LIST
diff -u "$out/expected" "$out/files" || fail "the package's files differ from the list above"
grep -q '^-rwxr-xr-x root/root .* \./usr/bin/orvanex$' "$out/listing" ||
    fail "usr/bin/orvanex is not an executable owned by root"

# The package names, without versions and alternatives.
dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g' | sed '/^$/d' |
    sort -u >"$out/depends"
grep -qx qt6-qpa-plugins "$out/depends" || fail "qt6-qpa-plugins is not a dependency"
grep -E -- '-dev$|^cmake$|^g\+\+|^libgtest|^libbenchmark' "$out/depends" &&
    fail "a build or test package is a dependency"

# Each library the executable links directly, and the package it is from.
dpkg-deb -x "$deb" "$out/root"
exe=$out/root/usr/bin/orvanex
readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' >"$out/needed"
[ -s "$out/needed" ] || fail "readelf shows no library of the executable"
while IFS= read -r lib; do
    # "lib => path (address)", or "path (address)" for the dynamic loader.
    path=$(ldd "$exe" | awk -v l="$lib" '$1 == l {print $3} $1 ~ ("/" l "$") {print $1}')
    [ -n "$path" ] || fail "$lib is not found on this machine"
    pkg=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(readlink -f "$path")" 2>/dev/null)
    pkg=$(echo "$pkg" | head -n1 | cut -d: -f1)
    [ -n "$pkg" ] || fail "no package holds $path"
    grep -qx "$pkg" "$out/depends" || fail "$lib comes from $pkg, which is not a dependency"
    echo "$lib: $pkg"
done <"$out/needed"

# The changelog's latest entry is this version.
logged=$(gzip -dc "$out/root/usr/share/doc/orvanex/changelog.gz" | sed -n '1s/^orvanex (\([^)]*\)).*/\1/p')
[ "$logged" = "$(dpkg-deb -f "$deb" Version)" ] ||
    fail "the changelog's latest entry is \"$logged\", the package $(dpkg-deb -f "$deb" Version)"

if command -v lintian >/dev/null 2>&1; then
    # Info tags too, to see the hardening ones; only errors and warnings fail.
    lintian --display-info "$deb" >"$out/lintian.txt" 2>"$out/lintian.err"
    echo "lintian:"
    cat "$out/lintian.txt"
    grep -E '^[EW]: ' "$out/lintian.txt" && fail "lintian finds errors or warnings"
    if [ "$hardening" = hardened ]; then
        grep -E 'hardening-no' "$out/lintian.txt" && fail "the binary lacks hardening flags"
    fi
    grep -qv 'root privileges' "$out/lintian.err" && fail "lintian failed: $(cat "$out/lintian.err")"
    echo "lintian: clean"
else
    echo "lintian is not installed: the package is not checked with it"
fi
echo "ok"

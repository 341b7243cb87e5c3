#!/bin/sh
# A clean installation into an empty prefix: exactly the files a desktop
# needs, each of them usable (the .desktop entry validates, the data-file
# type reaches the MIME database, the icons are PNGs of their size, the
# manual page has every subcommand's help and no roff warning, the installed
# program answers --help).
#
#   install_test.sh BUILD_DIR OUTPUT_DIR
#
# Exit 77 (skipped) without desktop-file-validate, update-mime-database,
# ImageMagick's identify or man.
set -u
build=$1
out=$2

for tool in desktop-file-validate update-mime-database identify man; do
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
prefix=$out/prefix
cmake --install "$build" --prefix "$prefix" >"$out/install.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$out/install.log")"

(cd "$prefix" && find . ! -type d | sort) >"$out/files"
echo "Installed:"
cat "$out/files"
cat >"$out/expected" <<'LIST'
./bin/orvanex
./share/applications/orvanex.desktop
./share/doc/orvanex/README.md
./share/icons/hicolor/128x128/apps/orvanex.png
./share/icons/hicolor/16x16/apps/orvanex.png
./share/icons/hicolor/22x22/apps/orvanex.png
./share/icons/hicolor/24x24/apps/orvanex.png
./share/icons/hicolor/256x256/apps/orvanex.png
./share/icons/hicolor/32x32/apps/orvanex.png
./share/icons/hicolor/48x48/apps/orvanex.png
./share/icons/hicolor/64x64/apps/orvanex.png
./share/icons/hicolor/scalable/apps/orvanex.svg
./share/man/man1/orvanex.1.gz
./share/mime/packages/orvanex.xml
LIST
diff -u "$out/expected" "$out/files" || fail "the installed files differ from the list above"

desktop=$prefix/share/applications/orvanex.desktop
desktop-file-validate "$desktop" >"$out/validate.log" 2>&1 ||
    fail "desktop-file-validate: $(cat "$out/validate.log")"
[ -s "$out/validate.log" ] && fail "desktop-file-validate hints: $(cat "$out/validate.log")"
grep -qx 'Exec=orvanex %f' "$desktop" || fail "the entry does not start orvanex with the file"
grep -qx 'Icon=orvanex' "$desktop" || fail "the entry names another icon"
type=$(sed -n 's/^MimeType=\(.*\);$/\1/p' "$desktop")
[ -n "$type" ] || fail "the entry names no MIME type"

# The package file, compiled the way the desktop compiles it: *.orx is the
# entry's type.
update-mime-database "$prefix/share/mime" >"$out/mime.log" 2>&1 ||
    fail "update-mime-database: $(cat "$out/mime.log")"
grep -q "^[0-9]*:$type:\*\.orx$" "$prefix/share/mime/globs2" ||
    fail "*.orx is not $type in the MIME database: $(cat "$prefix/share/mime/globs2")"

for png in "$prefix"/share/icons/hicolor/*x*/apps/orvanex.png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    got=$(identify -format '%m %wx%h' "$png" 2>&1)
    [ "$got" = "PNG $size" ] || fail "$png is \"$got\", not a PNG of $size"
    # Drawn, not blank: the icon's frame colour is in every size.
    colours=$(identify -format '%k' "$png")
    [ "$colours" -gt 4 ] || fail "$png has only $colours colours"
done

# The manual page: no warning from the formatter, the overview and each
# subcommand's own help text in it.
page=$prefix/share/man/man1/orvanex.1.gz
MANWIDTH=200 man --warnings -l "$page" >"$out/man.txt" 2>"$out/man.log" ||
    fail "man cannot show the page: $(cat "$out/man.log")"
[ -s "$out/man.log" ] && fail "the formatter warns: $(cat "$out/man.log")"
exe=$prefix/bin/orvanex
"$exe" --help >"$out/help.txt" 2>&1 || fail "the installed program fails --help"
for sub in calibrate export info run; do
    grep -q "^ *ORVANEX $(echo $sub | tr a-z A-Z)\$" "$out/man.txt" || fail "no section for $sub"
    # Every line of the subcommand's help is on the page, as it is written.
    "$exe" $sub --help | sed 's/^ *//; /^$/d' >"$out/$sub.help"
    sed 's/^ *//' "$out/man.txt" >"$out/man.flat"
    while IFS= read -r line; do
        grep -qF -- "$line" "$out/man.flat" || fail "$sub --help line missing from the page: $line"
    done <"$out/$sub.help"
done
echo "ok"

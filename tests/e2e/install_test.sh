#!/bin/sh
# A clean installation into an empty prefix: exactly the files a desktop
# needs, each of them usable (the .desktop entry validates, the data-file
# type reaches the MIME database, the icons are PNGs of their size, the
# manual page fits 80 columns with every subcommand's help and no roff
# warning, the installed program answers --help, the documents' links and
# examples are there).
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
./share/doc/orvanex/changelog.gz
./share/doc/orvanex/copyright
./share/doc/orvanex/docs/file-formats.md
./share/doc/orvanex/docs/orx_reader.py
./share/doc/orvanex/simulator/README.md
./share/doc/orvanex/simulator/examples/calibration-load.conf
./share/doc/orvanex/simulator/examples/follow-up-reaction.conf
./share/doc/orvanex/simulator/examples/mains-hum.conf
./share/doc/orvanex/simulator/examples/quasi-reversible.conf
./share/doc/orvanex/simulator/examples/randles-dummy.conf
./share/doc/orvanex/simulator/examples/resistor-dummy.conf
./share/doc/orvanex/simulator/examples/reversible-1mM.conf
./share/doc/orvanex/simulator/examples/two-couples.conf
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

# The manual page on a terminal of 80 columns: no warning from the
# formatter, no line wider, the sections a manual page has, and the overview
# and each subcommand's own help text in it, word for word.
page=$prefix/share/man/man1/orvanex.1.gz
MANWIDTH=80 man --warnings -l "$page" >"$out/man.txt" 2>"$out/man.log" ||
    fail "man cannot show the page: $(cat "$out/man.log")"
[ -s "$out/man.log" ] && fail "the formatter warns: $(cat "$out/man.log")"
wide=$(awk 'length($0) > 80' "$out/man.txt")
[ -z "$wide" ] || fail "lines wider than 80 columns: $wide"
for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT FILES; do
    grep -qx "$section" "$out/man.txt" || fail "no section $section"
done
for word in orvanex.ini kvel.cal window.conf orvanex/ orvanex-instrument/ ORVANEX_SIMULATOR \
    ORVANEX_DRIVER XDG_STATE_HOME XDG_CONFIG_HOME XDG_RUNTIME_DIR; do
    grep -qF -- "$word" "$out/man.txt" || fail "the page does not name $word"
done
exe=$prefix/bin/orvanex
"$exe" --help >"$out/help.txt" 2>&1 || fail "the installed program fails --help"
tr -s ' \n' '  ' <"$out/man.txt" >"$out/man.flat"
for sub in calibrate export info print plot recover run; do
    grep -q "^ *ORVANEX $(echo $sub | tr a-z A-Z)\$" "$out/man.txt" || fail "no section for $sub"
    # Every line of the subcommand's help is on the page, its words in order.
    "$exe" $sub --help | sed 's/^usage://; s/^ *//; s/  */ /g; /^$/d' >"$out/$sub.help"
    while IFS= read -r line; do
        grep -qF -- "$line" "$out/man.flat" || fail "$sub --help line missing from the page: $line"
    done <"$out/$sub.help"
    # Its exit statuses under EXIT STATUS.
    sed -n '/^EXIT STATUS$/,/^ENVIRONMENT$/p' "$out/man.txt" | grep -q "^ *orvanex $sub\$" ||
        fail "EXIT STATUS does not list orvanex $sub"
done

# The documents a script writer reads: each link leads to a file of the
# installation, each example configuration named is there, and the format's
# reader reads a file that the installed program measured on an installed
# example, both started as the documents show from the documentation folder.
doc=$prefix/share/doc/orvanex
for md in $(cd "$doc" && find . -name '*.md'); do
    dir=$(dirname "$md")
    for link in $(grep -o '\]([A-Za-z0-9_./#-]*)' "$doc/$md" | sed 's/^](//; s/)$//; s/#.*//' | grep -v '^[a-z]*:'); do
        [ -z "$link" ] || [ -e "$doc/$dir/$link" ] || fail "$md links to $link, which is not installed"
    done
    for example in $(grep -o 'simulator/examples/[A-Za-z0-9_.-]*\.conf' "$doc/$md"); do
        [ -f "$doc/$example" ] || fail "$md names $example, which is not installed"
    done
done
if command -v python3 >/dev/null 2>&1; then
    mkdir -p "$out/home/run"
    chmod 700 "$out/home/run"
    (
        unset ORVANEX_INSTRUMENT ORVANEX_SCPI_DIALECTS
        cd "$doc" &&
            HOME=$out/home XDG_STATE_HOME=$out/home/state XDG_CONFIG_HOME=$out/home/config \
                XDG_RUNTIME_DIR=$out/home/run QT_QPA_PLATFORM=offscreen \
                ORVANEX_SIMULATOR=simulator/examples/resistor-dummy.conf \
                "$exe" run --program "LEVEL(100,0.2);" --period 10 --out "$out/example.orx" &&
            python3 docs/orx_reader.py data "$out/example.orx" >"$out/example.json"
    ) >"$out/example.log" 2>&1 || fail "the installed example and reader: $(cat "$out/example.log")"
    grep -q '"Period"' "$out/example.json" || fail "the reader's output: $(head -c 300 "$out/example.json")"
fi
echo "ok"

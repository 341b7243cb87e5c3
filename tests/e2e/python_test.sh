#!/bin/sh
# The Python package of python/ against this build's executable.
#
#   python_test.sh pytest  PYTHON ORVANEX SOURCE_DIR WORK_DIR   its pytest tests
#   python_test.sh install PYTHON ORVANEX SOURCE_DIR WORK_DIR   the README's set-up:
#       a virtual environment, pip install of the package, the one-line check
#   python_test.sh deb PYTHON ORVANEX SOURCE_DIR WORK_DIR       the package
#       python3-orvanex: its files and fields, lintian where installed, and
#       the one-line check with its files unpacked
#
# Exit 77 (skipped) without numpy, pytest (for pytest), venv (for install)
# or dpkg-deb (for deb).
set -u
mode=$1
python=$2
orvanex=$3
source=$4
work=$5
fail() {
    echo "FAIL: $*"
    exit 1
}
need() {
    "$python" -c "import $1" 2>/dev/null || {
        echo "skipped: $python has no $1 (scripts/deps.sh --test installs it)"
        exit 77
    }
}
need numpy
rm -rf "$work"
mkdir -p "$work"
# Nothing is written into the source tree: no byte code, no pytest cache.
export PYTHONDONTWRITEBYTECODE=1
export ORVANEX_EXECUTABLE="$orvanex"
case $mode in
pytest)
    need pytest
    exec "$python" -m pytest -q -p no:cacheprovider --basetemp="$work/tmp" "$source/python/tests"
    ;;
install)
    need venv
    need ensurepip
    # pip builds in the folder it is given: a copy keeps the source tree clean.
    cp -R "$source/python" "$work/package"
    rm -rf "$work/package/build" "$work/package"/*.egg-info
    "$python" -m venv --system-site-packages "$work/venv" || fail "no virtual environment"
    "$work/venv/bin/pip" install -q --no-index --no-build-isolation "$work/package" \
        >"$work/pip.log" 2>&1 || fail "pip install: $(cat "$work/pip.log")"
    for name in runtime state config data cache home; do
        mkdir -m 700 "$work/$name"
    done
    printf 'clock = virtual\nseed = 1\n' >"$work/virtual.conf"
    cd "$work/home" || exit 1
    got=$(env -u PYTHONPATH -u ORVANEX_INSTRUMENT -u ORVANEX_SCPI_DIALECTS XDG_RUNTIME_DIR="$work/runtime" XDG_STATE_HOME="$work/state" \
        XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
        HOME="$work/home" ORVANEX_SIMULATOR="$work/virtual.conf" "$work/venv/bin/python3" -c \
        "import orvanex; m = orvanex.run(program='LEVEL(100,2);', period=10); print(len(m.t))" \
        2>"$work/check.err")
    [ "$got" = 200 ] || fail "the check printed \"$got\": $(cat "$work/check.err")"
    where=$("$work/venv/bin/python3" -c "import orvanex.orx_reader as r; print(r.__file__)")
    case $where in
    "$work/venv/"*) ;;
    *) fail "the package was imported from $where, not the environment" ;;
    esac
    cmp "$where" "$source/docs/orx_reader.py" || fail "the installed reader is not docs/orx_reader.py"
    echo "pip install ./python: the check printed 200"
    ;;
deb)
    command -v dpkg-deb >/dev/null 2>&1 || {
        echo "skipped: dpkg-deb is not installed"
        exit 77
    }
    deb=$(sh "$source/packaging/python/build-deb.sh" "$work") || fail "build-deb.sh failed"
    version=$(dpkg-deb -f "$deb" Version)
    [ "$(basename "$deb")" = "python3-orvanex_${version}_all.deb" ] || fail "the package is $deb"
    project=$(sed -n 's/^project(orvanex VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt")
    [ "$version" = "$project" ] ||
        fail "python/pyproject.toml has the version $version, CMakeLists.txt $project"
    dpkg-deb -f "$deb" Depends | grep -q "orvanex (>= $version)" ||
        fail "python3-orvanex does not depend on orvanex $version"
    dpkg-deb -c "$deb" | awk '{print $NF}' | grep -v '/$' | sort >"$work/files"
    cat >"$work/expected" <<'LIST'
./usr/lib/python3/dist-packages/orvanex/__init__.py
./usr/lib/python3/dist-packages/orvanex/_measurement.py
./usr/lib/python3/dist-packages/orvanex/_program.py
./usr/lib/python3/dist-packages/orvanex/orx_reader.py
./usr/lib/python3/dist-packages/orvanex/py.typed
./usr/share/doc/python3-orvanex/changelog.gz
./usr/share/doc/python3-orvanex/copyright
LIST
    diff -u "$work/expected" "$work/files" || fail "the package's files differ from the list above"
    logged=$(dpkg-deb --fsys-tarfile "$deb" |
        tar -xOf - ./usr/share/doc/python3-orvanex/changelog.gz | gzip -dc |
        sed -n '1s/^python3-orvanex (\([^)]*\)).*/\1/p')
    [ "$logged" = "$version" ] || fail "the changelog's latest entry is \"$logged\""
    if command -v lintian >/dev/null 2>&1; then
        lintian "$deb" >"$work/lintian.txt" 2>"$work/lintian.err"
        grep -E '^[EW]: ' "$work/lintian.txt" && fail "lintian finds errors or warnings"
        echo "lintian: clean"
    fi
    dpkg-deb -x "$deb" "$work/root"
    for name in runtime state home; do
        mkdir -m 700 "$work/$name"
    done
    printf 'clock = virtual\nseed = 1\n' >"$work/virtual.conf"
    cd "$work/home" || exit 1
    got=$(env -u ORVANEX_INSTRUMENT -u ORVANEX_SCPI_DIALECTS \
        PYTHONPATH="$work/root/usr/lib/python3/dist-packages" XDG_RUNTIME_DIR="$work/runtime" \
        XDG_STATE_HOME="$work/state" HOME="$work/home" ORVANEX_SIMULATOR="$work/virtual.conf" \
        "$python" -c \
        "import orvanex; m = orvanex.run(program='LEVEL(100,2);', period=10); print(len(m.t))" \
        2>"$work/check.err")
    [ "$got" = 200 ] || fail "the check printed \"$got\": $(cat "$work/check.err")"
    echo "python3-orvanex: the check printed 200"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac

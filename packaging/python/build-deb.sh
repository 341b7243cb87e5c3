#!/bin/sh
# Builds the Debian package python3-orvanex: the Python package of python/
# for Debian's python3, beside the package orvanex of the executable, which
# it depends on. Needs dpkg-deb only.
#
#   build-deb.sh OUTPUT_DIR [MAINTAINER]
#
# writes OUTPUT_DIR/python3-orvanex_VERSION_all.deb, VERSION that of
# python/pyproject.toml.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
out=$1
maintainer=${2:-Orvanex developers <developers@orvanex.example>}
version=$(sed -n 's/^version = "\(.*\)"$/\1/p' "$source/python/pyproject.toml")
[ -n "$version" ] || { echo "build-deb.sh: no version in python/pyproject.toml" >&2; exit 1; }

mkdir -p "$out"
root=$(mktemp -d "${TMPDIR:-/tmp}/python3-orvanex.XXXXXX")
chmod 755 "$root"
trap 'rm -rf "$root"' EXIT
umask 022
modules=$root/usr/lib/python3/dist-packages/orvanex
doc=$root/usr/share/doc/python3-orvanex
mkdir -p "$modules" "$doc" "$root/DEBIAN"
for f in "$source"/python/orvanex/*.py "$source/python/orvanex/py.typed"; do
    install -m 644 "$f" "$modules/"
done
install -m 644 "$source/packaging/debian/copyright" "$doc/copyright"
gzip -9n <"$here/changelog" >"$doc/changelog.gz"
chmod 644 "$doc/changelog.gz"
size=$(du -sk "$root/usr" | cut -f1)
cat >"$root/DEBIAN/control" <<CONTROL
Package: python3-orvanex
Version: $version
Architecture: all
Maintainer: $maintainer
Installed-Size: $size
Depends: python3:any (>= 3.9), python3-numpy, orvanex (>= $version)
Suggests: python3-pandas, python3-matplotlib
Section: python
Priority: optional
Description: galvanostatic measurements of Orvanex from Python 3
 The module orvanex reads the measurement data files of Orvanex into numpy
 arrays (time, current and potential with the stored parameter record) and
 drives the orvanex executable: a run returns its measurement, a streamed
 run yields each point as it is measured and stops cleanly when closed, and
 the plans, analyses and journals of the command line come back as Python
 values.
CONTROL
# Byte code as Debian's Python packages compile and remove it.
cat >"$root/DEBIAN/postinst" <<'SCRIPT'
#!/bin/sh
set -e
if command -v py3compile >/dev/null 2>&1; then
    py3compile -p python3-orvanex
fi
SCRIPT
cat >"$root/DEBIAN/prerm" <<'SCRIPT'
#!/bin/sh
set -e
if command -v py3clean >/dev/null 2>&1; then
    py3clean -p python3-orvanex
else
    dpkg -L python3-orvanex | sed -n 's/\.py$/.pyc/p' | xargs -r rm -f
    find /usr/lib/python3/dist-packages/orvanex -type d -name __pycache__ -empty -delete
fi
SCRIPT
chmod 755 "$root/DEBIAN/postinst" "$root/DEBIAN/prerm"
(cd "$root" && find usr -type f | sort | xargs md5sum) >"$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/md5sums" "$root/DEBIAN/control"
deb=$out/python3-orvanex_${version}_all.deb
dpkg-deb --root-owner-group --build "$root" "$deb" >/dev/null
echo "$deb"

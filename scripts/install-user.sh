#!/usr/bin/env bash
# Installs a built tree for the user who runs it, without root:
#   - the Python package into Debian's /usr/bin/python3's user site-packages
#     (import vesperlanthorn from any folder, no PYTHONPATH);
#   - the Octave package into Octave's user package folder (pkg install
#     -local; then `pkg load vesperlanthorn`);
#   - the vesperlanthorn command into ~/.local/bin.
# `./scripts/run.sh install` builds the tree and calls this; the test suite
# calls it on its own build with a scratch HOME.
#   scripts/install-user.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: install-user.sh BUILD_DIR}" && pwd)
python=/usr/bin/python3
octave=$(command -v octave-cli || true)

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# Python: the package as `cmake --install` lays it out, moved into the user
# site of the interpreter it was built for.
site=$("$python" -c 'import site; print(site.getusersitepackages())')
[ "$("$python" -c 'import site; print(site.ENABLE_USER_SITE)')" = True ] ||
    { echo "error: $python has its user site-packages switched off" >&2; exit 1; }
cmake --install "$build" --prefix "$stage" --component python >/dev/null
package=$(find "$stage" -type d -name vesperlanthorn -path '*-packages/vesperlanthorn' | head -n 1)
[ -n "$package" ] || { echo "error: $build has no Python package to install" >&2; exit 1; }
mkdir -p "$site"
rm -rf "$site/vesperlanthorn.new"
cp -R "$package" "$site/vesperlanthorn.new"
rm -rf "$site/vesperlanthorn"
mv "$site/vesperlanthorn.new" "$site/vesperlanthorn"
version=$(cd / && env -u PYTHONPATH "$python" -c 'import vesperlanthorn; print(vesperlanthorn.__version__)')
echo "Python: vesperlanthorn $version in $site (for $python)"

# The command, where Debian's ~/.profile puts ~/.local/bin on PATH.
bin="$HOME/.local/bin"
mkdir -p "$bin"
install -m 0755 "$build/command/vesperlanthorn" "$bin/vesperlanthorn.new"
mv "$bin/vesperlanthorn.new" "$bin/vesperlanthorn"
echo "Command: $bin/vesperlanthorn"

# Octave: pkg install -local of the package the build made (it compiles its
# two MEX files with mkoctfile, Octave's own way of installing a package).
tarball=$(find "$build/octave" -maxdepth 1 -name 'vesperlanthorn-*.tar.gz' | head -n 1)
if [ -z "$octave" ] || [ -z "$tarball" ]; then
    echo "Octave: not installed (${octave:+no package in $build/octave}${octave:-octave-cli not found: Debian package octave})"
    exit 0
fi
(cd "$stage" && "$octave" --quiet --no-window-system --norc \
    --eval "pkg ('install', '-local', '$tarball'); p = pkg ('list', 'vesperlanthorn'); printf ('%s\n', p{1}.dir);" \
    >"$stage/octave.log" 2>&1) || { cat "$stage/octave.log" >&2; echo "error: pkg install failed" >&2; exit 1; }
echo "Octave: vesperlanthorn in $(tail -n 1 "$stage/octave.log") (pkg load vesperlanthorn)"

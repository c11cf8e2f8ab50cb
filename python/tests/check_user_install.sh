#!/usr/bin/env bash
# The install for one user, as `./scripts/run.sh install` makes it: into a
# scratch HOME, no root, no PYTHONPATH. Debian's python3 imports the package
# from any folder, the command runs from ~/.local/bin, Octave loads the
# package from its user folder, a second install replaces the first, and
# another interpreter is told which one to use.
#   check_user_install.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -euo pipefail
source=$1 build=$2 work=$3
rm -rf "$work"
mkdir -p "$work/home"
export HOME="$work/home"
unset PYTHONPATH PYTHONHOME PYTHONNOUSERSITE
fail() { echo "FAIL: $*" >&2; exit 1; }

"$source/scripts/install-user.sh" "$build" >"$work/first.log"
"$source/scripts/install-user.sh" "$build" >"$work/install.log"  # over the first
cat "$work/install.log"

cd /
/usr/bin/python3 -c "
import vesperlanthorn as vl
assert vl.__file__.startswith('$HOME/.local/'), vl.__file__
assert list(vl.step(vl.default_scenario()[0]).out1) == [2.5e-05, 0.0, -1.5e-05]
" || fail "the installed package does not import with /usr/bin/python3"
"$HOME/.local/bin/vesperlanthorn" --version >/dev/null || fail "the installed command does not run"

# An interpreter that is not Debian's and lacks numpy (here Debian's own
# under another name, without its site folders): the error names the one.
ln -s /usr/bin/python3 "$work/python3"
site=$(/usr/bin/python3 -c 'import site; print(site.getusersitepackages())')
message=$(PYTHONPATH="$site" "$work/python3" -S -c "import vesperlanthorn" 2>&1) &&
    fail "imported without numpy"
grep -q "built for Debian's /usr/bin/python3, not $work/python3" <<<"$message" ||
    fail "the import error does not name the interpreter: $message"

if grep -q '^Octave: vesperlanthorn in ' "$work/install.log"; then
    octave-cli --quiet --no-window-system --norc --eval "
      pkg load vesperlanthorn;
      assert (strncmp (which ('vl_run'), '$HOME/', numel ('$HOME/')), which ('vl_run'));
      out = vl_run (vl_default_scenario ());
      assert (size (out), [400 9]);" || fail "Octave does not load the installed package"
else
    fail "the Octave package was not installed: $(tail -n 1 "$work/install.log")"
fi
echo "user install: Python, command and Octave package from $HOME"

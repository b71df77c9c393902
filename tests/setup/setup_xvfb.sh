#!/usr/bin/env bash
# The setup program in real windows under Xvfb, driven with xdotool as a user would: Yes to the
# question, a typed folder in the destination dialog, Enter for Install, then OK to the final message.
# Keeps a screenshot of the backdrop with the destination dialog in the output folder. Then the
# installed Uninst.exe, also in windows, removes the product again.
# Usage: setup_xvfb.sh <Install> <output folder>. Exits 77 (skipped) without xvfb-run or xdotool.
set -u
install=$1
out=$2

if [ -z "${PCK_IN_XVFB:-}" ]; then
  for tool in xvfb-run xdotool; do
    command -v $tool >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
  done
  command -v import >/dev/null || { echo "import is missing (scripts/deps installs imagemagick)"; exit 1; }
  exec xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1024x768x24" env PCK_IN_XVFB=1 bash "$0" "$@"
fi

# In a sanitizer build, the font library's process-long caches are not the program's leaks.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")/../ui" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/xdg" "$scratch/tmp"
export XDG_DATA_HOME=$scratch/xdg TMPDIR=$scratch/tmp
folder=$scratch/apps/Quenvale
registry=$XDG_DATA_HOME/pcksetup/registry.reg
log=$out/setup_xvfb.log
shot=$out/setup_xvfb_destination.png
rm -f "$log" "$shot"
pid=

fail() {
  echo "FAILED: $*"
  echo "--- program output:"
  cat "$log" 2>/dev/null
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  exit 1
}

# window, focus and finish.
source "$(dirname "$0")/xdotool_helpers.sh"

"$install" >"$log" 2>&1 &
pid=$!
wid=$(window "Confirm") || fail "no question \"Confirm\""
window "Quenvale 2000 Setup" >/dev/null || fail "no backdrop"
focus "$wid"
xdotool key Return
wid=$(window "Options") || fail "no destination dialog \"Options\""
focus "$wid"
xdotool key ctrl+a
xdotool type --delay 15 "$folder"
sleep 0.5
import -window root "$shot" || fail "no screenshot"
xdotool key Return
wid=$(window "Information") || fail "no final message \"Information\""
focus "$wid"
xdotool key Return
finish || fail "Install exited with status $?"

for f in QVL2000.dll Uninst.exe; do
  [ -x "$folder/$f" ] || fail "$folder/$f was not installed"
done
grep -qxF "\"UNINSTALLSTRING\"=\"$folder/Uninst.exe\"" "$registry" || fail "no uninstall command in $registry"
grep -qxF "\"Library\"=\"$folder/QVL2000.dll\"" "$registry" || fail "the library did not register"
[ -z "$(ls -A "$TMPDIR")" ] || fail "left in the temporary folder: $(ls -A "$TMPDIR")"

# The uninstaller, from where the setup put it.
"$folder/Uninst.exe" >>"$log" 2>&1 &
pid=$!
wid=$(window "Confirm") || fail "Uninst.exe asked nothing"
focus "$wid"
xdotool key Return
wid=$(window "Information") || fail "Uninst.exe did not report"
focus "$wid"
xdotool key Return
finish || fail "Uninst.exe exited with status $?"
[ ! -e "$folder" ] || fail "$folder is still there: $(ls -A "$folder")"
! grep -q "Uninstall\\\\Quenvale 2000\\]" "$registry" || fail "the uninstall entry is still in $registry"
! grep -q '"Library"=' "$registry" || fail "the library is still registered"

echo "installed through the windows into $folder and removed again; screenshot: $shot"
exit 0

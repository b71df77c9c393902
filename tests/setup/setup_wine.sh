#!/usr/bin/env bash
# Windows only: Install.exe in native windows under Wine and Xvfb (no window manager), driven with
# xdotool as a user would: Yes to the question, a typed folder of the Wine prefix in the destination
# dialog, Enter for Install, then OK to the final message. The prefix's own registry must then hold the
# uninstall entry and the library's registration; the installed Uninst.exe removes everything again.
# Keeps a screenshot of the backdrop with the destination dialog in the output folder.
# Usage: setup_wine.sh <Install.exe> <output folder> <Wine prefix>. Exits 77 (skipped) without
# xvfb-run, xdotool or Wine.
set -u
install=$1
out=$2
export WINEPREFIX=$3 WINEDEBUG=-all
wine=/usr/lib/wine/wine64

if [ -z "${PCK_IN_XVFB:-}" ]; then
  for tool in xvfb-run xdotool $wine; do
    command -v $tool >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
  done
  command -v import >/dev/null || { echo "import is missing (scripts/deps installs imagemagick)"; exit 1; }
  [ -f "$WINEPREFIX/system.reg" ] || { echo "no Wine prefix at $WINEPREFIX (scripts/build --windows makes it)"; exit 1; }
  exec xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1024x768x24" env PCK_IN_XVFB=1 bash "$0" "$@"
fi

name="Quenvale Test $$"
folder='C:\'"$name"
unixFolder=$WINEPREFIX/drive_c/$name
uninstallKey='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quenvale 2000'
productKey='HKLM\SOFTWARE\Quenvale\Quenvale 2000'
log=$out/setup_wine.log
shot=$out/setup_wine_destination.png
rm -f "$log" "$shot"
pid=

cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$unixFolder"
  $wine reg delete "$uninstallKey" /f >/dev/null 2>&1
  $wine reg delete "$productKey" /f >/dev/null 2>&1
}
fail() {
  echo "FAILED: $*"
  echo "--- program output:"
  cat "$log" 2>/dev/null
  cleanup
  exit 1
}
# One value of the prefix's registry ("" when it is missing), as `reg query` prints it.
value() {
  $wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

# Wine starts slowly on a loaded machine: up to 60 s for a window and for the program's end.
WINDOW_WAIT=600 END_WAIT=600 FOCUS_PAUSE=0.3
source "$(dirname "$0")/xdotool_helpers.sh"

# Left behind by an earlier run that was killed.
$wine reg delete "$uninstallKey" /f >/dev/null 2>&1
$wine reg delete "$productKey" /f >/dev/null 2>&1

$wine "$install" >"$log" 2>&1 &
pid=$!
if ! wid=$(window "Confirm"); then
  if kill -0 "$pid" 2>/dev/null; then why="still running"; else wait "$pid" && why=0 || why=$?; why="Wine ended with status $why"; fi
  fail "no question \"Confirm\" ($why)"
fi
window "Quenvale 2000 Setup" >/dev/null || fail "no backdrop"
focus "$wid"
xdotool key Return
wid=$(window "Options") || fail "no destination dialog \"Options\""
focus "$wid"
# The system's edit box selects with Shift+Home (Ctrl+A is not one of its keys).
xdotool key End shift+Home
xdotool type --delay 20 "$folder"
sleep 0.5
import -window root "$shot" || fail "no screenshot"
xdotool key Return
wid=$(window "Information") || fail "no final message \"Information\""
focus "$wid"
xdotool key Return
finish || fail "Install.exe exited with status $?"

for f in QVL2000.dll Uninst.exe; do
  [ -f "$unixFolder/$f" ] || fail "$unixFolder/$f was not installed"
done
[ "$(value "$uninstallKey" DISPLAYNAME)" = "Quenvale 2000 Version 1.0" ] || fail "DISPLAYNAME is \"$(value "$uninstallKey" DISPLAYNAME)\""
[ "$(value "$uninstallKey" UNINSTALLSTRING)" = "$folder\\Uninst.exe" ] ||
  fail "UNINSTALLSTRING is \"$(value "$uninstallKey" UNINSTALLSTRING)\""
# The loader names the library as it was asked for ("QVL2000.DLL"); Windows names ignore case.
library=$(value "$productKey" Library)
[ "${library,,}" = "${folder,,}\\qvl2000.dll" ] || fail "the library did not register: \"$library\""

# The uninstaller, from where the setup put it. A running program cannot remove its own file on
# Windows: it starts a copy of itself from the temporary folder and ends, and the copy asks.
$wine "$unixFolder/Uninst.exe" >>"$log" 2>&1 || fail "Uninst.exe exited with status $?"
pid=
wid=$(window "Confirm") || fail "Uninst.exe asked nothing"
focus "$wid"
xdotool key Return
wid=$(window "Information") || fail "Uninst.exe did not report"
focus "$wid"
xdotool key Return
timeout 60 /usr/lib/wine/wineserver -w || fail "the uninstaller did not end"
[ ! -e "$unixFolder" ] || fail "$unixFolder is still there: $(ls -A "$unixFolder")"
[ -z "$(value "$uninstallKey" DISPLAYNAME)" ] || fail "the uninstall entry is still there"
[ -z "$(value "$productKey" Library)" ] || fail "the library is still registered"

echo "installed through the windows into $folder of the prefix and removed again; screenshot: $shot"
exit 0

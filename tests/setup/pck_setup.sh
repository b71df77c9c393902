#!/usr/bin/env bash
# A packager's view of pck setup: a product with nested folders, an empty file, a read-only file, a
# 100 MB file and a registering library becomes a setup executable, which then installs it (on a
# terminal, or in windows under Xvfb) byte for byte with times and attributes, registers the library,
# and whose uninstaller removes exactly what was installed. The terminal run also checks that two
# builds with SOURCE_DATE_EPOCH are identical, that a flipped byte anywhere in the appended block is
# refused without writing anything, and that a product without a library registers nothing.
# Usage: pck_setup.sh terminal|xvfb <pck> <stub Install> <registering library> <output folder>
# Exits 77 (skipped) in xvfb mode without xvfb-run or xdotool.
set -u
mode=$1 pck=$2 stub=$3 library=$4 out=$5

if [ "$mode" = xvfb ] && [ -z "${PCK_IN_XVFB:-}" ]; then
  for tool in xvfb-run xdotool; do
    command -v $tool >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
  done
  exec xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1024x768x24" env PCK_IN_XVFB=1 bash "$0" "$@"
fi
[ "$mode" = terminal ] && unset DISPLAY WAYLAND_DISPLAY
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")/../ui" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/xdg" "$scratch/tmp"
export XDG_DATA_HOME=$scratch/xdg TMPDIR=$scratch/tmp
registry=$XDG_DATA_HOME/pcksetup/registry.reg
log=$out/pck_setup_$mode.log
: >"$log"
pid=

fail() {
  echo "FAILED: $*"
  echo "--- output:"
  cat "$log"
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  exit 1
}

# The product as a packager has it.
dist=$scratch/dist
mkdir -p "$dist/docs/guide/deep" "$dist/lib" "$dist/data"
printf 'My App\n' >"$dist/README"
: >"$dist/docs/empty.txt"
seq 1 5000 >"$dist/docs/guide/deep/numbers.txt"
printf 'do not change\n' >"$dist/docs/readonly.txt"
cp "$library" "$dist/lib/myapp.dll"
# 100 MB: text with a stretch of random bytes in every megabyte.
for i in $(seq 1 100); do
  head -c 1000000 /dev/zero | tr '\0' "$(printf "\\$(printf '%03o' $((65 + i % 26)))")"
  head -c 48576 /dev/urandom
done >"$dist/data/big.dat"
touch -d '2021-03-04 05:06:08' "$dist/README" "$dist/docs/empty.txt"
touch -d '2019-12-31 23:59:58' "$dist/data/big.dat" "$dist/lib/myapp.dll"
# Package entries keep times in 2-second steps: a file written at an odd second would come back a second
# apart.
touch -d '2020-06-07 08:09:10' "$dist/docs/guide/deep/numbers.txt" "$dist/docs/readonly.txt"
chmod 444 "$dist/docs/readonly.txt"

setup=$scratch/myapp-setup
(cd "$scratch" && SOURCE_DATE_EPOCH=1700000000 "$pck" --quiet setup -o "$setup" --stub "$stub" \
   --name "My App" --version 2.1 --publisher "My Company" --folder "MY APP" --register lib/myapp.dll \
   --mode auto dist) >>"$log" 2>&1 || fail "pck setup exited with status $?"
[ -x "$setup" ] || fail "$setup is not executable"
folder=$scratch/apps/My\ App

# Every installed file as the product has it: bytes, time and write permission.
check_installed() {
  (cd "$dist" && find . -type f | sort) >"$scratch/expected"
  (cd "$folder" && find . -type f ! -name Uninst.exe ! -name Uninst.lst | sort) >"$scratch/installed"
  cmp -s "$scratch/expected" "$scratch/installed" || fail "installed files differ: $(diff "$scratch/expected" "$scratch/installed")"
  while read -r f; do
    cmp -s "$dist/$f" "$folder/$f" || fail "$f differs"
    [ "$(stat -c %Y "$dist/$f")" = "$(stat -c %Y "$folder/$f")" ] || fail "$f has another time"
    if [ -w "$dist/$f" ]; then [ -w "$folder/$f" ] || fail "$f lost its write permission"
    else [ ! -w "$folder/$f" ] || fail "$f is no longer read-only"; fi
  done <"$scratch/expected"
  [ -x "$folder/Uninst.exe" ] || fail "no uninstaller installed"
  grep -qxF '"DISPLAYNAME"="My App Version 2.1"' "$registry" || fail "no display name in $registry"
  grep -qxF "\"UNINSTALLSTRING\"=\"$folder/Uninst.exe\"" "$registry" || fail "no uninstall command in $registry"
  grep -qxF "\"Library\"=\"$folder/lib/myapp.dll\"" "$registry" || fail "the library did not register"
  [ -z "$(ls -A "$TMPDIR")" ] || fail "left in the temporary folder: $(ls -A "$TMPDIR")"
}

check_uninstalled() {
  [ "$(cd "$folder" && find . -mindepth 1)" = "./notes-of-mine.txt" ] ||
    fail "after uninstalling, the folder holds: $(cd "$folder" && find . -mindepth 1)"
  ! grep -q 'Uninstall\\My App\]' "$registry" || fail "the uninstall entry is still in $registry"
  ! grep -q '"Library"=' "$registry" || fail "the library is still registered"
}

if [ "$mode" = terminal ]; then
  # Two builds from the same files are the same bytes.
  (cd "$scratch" && SOURCE_DATE_EPOCH=1700000000 "$pck" --quiet setup -o "$scratch/again" --stub "$stub" \
     --name "My App" --version 2.1 --publisher "My Company" --folder "MY APP" --register lib/myapp.dll \
     --mode auto dist) >>"$log" 2>&1 || fail "second pck setup exited with status $?"
  cmp "$setup" "$scratch/again" >>"$log" 2>&1 || fail "two builds with SOURCE_DATE_EPOCH differ"
  rm -f "$scratch/again"

  # Interrupted while it packs the big file: it ends by the signal and leaves no file behind.
  (cd "$scratch" && exec "$pck" --quiet setup -o "$scratch/interrupted" --stub "$stub" --name X --version 1 \
     --mode good dist) >>"$log" 2>&1 &
  pid=$!
  # The signal must arrive while it packs: wait for its first temporary file rather than for a time
  # that a fast machine outruns.
  for _ in $(seq 1 600); do
    [ -n "$(ls -A "$TMPDIR")" ] && break
    sleep 0.05
  done
  kill -TERM "$pid"
  wait "$pid"
  status=$?
  pid=
  [ $status = 143 ] || fail "an interrupted pck setup exited with status $status"
  [ -z "$(ls -A "$TMPDIR")" ] || fail "an interrupted pck setup left $(ls -A "$TMPDIR")"
  [ -z "$(cd "$scratch" && ls -A | grep -e interrupted -e '\.part$')" ] || fail "an interrupted pck setup left $(ls -A "$scratch")"

  # A flipped byte anywhere after the image: refused, nothing written.
  image=$(stat -c %s "$stub")
  size=$(stat -c %s "$setup")
  for at in "$image" $((image + 1000)) $(((image + size) / 2)) $((size - 57)) $((size - 56)) $((size - 40)) $((size - 1)); do
    cp "$setup" "$scratch/bad"
    byte=$(od -An -tu1 -j "$at" -N1 "$scratch/bad" | tr -d ' ')
    printf "\\$(printf '%03o' $((byte ^ 1)))" | dd of="$scratch/bad" bs=1 seek="$at" conv=notrunc status=none
    printf 'y\n%s\n\n\n' "$folder" | timeout 60 "$scratch/bad" >"$scratch/bad.log" 2>&1
    status=$?
    cat "$scratch/bad.log" >>"$log"
    [ $status = 1 ] || fail "a flipped byte at $at: exit status $status"
    grep -q "Please get a new copy of the setup" "$scratch/bad.log" || fail "a flipped byte at $at: no message"
    [ ! -e "$folder" ] && [ -z "$(ls -A "$TMPDIR")" ] && [ -z "$(ls -A "$XDG_DATA_HOME")" ] ||
      fail "a flipped byte at $at: something was written"
  done
  rm -f "$scratch/bad"

  printf 'y\n%s\n\n\n' "$folder" | timeout 300 "$setup" >"$scratch/install.log" 2>&1
  status=$?
  cat "$scratch/install.log" >>"$log"
  [ $status = 0 ] || fail "the setup exited with status $status"
  grep -q "My App installation completed!" "$log" || fail "no completion message"
  check_installed
  # Its status lines: one percentage for the whole run that never goes back (two packages), entry
  # names with this system's delimiter, each line within the width used when none is known.
  grep -Eq '^\[[#.]{20}\] +[0-9]+%  docs/guide/deep/numbers\.txt$' "$scratch/install.log" ||
    fail "no status line with docs/guide/deep/numbers.txt"
  ! grep -q 'docs\\' "$scratch/install.log" || fail "an entry name shown with backslashes"
  awk '/^\[[#.]+\] +[0-9]+%/ {
         percent = substr($0, 24, 4) + 0
         if (percent < last) { print "from " last "% back to " percent "%: " $0; bad = 1 }
         if (length($0) > 79) { print "wider than 79 columns: " $0; bad = 1 }
         last = percent; lines++
       }
       END { if (last != 100 || lines < 3) { print "the percentage ends at " last "% after " lines " lines"; bad = 1 }
             exit bad }' "$scratch/install.log" >"$scratch/status.txt" ||
    fail "status lines: $(cat "$scratch/status.txt")"
  echo "mine" >"$folder/notes-of-mine.txt"
  printf 'y\n\n' | timeout 60 "$folder/Uninst.exe" >>"$log" 2>&1 || fail "Uninst.exe exited with status $?"
  check_uninstalled

  # A product without a library to register.
  rm -rf "$folder" "$XDG_DATA_HOME/pcksetup"
  "$pck" --quiet setup -o "$scratch/plain" --stub "$stub" --name "Plain" --version 1 "$dist/README" \
    >>"$log" 2>&1 || fail "pck setup without --register exited with status $?"
  printf 'y\n%s\n\n\n' "$scratch/apps/Plain" | timeout 60 "$scratch/plain" >>"$log" 2>&1 || fail "the plain setup failed"
  grep -q "Plain installation completed!" "$log" || fail "the plain setup did not complete"
  cmp -s "$dist/README" "$scratch/apps/Plain/README" || fail "the plain setup did not install README"
  ! grep -q '"Library"=' "$registry" || fail "a product without a library registered one"
  echo "built, refused when damaged, installed through the terminal into $folder and removed again"
  exit 0
fi

# In windows, driven with xdotool as a user would (window, focus and finish).
WINDOW_WAIT=300 END_WAIT=1200
source "$(dirname "$0")/xdotool_helpers.sh"
answer() {
  wid=$(window "$1") || fail "no window \"$1\""
  focus "$wid"
}

"$setup" >>"$log" 2>&1 &
pid=$!
answer "Confirm"
window "My App Setup" >/dev/null || fail "no backdrop \"My App Setup\""
focus "$wid"
xdotool key Return
answer "Options"
xdotool key ctrl+a
xdotool type --delay 15 "$folder"
sleep 0.3
xdotool key Return
answer "Information"
xdotool key Return
finish || fail "the setup exited with status $?"
check_installed

echo "mine" >"$folder/notes-of-mine.txt"
"$folder/Uninst.exe" >>"$log" 2>&1 &
pid=$!
answer "Confirm"
xdotool key Return
answer "Information"
xdotool key Return
finish || fail "Uninst.exe exited with status $?"
check_uninstalled
echo "built and installed through the windows into $folder, and removed again"
exit 0

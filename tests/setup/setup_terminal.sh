#!/usr/bin/env bash
# The setup program without a display: the terminal backend, with the answers piped in (Yes, the
# folder, Enter for Install, Enter for the final message). Then the command of the uninstall entry,
# also answered through the terminal, removes the product again.
# Usage: setup_terminal.sh <Install>
set -u
install=$1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/xdg" "$scratch/tmp"
export XDG_DATA_HOME=$scratch/xdg TMPDIR=$scratch/tmp
unset DISPLAY WAYLAND_DISPLAY
folder=$scratch/apps/Quenvale
registry=$XDG_DATA_HOME/pcksetup/registry.reg
log=$scratch/output.log

fail() {
  echo "FAILED: $*"
  echo "--- program output:"
  cat "$log"
  exit 1
}

printf 'y\n%s\n\n\n' "$folder" | timeout 60 "$install" >"$log" 2>&1 || fail "Install exited with status $?"
grep -q "Quenvale 2000 installation completed!" "$log" || fail "no completion message"
for f in QVL2000.dll Uninst.exe; do
  [ -x "$folder/$f" ] || fail "$folder/$f was not installed"
done
grep -qxF '"DISPLAYNAME"="Quenvale 2000 Version 1.0"' "$registry" || fail "no display name in $registry"
grep -qxF "\"Library\"=\"$folder/QVL2000.dll\"" "$registry" || fail "the library did not register"
[ -z "$(ls -A "$TMPDIR")" ] || fail "left in the temporary folder: $(ls -A "$TMPDIR")"

# Declining changes nothing.
printf 'n\n' | timeout 60 "$install" >"$log" 2>&1; status=$?
[ $status -eq 2 ] || fail "Install exited with status $status after No (2 expected)"
grep -q "installation completed" "$log" && fail "installed although declined"

command=$(sed -n 's/^"UNINSTALLSTRING"="\(.*\)"$/\1/p' "$registry")
[ "$command" = "$folder/Uninst.exe" ] || fail "uninstall command \"$command\""
printf 'y\n\n' | timeout 60 "$command" >"$log" 2>&1 || fail "Uninst.exe exited with status $?"
[ ! -e "$folder" ] || fail "$folder is still there: $(ls -A "$folder")"
! grep -q '"UNINSTALLSTRING"=' "$registry" || fail "the uninstall entry is still in $registry"
! grep -q '"Library"=' "$registry" || fail "the library is still registered"

# On a terminal of 40 columns the status line is rewritten in place, never wider than the terminal,
# with one percentage for both packages.
narrow=$scratch/apps/Narrow
script -q -e -c "stty cols 40; printf 'y\\n%s\\n\\n\\n' '$narrow' | timeout 60 '$install'" "$log" >/dev/null 2>&1 ||
  fail "Install on a terminal exited with status $?"
tr '\r' '\n' <"$log" | sed -n 's/^\(.*\)\x1b\[K$/\1/p' >"$scratch/status.txt"
awk '{ percent = substr($0, 1, 4) + 0
       if (length($0) > 39) { print "wider than 39 columns: " $0; bad = 1 }
       if (percent < last) { print "from " last "% back to " percent "%"; bad = 1 }
       if ($0 ~ /Uninst\.exe$/ && percent == 0) { print "the second package starts again at 0%"; bad = 1 }
       last = percent; lines++ }
     END { if (last != 100 || lines < 3) { print "ends at " last "% after " lines " status lines"; bad = 1 }
           exit bad }' "$scratch/status.txt" >"$scratch/problems.txt" ||
  fail "status lines on a terminal of 40 columns: $(cat "$scratch/problems.txt"; cat -v "$scratch/status.txt")"
[ -x "$narrow/Uninst.exe" ] || fail "nothing installed into $narrow"

echo "installed through the terminal into $folder and removed again with \"$command\""
exit 0

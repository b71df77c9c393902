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

echo "installed through the terminal into $folder and removed again with \"$command\""
exit 0

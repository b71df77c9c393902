#!/usr/bin/env bash
# The setup program as administrators and scripts use it, on the real executable: the exit statuses,
# an unattended install with a log, --list and --check on the built-in setup, on one made by
# pck setup and on a copy of that with a flipped byte, a refusal for lack of room on a small tmpfs
# (when this user may mount one), the options' errors, and no temporary file left by any run. The
# unattended install runs as this user and, when this user is root, again as nobody.
# Usage: setup_options.sh <Install> <pck> <cut_setup_package>
set -u
install=$(realpath "$1")
pck=$(realpath "$2")
cut=$(realpath "$3")

scratch=$(mktemp -d)
small=$scratch/small
cleanup() {
  mountpoint -q "$small" 2>/dev/null && umount "$small"
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/xdg" "$scratch/tmp"
export XDG_DATA_HOME=$scratch/xdg TMPDIR=$scratch/tmp
unset DISPLAY WAYLAND_DISPLAY
registry=$XDG_DATA_HOME/pcksetup/registry.reg
out=$scratch/out.txt err=$scratch/err.txt

fail() {
  echo "FAILED: $*"
  echo "--- standard output:"; cat "$out" 2>/dev/null
  echo "--- standard error:"; cat "$err" 2>/dev/null
  exit 1
}
# run EXPECTED-STATUS COMMAND...: runs with no input, output kept in $out and $err.
run() {
  local expected=$1; shift
  timeout 120 "$@" </dev/null >"$out" 2>"$err"
  local status=$?
  [ "$status" -eq "$expected" ] || fail "$* exited with $status, $expected expected"
}
no_temporary_files() { [ -z "$(ls -A "$TMPDIR")" ] || fail "left in the temporary folder after $1: $(ls -A "$TMPDIR")"; }

# Options that are not understood, or do not go together, show the usage and change nothing.
run 1 "$install" --bogus
grep -q 'unknown option "--bogus"' "$err" && grep -q '^Usage: Install' "$err" || fail "no usage for an unknown option"
run 1 "$install" --quiet --target "$scratch/x"
grep -q -- '--quiet asks nothing' "$err" || fail "--quiet without --accept accepted"
[ ! -e "$scratch/x" ] || fail "a refused command line created $scratch/x"
run 0 "$install" --help
grep -q -- '--target DIR' "$out" && grep -q 'Exit status: 0 installed, 1 failed, 2 declined or cancelled' "$out" || fail "--help"
run 0 "$install" --version
grep -qx 'Quenvale 2000 1.0 (setup program [0-9.]*)' "$out" || fail "--version"

# Declined (end of input answers No): 2.
run 2 "$install" --text
grep -q "Do you want to install Quenvale 2000 now?" "$out" || fail "no question"

# An unattended install's outcome: nothing on standard output or error, the files owned by the user
# who ran it, the uninstall entry and the registration in that user's registry store, every step in
# the log.
# check_unattended FOLDER REGISTRY LOG OWNER TARGET-AS-GIVEN
stamp='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} '
check_unattended() {
  local folder=$1 store=$2 log=$3 owner=$4 given=$5
  [ ! -s "$out" ] && [ ! -s "$err" ] || fail "--quiet printed something"
  for f in QVL2000.dll Uninst.exe; do
    [ -x "$folder/$f" ] || fail "$folder/$f was not installed"
    [ "$(stat -c %U "$folder/$f")" = "$owner" ] || fail "$folder/$f belongs to $(stat -c %U "$folder/$f"), not $owner"
  done
  grep -qxF "\"UNINSTALLSTRING\"=\"$folder/Uninst.exe\"" "$store" || fail "no absolute uninstall command in $store"
  grep -qxF "\"Library\"=\"$folder/QVL2000.dll\"" "$store" || fail "the library did not register in $store"
  for line in "start: Quenvale 2000 1.0" "options: --target $given --accept --quiet --log" "folder: $folder" \
              "extracted $folder/QVL2000.dll \\([0-9]+ bytes\\)" "extracted $folder/Uninst.exe" \
              "registry: .*UNINSTALLSTRING=$folder/Uninst.exe" "registration: $folder/QVL2000.DLL registered" \
              "outcome: completed, exit status 0"; do
    grep -Eq "$stamp$line" "$log" || fail "no log line \"$line\" in: $(cat "$log")"
  done
}

# Unattended, from a relative folder, with a log: 0, nothing on standard output.
cd "$scratch"
run 0 "$install" --target apps/Quenvale --accept --quiet --log "$scratch/setup.log"
check_unattended "$scratch/apps/Quenvale" "$registry" "$scratch/setup.log" "$(id -un)" apps/Quenvale
no_temporary_files "an unattended install"

# The same as a user without privileges, into a folder under that user's home.
if [ "$(id -u)" = 0 ]; then
  home=$scratch/nobody
  mkdir -p "$home/xdg" "$home/tmp"
  cp "$install" "$home/Install"
  chown -R nobody: "$home"
  chmod 755 "$scratch"
  run 0 setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
    env HOME="$home" XDG_DATA_HOME="$home/xdg" TMPDIR="$home/tmp" \
    "$home/Install" --target '~/apps/Quenvale' --accept --quiet --log "$home/setup.log"
  check_unattended "$home/apps/Quenvale" "$home/xdg/pcksetup/registry.reg" "$home/setup.log" nobody '~/apps/Quenvale'
  [ -z "$(ls -A "$home/tmp")" ] || fail "left in nobody's temporary folder: $(ls -A "$home/tmp")"
else
  echo "not root: the install as another user is not tried (this run was the unprivileged one)"
fi

# Failed (the folder's parent is a file): 1, the error on standard error and in the log.
echo "a file" >"$scratch/blocker"
run 1 "$install" --target "$scratch/blocker/x" --accept --quiet --log "$scratch/setup.log"
grep -q "Error expanding setup files" "$err" || fail "the failure was not reported on standard error"
grep -Eq "${stamp}outcome: failed, exit status 1" "$scratch/setup.log" || fail "no failed outcome in the log"
no_temporary_files "a failed install"

# --list and --check on the built-in setup.
run 0 "$install" --list
grep -Eq ' QVL2000\.dll$' "$out" && grep -Eq ' Uninst\.exe$' "$out" || fail "--list does not show both files"
run 0 "$install" --check
grep -q "built in" "$out" && grep -q "package stdUninst: 1 entry tested, all sound" "$out" || fail "--check of the built-in setup"
no_temporary_files "--list and --check"

# A setup made by pck setup, then a copy with one byte of its appended block flipped.
mkdir -p "$scratch/product/docs/guide"
echo "read me" >"$scratch/product/docs/guide/readme.txt"
head -c 200000 /dev/urandom >"$scratch/product/data.bin"
run 0 "$pck" --quiet setup -o "$scratch/my.setup" --name "My App" --version 2.1 --stub "$install" -C "$scratch/product" docs data.bin
run 0 "$scratch/my.setup" --list
grep -Eq '^ +8  .* guide/readme\.txt$' "$out" && grep -Eq '^ +200000  .* data\.bin$' "$out" || fail "--list of a made setup"
run 0 "$scratch/my.setup" --check
grep -q "digest verified" "$out" || fail "--check did not verify the digest"
cp "$scratch/my.setup" "$scratch/flipped.setup"
size=$(stat -c %s "$scratch/flipped.setup")
byte=$(od -An -tu1 -j $((size - 1000)) -N1 "$scratch/flipped.setup" | tr -d ' ')
printf "\\$(printf '%03o' $(((byte + 1) % 256)))" | dd of="$scratch/flipped.setup" bs=1 seek=$((size - 1000)) conv=notrunc 2>/dev/null
run 1 "$scratch/flipped.setup" --check
grep -q "damaged" "$err" || fail "--check of a flipped block does not say it is damaged"
run 1 "$scratch/flipped.setup" --list
run 1 "$scratch/flipped.setup" --target "$scratch/flipped" --accept --quiet --log "$scratch/flipped.log"
[ ! -e "$scratch/flipped" ] || fail "a damaged setup wrote $scratch/flipped"
grep -Eq "${stamp}error: setup data damaged: " "$scratch/flipped.log" &&
  grep -Eq "${stamp}outcome: failed, exit status 1" "$scratch/flipped.log" ||
  fail "the log of a damaged setup lacks its error or outcome: $(cat "$scratch/flipped.log")"

# A made setup whose package was cut short before it was sealed: the digest holds, the package not.
run 0 "$cut" "$scratch/my.setup" "$scratch/cut.setup"
run 1 "$scratch/cut.setup" --check
grep -q "digest verified" "$out" && grep -q "package stdUninst: entry 'Uninst.exe' is damaged" "$err" ||
  fail "--check of a cut package does not verify the digest and name the damage"
run 1 "$scratch/cut.setup" --list
grep -q "package stdUninst: entry 'Uninst.exe' is cut short" "$err" || fail "--list of a cut package does not say so"
run 1 "$scratch/cut.setup" --target "$scratch/cut" --accept --quiet
grep -q "Error expanding setup files" "$err" || fail "the install of a cut package did not fail as it should"
no_temporary_files "the made setups"

# No room: a tmpfs smaller than the product. Refused before anything is written into it.
mkdir -p "$small"
if mount -t tmpfs -o size=512k tmpfs "$small" 2>/dev/null; then
  run 1 "$install" --target "$small/Quenvale" --accept --quiet
  grep -Eq "Not enough free space for $small/Quenvale: the files need [0-9]+ bytes, the file system has [0-9]+ bytes free" "$err" ||
    fail "no disk-space refusal with both figures"
  [ -z "$(ls -A "$small/Quenvale" 2>/dev/null)" ] || fail "written despite the refusal: $(ls -A "$small/Quenvale")"
  no_temporary_files "the disk-space refusal"
else
  echo "no tmpfs can be mounted here: the disk-space refusal is not tried"
fi

echo "options, exit statuses, log, --list and --check checked"
exit 0

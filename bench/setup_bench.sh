#!/usr/bin/env bash
# Building and installing a setup of a tree of thousands of files, against tar + gzip -9 packing and
# unpacking the same tree in the same run. Prints the times, the sizes and the ratios.
# Usage: setup_bench.sh <pck> <stub Install> [TREE] [ROUNDS]   (default tree: /usr/share/perl, 3 rounds)
set -euo pipefail
pck=$1 stub=$2 tree=${3:-/usr/share/perl} rounds=${4:-3}
[ -d "$tree" ] || { echo "no tree $tree"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME=$scratch/xdg TMPDIR=$scratch/tmp
mkdir -p "$XDG_DATA_HOME" "$TMPDIR"
unset DISPLAY WAYLAND_DISPLAY

now() { date +%s.%N; }
# The best of the rounds, in seconds, of the command given.
best() {
  local best_time=
  for _ in $(seq 1 "$rounds"); do
    "$@" before
    local t0 t1
    t0=$(now)
    "$@" run
    t1=$(now)
    best_time=$(echo "$t0 $t1 ${best_time:-1e9}" | awk '{d = $2 - $1; print (d < $3 ? d : $3)}')
  done
  echo "$best_time"
}

parent=$(dirname "$tree") name=$(basename "$tree")
files=$(find "$tree" -type f | wc -l)
bytes=$(du -sb "$tree" | cut -f1)

pck_build() { [ "$1" = before ] && rm -f "$scratch/setup" || "$pck" --quiet setup -o "$scratch/setup" --stub "$stub" --name Bench --version 1 -C "$parent" "$name" >/dev/null; }
tar_build() { [ "$1" = before ] && rm -f "$scratch/tree.tar.gz" || tar -C "$parent" -cf - "$name" | gzip -9 >"$scratch/tree.tar.gz"; }
pck_install() {
  if [ "$1" = before ]; then rm -rf "$scratch/inst" "$XDG_DATA_HOME/pcksetup"; return; fi
  printf 'y\n%s\n\n\n' "$scratch/inst" | "$scratch/setup" >/dev/null 2>&1
}
tar_install() {
  if [ "$1" = before ]; then rm -rf "$scratch/untar"; mkdir -p "$scratch/untar"; return; fi
  gzip -dc "$scratch/tree.tar.gz" | tar -C "$scratch/untar" -xf -
}

build_pck=$(best pck_build)
build_tar=$(best tar_build)
install_pck=$(best pck_install)
install_tar=$(best tar_install)
diff -r "$tree" "$scratch/inst/$name" >/dev/null || { echo "the installed tree differs from $tree"; exit 1; }
size_setup=$(stat -c %s "$scratch/setup") size_stub=$(stat -c %s "$stub") size_tar=$(stat -c %s "$scratch/tree.tar.gz")

echo "tree: $tree, $files files, $bytes bytes; best of $rounds rounds"
awk -v bp="$build_pck" -v bt="$build_tar" -v ip="$install_pck" -v it="$install_tar" \
    -v ss="$size_setup" -v sb="$size_stub" -v st="$size_tar" 'BEGIN {
  printf "%-28s %10s %10s %8s\n", "", "pck setup", "tar+gzip-9", "ratio"
  printf "%-28s %9.2fs %9.2fs %8.2f\n", "build (pack)", bp, bt, bp / bt
  printf "%-28s %9.2fs %9.2fs %8.2f\n", "install (unpack)", ip, it, ip / it
  printf "%-28s %10d %10d %8.3f\n", "size (setup without stub)", ss - sb, st, (ss - sb) / st
  printf "%-28s %10d\n", "size of the whole setup", ss
}'

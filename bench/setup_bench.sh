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

source "$(dirname "$0")/bench_common.sh"

parent=$(dirname "$tree") name=$(basename "$tree")
files=$(find "$tree" -type f | wc -l)  # regular files: what a package holds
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
# Packages hold regular files: links in the tree are not installed.
[ "$(sums "$tree")" = "$(sums "$scratch/inst" Uninst.exe Uninst.lst)" ] || { echo "the installed files differ from $tree"; exit 1; }
size_setup=$(stat -c %s "$scratch/setup") size_stub=$(stat -c %s "$stub") size_tar=$(stat -c %s "$scratch/tree.tar.gz")

echo "tree: $tree, $files files, $bytes bytes; best of $rounds rounds"
awk -v bp="$build_pck" -v bt="$build_tar" -v ip="$install_pck" -v it="$install_tar" \
    -v ss="$size_setup" -v sb="$size_stub" -v st="$size_tar" 'BEGIN {
  split(bp, BP, " "); split(bt, BT, " "); split(ip, IP, " "); split(it, IT, " ")
  printf "%-28s %10s %10s %8s\n", "", "pck setup", "tar+gzip-9", "ratio"
  printf "%-28s %9.2fs %9.2fs %8.2f\n", "build, elapsed", BP[1], BT[1], BP[1] / BT[1]
  printf "%-28s %9.2fs %9.2fs %8.2f\n", "build, processor", BP[2], BT[2], BP[2] / BT[2]
  printf "%-28s %9.2fs %9.2fs %8.2f\n", "install, elapsed", IP[1], IT[1], IP[1] / IT[1]
  printf "%-28s %9.2fs %9.2fs %8.2f\n", "install, processor", IP[2], IT[2], IP[2] / IT[2]
  printf "%-28s %10d %10d %8.3f\n", "size (setup without stub)", ss - sb, st, (ss - sb) / st
  printf "%-28s %10d\n", "size of the whole setup", ss
}'

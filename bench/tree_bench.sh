#!/usr/bin/env bash
# Building and extracting a package of a tree of thousands of files with pck, against tar with gzip -9
# and with xz -1 on the same copy of the tree in the same run. Every line is a speed ratio, the peer's
# best time over pck's best time (above 1.00 pck is faster), elapsed and processor time; the lines
# with a goal say whether it is met. The machine's cores are all offered to both sides: pck uses them
# (-j), gzip and xz -1 use one.
# Usage: tree_bench.sh <pck> [TREE] [ROUNDS]   (default tree: /usr/share/perl, 3 rounds)
set -euo pipefail
pck=$1 tree=${2:-/usr/share/perl} rounds=${3:-3}
[ -d "$tree" ] || { echo "no tree $tree"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch/tmp
mkdir -p "$TMPDIR"

source "$(dirname "$0")/bench_common.sh"

# A copy of the tree's regular files on the scratch file system, so both sides read the
# same files from the same disk (and from the page cache after the first round).
mkdir "$scratch/src"
(cd "$tree" && find . -type f -exec cp --parents -p -t "$scratch/src" {} +)
files=$(find "$scratch/src" -type f | wc -l)
bytes=$(du -sb "$scratch/src" | cut -f1)

pck_build() { [ "$1" = before ] && rm -f "$scratch/tree.pck" || "$pck" -q c --mode good -C "$scratch/src" "$scratch/tree.pck" . >/dev/null; }
pck_build1() { [ "$1" = before ] && rm -f "$scratch/tree1.pck" || "$pck" -q c --mode good -j 1 -C "$scratch/src" "$scratch/tree1.pck" . >/dev/null; }
gzip_build() { [ "$1" = before ] && rm -f "$scratch/tree.tgz" || tar -C "$scratch/src" -cf - . | gzip -9 >"$scratch/tree.tgz"; }
xz_build() { [ "$1" = before ] && rm -f "$scratch/tree.txz" || tar -C "$scratch/src" -cf - . | xz -1 >"$scratch/tree.txz"; }
# Each extraction into a fresh folder, as an install would.
fresh() { rm -rf "$scratch/$1"; mkdir "$scratch/$1"; }
pck_extract() { [ "$1" = before ] && fresh out.pck || "$pck" -q x -C "$scratch/out.pck" "$scratch/tree.pck" >/dev/null; }
pck_test() { [ "$1" = before ] && : || "$pck" -q t "$scratch/tree.pck" >/dev/null; }
gzip_extract() { [ "$1" = before ] && fresh out.tgz || tar -C "$scratch/out.tgz" -xzf "$scratch/tree.tgz"; }
gzip_test() { [ "$1" = before ] && : || gzip -t "$scratch/tree.tgz"; }
xz_extract() { [ "$1" = before ] && fresh out.txz || tar -C "$scratch/out.txz" -xJf "$scratch/tree.txz"; }

b_pck=$(best pck_build) b_pck1=$(best pck_build1) b_gz=$(best gzip_build) b_xz=$(best xz_build)
x_pck=$(best pck_extract) x_gz=$(best gzip_extract) x_xz=$(best xz_extract)
t_pck=$(best pck_test) t_gz=$(best gzip_test)
[ "$(sums "$scratch/src")" = "$(sums "$scratch/out.pck")" ] || { echo "pck x gave other files than the tree"; exit 1; }
cmp -s <(tail -c +14 "$scratch/tree.pck") <(tail -c +14 "$scratch/tree1.pck") ||
  { echo "pck c -j 1 built another package than on every core"; exit 1; }

echo "tree: $tree, $files files, $bytes bytes; $(nproc) cores; best of $rounds rounds"
echo "sizes: pck --mode good $(stat -c %s "$scratch/tree.pck"), tar|gzip -9 $(stat -c %s "$scratch/tree.tgz"), tar|xz -1 $(stat -c %s "$scratch/tree.txz")"
echo "speed ratios (peer time / pck time; above 1.00 pck is faster):"
awk -v bp="$b_pck" -v b1="$b_pck1" -v bg="$b_gz" -v bx="$b_xz" -v xp="$x_pck" -v xg="$x_gz" -v xx="$x_xz" \
    -v tp="$t_pck" -v tg="$t_gz" 'function line(what, ours, peer, goal,   O, P, r) {
    split(ours, O, " "); split(peer, P, " ")
    r = P[1] / O[1]
    printf "  %-46s elapsed %5.2fx (%6.2fs vs %6.2fs)", what, r, O[1], P[1]
    printf "  processor %5.2fx", P[2] / O[2]
    if (goal != "") printf "  goal elapsed >= %.2fx: %s", goal, (r >= goal ? "met" : "MISSED")
    printf "\n"
  }
  BEGIN {
    line("pck c --mode good vs tar cf - | gzip -9", bp, bg, 1.0)
    line("pck c --mode good vs tar cf - | xz -1", bp, bx, "")
    line("pck c --mode good: every core vs -j 1", bp, b1, "")
    line("pck x vs tar xzf", xp, xg, 0.6)
    line("pck x vs tar xJf (xz -1)", xp, xx, "")
    line("pck t vs gzip -t", tp, tg, "")
  }'

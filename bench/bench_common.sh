# Shared by the shell benchmarks: the best of ROUNDS runs of a step. Source it; set `rounds` first.
#
# best STEP: runs "STEP before" (untimed preparation) then "STEP run" (timed), ROUNDS times, and prints
# "elapsed cpu" in seconds, each the best of the rounds (cpu = user + system of the step and its
# children). On a shared machine the processor time is the steadier figure.
best() {
  local best_real=1e9 best_cpu=1e9 TIMEFORMAT='%R %U %S' line
  for _ in $(seq 1 "$rounds"); do
    "$@" before
    line=$({ time "$@" run; } 2>&1 >/dev/null | tail -1)
    read -r best_real best_cpu < <(echo "$line $best_real $best_cpu" |
      awk '{c = $2 + $3; print ($1 < $4 ? $1 : $4), (c < $5 ? c : $5)}')
  done
  echo "$best_real $best_cpu"
}

# Checksums of the regular files below a folder, by relative path, leaving out the names given.
sums() {
  local dir=$1
  shift
  local skip=()
  for name in "$@"; do skip+=(! -path "./$name"); done
  (cd "$dir" && find . -type f "${skip[@]}" -exec md5sum {} + | sort -k2)
}

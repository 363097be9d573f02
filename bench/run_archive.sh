#!/usr/bin/env bash
# Converting an archive: many small capture lists, converted by one run given
# all of them, against one run per list from a shell loop. Natively with
# 2,000 generated lists of about 4 KiB, and with 200 lists for the x86-64
# Windows exe under Wine. Prints the best time of each way over the rounds,
# their ratio, and the peak resident memory of the native run of all the
# lists against a run of one. Then the same 2,000 lists in 20 folders, given
# as their one parent folder, against one run given every list by name (at
# most 1.2 times as long).
#
# The chime is kept out of the timing: ALSA is pointed at an empty
# configuration, so the command finds no sound device and plays nothing (a
# real device would add 0.2 s per run that wrote rows, to each way its own
# number of times), and Wine runs without its audio driver.
#
# Usage: bash bench/run_archive.sh [ROUNDS]   (default 3)
# TMPFS=/some/tmpfs picks another tmpfs than /dev/shm.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/need_packages.sh
need_build_packages
need_packages libbenchmark-dev time
need_i386_architecture
need_packages g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine64

rounds=${1:-3}
tmpfs=${TMPFS:-/dev/shm}
cmake --preset bench >/dev/null
cmake --build --preset bench -j2 >/dev/null
bash tools/build-presets.sh windows >/dev/null
build=build/bench
exe=$PWD/build/windows/cap2batch.exe

work=$(mktemp -d "$tmpfs/cap2batch-archive-XXXXXX")
trap 'bash tools/wine-session.sh stop "$work/wine"; rm -rf "$work"' EXIT
: >"$work/empty.conf"
export ALSA_CONFIG_PATH=$work/empty.conf

# COUNT lists of about 4 KiB in FOLDER, tape0001.cbl on.
make_lists() {
  local folder=$1 count=$2
  mkdir -p "$folder"
  "$build/bench/generate_capture_list" "$work/one.cbl" 4096
  for i in $(seq -f %04g "$count"); do cp "$work/one.cbl" "$folder/tape$i.cbl"; done
}

# Seconds that "$@" takes, output thrown away.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f\n", ns / 1e9 }'
}

best() { tr ' ' '\n' | sed '/^$/d' | sort -g | head -1; }

# Times both ways over the lists in FOLDER with the command COMMAND... (a
# launcher and the program), and prints one line.
compare() {
  local label=$1 folder=$2
  shift 2
  local all="" each=""
  local lists=("$folder"/*.cbl)
  for _ in $(seq "$rounds"); do
    rm -f "$folder"/*.txt "$folder"/*.bak
    all+="$(seconds "$@" "${lists[@]}") "
    cp -r "$folder" "$work/one-run"
    rm -f "$folder"/*.txt "$folder"/*.bak
    each+="$(seconds loop "$@" -- "${lists[@]}") "
    # Both ways wrote the same batch lists.
    diff -r "$work/one-run" "$folder" >/dev/null || { echo "$label: the two ways differ" >&2; exit 1; }
    rm -rf "$work/one-run"
  done
  local a b
  a=$(best <<<"$all")
  b=$(best <<<"$each")
  awk -v l="$label" -v n="${#lists[@]}" -v a="$a" -v b="$b" \
    'BEGIN { printf "%-28s %5d lists: one run %7.3f s, one run per list %7.3f s, ratio %5.1f\n", l, n, a, b, b / a }'
}

# A shell loop of one run per list: loop COMMAND... -- LIST...
loop() {
  local command=()
  while [ "$1" != -- ]; do command+=("$1"); shift; done
  shift
  for list in "$@"; do "${command[@]}" "$list" || true; done
}

make_lists "$work/native" 2000
compare "cap2batch" "$work/native" "$build/cap2batch"

# Peak resident memory in KiB, the median of five runs of "$@" (a run's
# figure wanders by a tenth from one run to the next).
peak_kib() {
  for _ in 1 2 3 4 5; do
    rm -f "$work/native"/*.txt "$work/native"/*.bak
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
  done | sort -g | sed -n 3p
}
one=$(peak_kib "$build/cap2batch" "$work/native/tape0001.cbl")
all=$(peak_kib "$build/cap2batch" "$work/native"/*.cbl)
awk -v one="$one" -v all="$all" \
  'BEGIN { printf "peak RSS (median of 5): one list %d KiB, 2000 lists in one run %d KiB (%+.1f %%)\n", one, all, (all - one) * 100 / one }'

# 2,000 lists in 20 folders of 100: one run given the parent folder against
# one run given every list by name, in the walk's order.
native_tree() {
  local tree=$work/tree
  mkdir -p "$tree"
  for f in $(seq -f %02g 20); do
    mkdir -p "$tree/reel$f"
    for i in $(seq -f %03g 100); do cp "$work/one.cbl" "$tree/reel$f/tape$i.cbl"; done
  done
  local lists=("$tree"/reel*/*.cbl) folder="" named=""
  for _ in $(seq "$rounds"); do
    find "$tree" -name '*.txt*' -delete
    folder+="$(seconds "$build/cap2batch" "$tree") "
    find "$tree" -name '*.txt*' -delete
    named+="$(seconds "$build/cap2batch" "${lists[@]}") "
  done
  local a b
  a=$(best <<<"$folder")
  b=$(best <<<"$named")
  awk -v n="${#lists[@]}" -v a="$a" -v b="$b" \
    'BEGIN { printf "cap2batch, 20 folders       %5d lists: the folder %7.3f s, every list by name %7.3f s, ratio %5.2f\n", n, a, b, a / b }'
}
native_tree

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv="
unset DISPLAY WAYLAND_DISPLAY
bash tools/wine-session.sh start "$work/wine" win64
export WINEPREFIX=$work/wine
make_lists "$work/wine-lists" 200
compare "cap2batch.exe under Wine" "$work/wine-lists" wine "$exe"

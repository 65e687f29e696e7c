#!/usr/bin/env bash
# Measures progcut and d88info on images made by the project's image
# builder: the bytes each reads of each image against its floor (progcut)
# or its size (d88info), peak memory against a C++ "hello", instructions on
# the standard disk, and times; beside the reader without its track index
# (the walking reader) and, with --before REV, beside that git revision's
# tools. Checks the targets and exits with 1 when one is missed.
# bench/README.md says what each image and measure is, what it needs, and
# how to read the figures.
#   bash bench/run.sh [--before REV] [--cores LIST]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
before=""
# Cores 0 to 3 are kept for other work on a shared machine.
cores="4-14"
while [ $# -gt 0 ]; do
  case "$1" in
    --before) before="${2:?--before needs a git revision}"; shift 2 ;;
    --cores) cores="${2:?--cores needs a list of cores}"; shift 2 ;;
    *) echo "usage: bash bench/run.sh [--before REV] [--cores LIST]" >&2; exit 2 ;;
  esac
done
# Every program measured runs on one core of the list, the first.
core="${cores%%[-,]*}"
pin() { taskset -c "$core" "$@"; }

build() {  # DIR SOURCE, then extra configure arguments
  local dir="$1" source="$2"; shift 2
  taskset -c "$cores" cmake -S "$source" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DD88_BUILD_TESTS=OFF "$@" >/dev/null
  taskset -c "$cores" cmake --build "$dir" --target progcut d88info make_d88 >/dev/null
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build "$root/build/bench" "$root"
build "$root/build/bench-walking" "$root" -DD88_PLAIN_LOOKUPS=ON
ours="$root/build/bench"
walking="$root/build/bench-walking"
if [ -n "$before" ]; then
  mkdir "$work/before"
  git -C "$root" archive "$before" | tar -x -C "$work/before"
  # Its sources lie in a new temporary directory each run, which a cache
  # of an earlier run's would refuse.
  rm -rf "$root/build/bench-before"
  build "$root/build/bench-before" "$work/before"
fi
printf '#include <iostream>\nint main() { std::cout << "hello\\n"; }\n' >"$work/hello.cpp"
g++ -O2 -o "$work/hello" "$work/hello.cpp"
hello="$work/hello"

# The revision measured, for the figures to name.
revision=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo "no git revision")
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  revision="$revision with changes not committed"
fi
echo "Measured at $revision, on $(uname -m), $(nproc) processors."
echo

make_d88="$ours/make_d88"
cd "$work"
# Each class: its image, and the disk progcut cuts.
classes=(standard many distinct-1024 distinct-16000 hostile header-heavy shuffled-24000 shuffled-33000
         shuffled-65535 large-set)
declare -A kind=([standard]=standard [many]=many-disks [distinct-1024]=distinct-1024
                 [distinct-16000]=distinct-16000 [hostile]=hostile [header-heavy]=header-heavy
                 [shuffled-24000]=shuffled-24000 [shuffled-33000]=shuffled-33000
                 [shuffled-65535]=shuffled-65535 [large-set]=large-set)
declare -A disk=([many]=63)
for class in "${classes[@]}"; do "$make_d88" "${kind[$class]}" "$class.d88"; done

# Bytes read of the image: the reads on the descriptor that openat returned
# for it, up to its close.
bytes_read() {  # PROGRAM ARGUMENTS... (the image last)
  local image="${*: -1}"
  pin strace -o calls.trace -e trace=openat,read,pread64,lseek,close "$@" >/dev/null 2>&1 || true
  awk -v image="$image" '
    index($0, "openat(") && index($0, "\"" image "\"") { split($0, r, "= "); fd = r[2] + 0; open = 1; next }
    open && $0 ~ "^close\\(" fd "\\)" { open = 0 }
    open && $0 ~ "^(read|pread64)\\(" fd "," && $NF + 0 > 0 { bytes += $NF }
    END { printf "%d\n", bytes }' calls.trace
}
# Peak resident memory in KiB, as time(1) tells it.
peak_kib() {
  pin /usr/bin/time -o peak.txt -f "%M" "$@" >/dev/null 2>&1 || true
  tail -n 1 peak.txt
}
# The same of PROGRAM reading IMAGE through a pipe (the pipe's writer, cat,
# apart).
peak_piped_kib() {  # IMAGE PROGRAM ARGUMENTS...
  local image="$1"; shift
  cat "$image" | { pin /usr/bin/time -o peak.txt -f "%M" "$@" >/dev/null 2>&1 || true; }
  tail -n 1 peak.txt
}
instructions() {
  pin valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | awk '/Collected :/ { print $4 }'
}
# Times in microseconds of RUNS runs of each command line (separated by
# "--"), the commands run in turn in each round, so that the machine's load
# falls on all alike: for each command, "median spread" (spread: the
# middle half of the runs, from the first quartile to the third).
times_us() {  # RUNS COMMAND... -- COMMAND... ...
  local runs="$1"; shift
  local -a commands=() current=()
  for word in "$@" --; do
    if [ "$word" = -- ]; then commands+=("${current[*]}"); current=(); else current+=("$word"); fi
  done
  local round i start end
  for i in "${!commands[@]}"; do : >"times.$i"; done
  for round in $(seq "$runs"); do
    for i in "${!commands[@]}"; do
      start=$(date +%s%N); eval "pin ${commands[$i]}" >/dev/null 2>&1 || true; end=$(date +%s%N)
      echo $(( (end - start) / 1000 )) >>"times.$i"
    done
  done
  for i in "${!commands[@]}"; do
    sort -n "times.$i" | awk '{ t[NR] = $1 } END {
      printf "%d %d-%d\n", t[int((NR + 1) / 2)], t[int(NR / 4) + 1], t[int(3 * NR / 4) + 1] }'
  done
}
ms() { awk -v u="$1" 'BEGIN { printf "%.2f ms", u / 1000 }'; }

missed=0
target() {  # TEXT MET
  if [ "$2" -eq 1 ]; then echo "| $1 | met |"; else echo "| $1 | MISSED |"; missed=1; fi
}

helloPeak=$(peak_kib "$hello")
echo "A C++ \"hello\": peak resident memory $helloPeak KiB."
echo
echo "| Class | size | progcut: bytes read | floor in pages | times the floor | walking reader | before | progcut peak KiB | d88info: bytes read | times the file | before | d88info peak KiB |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
targets=()
for class in "${classes[@]}"; do
  image="$class.d88"
  size=$(stat -c %s "$image")
  d="${disk[$class]:-0}"
  read -r _ pages _ < <(python3 "$root/bench/floor.py" "$image" "$d")
  mine=$(bytes_read "$ours/progcut" -d "$d" "$image")
  walked=$(bytes_read "$walking/progcut" -d "$d" "$image")
  old="-"; oldInfo="-"
  if [ -n "$before" ]; then
    old=$(bytes_read "$root/build/bench-before/progcut" -d "$d" "$image")
    oldInfo=$(bytes_read "$root/build/bench-before/d88info" "$image")
  fi
  info=$(bytes_read "$ours/d88info" "$image")
  peak=$(peak_kib "$ours/progcut" -d "$d" "$image")
  infoPeak=$(peak_kib "$ours/d88info" "$image")
  ratio=$(awk -v a="$mine" -v p="$pages" 'BEGIN { printf "%.3f", a / p }')
  infoRatio=$(awk -v a="$info" -v s="$size" 'BEGIN { printf "%.3f", a / s }')
  echo "| $class | $size | $mine | $pages | $ratio | $walked | $old | $peak | $info | $infoRatio | $oldInfo | $infoPeak |"
  targets+=("progcut on $class: at most 1.2 times the floor ($ratio)|$(( 10 * mine <= 12 * pages ))")
  # Counts that claim more headers than a track stores walk on into the
  # next track, whose headers its own walk reads again: there no more
  # than --summary read before (1.16 times).
  most=110
  [ "$class" = hostile ] && most=116
  targets+=("d88info on $class: at most $(awk -v m="$most" 'BEGIN { printf "%.2f", m / 100 }') times the file ($infoRatio)|$(( 100 * info <= most * size ))")
done
rm -f PROG

# The 200 MiB set through a pipe: progcut keeps the disk it cuts, d88info
# the whole stream.
echo
set200=large-set.d88
diskSize=$(python3 -c 'import struct,sys; f=open(sys.argv[1],"rb"); f.seek(28); print(struct.unpack("<I", f.read(4))[0])' "$set200")
piped=$(peak_piped_kib "$set200" "$ours/progcut" -)
pipedOut=$(peak_piped_kib "$set200" "$ours/progcut" -o - -)
pipedInfo=$(peak_piped_kib "$set200" "$ours/d88info" -s -)
echo "| $set200 through a pipe ($(stat -c %s "$set200") bytes, disk 0 $diskSize bytes) | peak KiB |"
echo "|---|---|"
echo "| progcut - | $piped |"
echo "| progcut -o - - | $pipedOut |"
echo "| d88info -s - | $pipedInfo |"
if [ -n "$before" ]; then
  echo "| progcut - (before) | $(peak_piped_kib "$set200" "$root/build/bench-before/progcut" -) |"
fi
bound=$(( helloPeak + diskSize / 1024 + 1024 ))
targets+=("progcut - on the 200 MiB set: at most hello + the disk + 1 MiB ($piped KiB, at most $bound)|$(( piped <= bound ))")
rm -f PROG

# Instructions on the standard disk: ours, the walking reader, before.
echo
echo "| Instructions on the standard disk (user space) | progcut | d88info |"
echo "|---|---|---|"
mineIr=$(instructions "$ours/progcut" standard.d88)
echo "| ours | $mineIr | $(instructions "$ours/d88info" standard.d88) |"
echo "| walking reader | $(instructions "$walking/progcut" standard.d88) | $(instructions "$walking/d88info" standard.d88) |"
if [ -n "$before" ]; then
  oldIr=$(instructions "$root/build/bench-before/progcut" standard.d88)
  echo "| $before | $oldIr | $(instructions "$root/build/bench-before/d88info" standard.d88) |"
  targets+=("progcut on the standard disk: no more instructions than $before ($mineIr against $oldIr)|$(( mineIr <= oldIr ))")
fi
rm -f PROG

# Times, pinned, in turn, 21 rounds: median and the middle half.
echo
echo "| Times (median, middle half), 21 rounds in turn | hello | progcut | progcut -o - | before progcut | d88info | before d88info |"
echo "|---|---|---|---|---|---|---|"
for class in standard many distinct-16000 hostile shuffled-65535; do
  image="$class.d88"
  d="${disk[$class]:-0}"
  lines=("$hello" -- "$ours/progcut" -d "$d" "$image" -- "$ours/progcut" -o - -d "$d" "$image" -- "$ours/d88info" "$image")
  if [ -n "$before" ]; then
    lines+=(-- "$root/build/bench-before/progcut" -d "$d" "$image" -- "$root/build/bench-before/d88info" "$image")
  fi
  mapfile -t got < <(times_us 21 "${lines[@]}")
  cell() { read -r m s <<<"$1"; echo "$(ms "$m") ($s us)"; }
  oldCut="-"; oldList="-"
  if [ -n "$before" ]; then oldCut=$(cell "${got[4]}"); oldList=$(cell "${got[5]}"); fi
  echo "| $class | $(cell "${got[0]}") | $(cell "${got[1]}") | $(cell "${got[2]}") | $oldCut | $(cell "${got[3]}") | $oldList |"
done
rm -f PROG

echo
echo "| Target | met |"
echo "|---|---|"
for entry in "${targets[@]}"; do target "${entry%|*}" "${entry##*|}"; done
exit "$missed"

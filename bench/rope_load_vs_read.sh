#!/usr/bin/env bash
# Loading a 100 MB text into the editor's buffer (rope) in one pass, against reading the same file
# whole into memory and nothing more: time and peak memory, as whole processes.
#   bench/rope_load_vs_read.sh [RUNS] [MB]     (build first: scripts/build --bench)
# Goals: at most 1.3 times the time, and peak memory at most 1.3 times the file's size.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/whole_process.sh"
bin=${BUILD:-$top/build/release}/bench/rope_buffer_bench
runs=${1:-11}
mb=${2:-100}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bin" --fixture "$dir/text.txt" "$mb"
compare "$runs" "load into the buffer" "read the file alone" -- "$bin" --load "$dir/text.txt" -- "$bin" --read "$dir/text.txt"
# For comparison, the way before the one-pass load: the whole file read, then the rope built.
compare "$runs" "read, then build from the copy" "read the file alone" -- "$bin" --load-via-string "$dir/text.txt" -- "$bin" --read "$dir/text.txt"
awk -v size="$(stat -c %s "$dir/text.txt")" 'BEGIN { printf "file: %.1f MiB\n", size / 1048576 }'

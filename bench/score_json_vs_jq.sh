#!/usr/bin/env bash
# Reading the 16-track, 20 000-note score's JSON (2.7 MB) and writing it again, against `jq .` on
# the same file, as whole processes. Our output is checked byte for byte against the input first.
#   bench/score_json_vs_jq.sh [RUNS]     (build first: scripts/build --bench)
# Goal: at most 0.5 times jq's time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/whole_process.sh"
need_peer jq jq
bin=${BUILD:-$top/build/release}/bench/score_files_bench
runs=${1:-21}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bin" --fixtures "$dir"
"$bin" --json "$dir/score.json" | cmp - "$dir/score.json"
compare "$runs" "score JSON read + write" "jq ." -- "$bin" --json "$dir/score.json" -- jq . "$dir/score.json"

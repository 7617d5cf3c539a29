#!/usr/bin/env bash
# Sealing 100 versions of the 20 000-note score in a project (encoding and hashing every version,
# 20.5 MB in all), against `b3sum --num-threads 1` hashing the same 100 encodings from one file, as
# whole processes. The fixtures are written just before timing: a file that has sat in the page
# cache for a while costs b3sum more page faults.
#   bench/seal_vs_b3sum.sh [RUNS]     (build first: scripts/build --bench -- --target seal_process)
# Goal: at most 1.1 times b3sum's time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/whole_process.sh"
need_peer b3sum b3sum
bin=${BUILD:-$top/build/release}/bench/seal_process
runs=${1:-31}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bin" --fixtures "$dir"
compare "$runs" "seal 100 versions" "b3sum --num-threads 1" -- "$bin" --seal -- b3sum --num-threads 1 "$dir/versions.bin"

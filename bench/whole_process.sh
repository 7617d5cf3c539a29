#!/usr/bin/env bash
# Shared by the scripts that time one of our programs against a peer program as whole processes.
set -euo pipefail

# Installs a Debian package when its command is missing, as scripts/deps does.
need_peer() {
  local cmd=$1 pkg=$2
  command -v "$cmd" >/dev/null && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing $pkg for $cmd" >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$pkg" >/dev/null
}

# Runs whole_process.py (see there): compare RUNS LABEL_A LABEL_B -- A... -- B...
compare() {
  need_peer python3 python3
  need_peer taskset util-linux
  python3 "$(dirname "${BASH_SOURCE[0]}")/whole_process.py" "$@"
}

#!/usr/bin/env bash
# The benchmarks of tausens against what a user would otherwise run (targets.py).
#   bench/run.sh [BUILD_DIR] [targets.py options: --old OLD_TAUSENS --quick --repeat N --only TEXT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
shift || true
exec python3 "$here/targets.py" "$build/tausens" "$@"

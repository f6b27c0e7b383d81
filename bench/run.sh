#!/usr/bin/env bash
# Benchmarks tausens against Cantera's own reactor network (see compare.py).
#   bench/run.sh [BUILD_DIR] [--quick]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
shift || true
exec python3 "$here/compare.py" "$build/tausens" "$build/bench_stages" "$@"

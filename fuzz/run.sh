#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs each for a bounded time,
# keeping what they learn in fuzz/corpus/<harness>/.
#   fuzz/run.sh [SECONDS_PER_HARNESS]   (default 120)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-120}
build=$root/build-fuzz
prefix=$("$root/deps/bootstrap.sh" | tail -n 1)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCANTERA_PREFIX="$prefix" -DTAUSENS_FUZZ=ON -DTAUSENS_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz_dpdt fuzz_cmdline
mkdir -p "$here/findings"
export LSAN_OPTIONS="suppressions=$here/lsan.supp"
for h in dpdt cmdline; do
  mkdir -p "$here/corpus/$h"
  echo "== fuzz_$h for $seconds s"
  # close_fd_mask=3: the program's own output stays out of the fuzzer's log.
  "$build/fuzz_$h" "$here/corpus/$h" -max_total_time="$seconds" -timeout=20 \
    -rss_limit_mb=4096 -close_fd_mask=3 -artifact_prefix="$here/findings/$h-" \
    -print_final_stats=1 2>"$build/fuzz_$h.log" || { tail -n 60 "$build/fuzz_$h.log"; exit 1; }
  grep -E '^stat::number_of_executed_units|^Done' "$build/fuzz_$h.log" || true
  # Keep the corpus small: only inputs that add coverage.
  rm -rf "$build/merged-$h" && mkdir -p "$build/merged-$h"
  "$build/fuzz_$h" -merge=1 -close_fd_mask=3 "$build/merged-$h" "$here/corpus/$h" 2>/dev/null
  if [ -n "$(ls -A "$build/merged-$h")" ]; then
    rm -rf "$here/corpus/$h" && mv "$build/merged-$h" "$here/corpus/$h"
  fi
done

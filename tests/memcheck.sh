#!/usr/bin/env bash
# A full -s -S run on h2o2.yaml under valgrind memcheck; fails on any memory
# error or definitely lost block.
#   tests/memcheck.sh path/to/tausens
set -euo pipefail
tausens=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
start=$(date +%s)
valgrind --tool=memcheck --error-exitcode=97 --leak-check=full \
  --errors-for-leak-kinds=definite --show-leak-kinds=definite --track-origins=yes \
  --log-file=memcheck.log \
  "$tausens" -T 1200 -P 1 -m h2o2.yaml -c H2:2,O2:1,N2:3.76 -t 1e-3 -s -S >stdout.txt 2>stderr.txt || {
  status=$?
  cat memcheck.log stderr.txt >&2
  echo "memcheck: failed with status $status" >&2
  exit 1
}
grep -q 'ERROR SUMMARY: 0 errors' memcheck.log
echo "memcheck: clean ($(grep -c '^Reaction' stdout.txt) reactions, $(($(date +%s) - start)) s)"

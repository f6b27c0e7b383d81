#!/usr/bin/env bash
# wheel_test.sh CHECKOUT SCRATCH TAUSENS: builds the wheel of the Python package (as make wheel
# does, its build tree in SCRATCH), installs it into a fresh virtual environment (the system's
# numpy, pandas and Snakemake visible, nothing downloaded) and checks there that `import
# tausens`, the commands, a sweep through Snakemake and Cantera's mechanism files work, with the
# bootstrap's cache hidden, and that their numbers are the binary TAUSENS's; and that the
# extension needs no library but those of the Debian packages doc/python.md names.
set -euo pipefail
checkout=$1 scratch=$2 tausens=$3
venv=$scratch/venv self=$(realpath "$0")

if [ "${4:-}" != --cache-hidden ]; then
  rm -rf "$scratch/dist" "$venv" "$scratch/run"
  mkdir -p "$scratch/run" "$scratch/empty"
  python3 -m pip wheel --quiet --disable-pip-version-check --no-build-isolation --no-deps \
    --config-settings=build-dir="$scratch/build" "$checkout/python" -w "$scratch/dist"
  python3 -m venv --system-site-packages "$venv"
  "$venv/bin/pip" install --quiet --disable-pip-version-check --no-index "$scratch"/dist/*.whl

  # The extension's libraries: each of a package named in doc/python.md (or of the C and C++
  # run-time libraries every Debian system has).
  named=$(sed -n 's/^ *apt-get install //p' "$checkout/doc/python.md")
  [ -n "$named" ] || { echo "doc/python.md names no package to install"; exit 1; }
  for extension in "$venv"/lib/python*/site-packages/tausens/_core*.so \
                   "$venv"/lib/python*/site-packages/tausens/bin/tausens; do
    for library in $(ldd "$extension" | awk '$2 == "=>" { print $3 }'); do
      # dpkg knows a file by one of its names: /lib/... or, merged, /usr/lib/...
      package=$({ dpkg -S "$library" || dpkg -S "$(realpath "$library")"; } 2>/dev/null \
                | sed 's/:.*//' | head -1)
      case " $named libc6 libstdc++6 libgcc-s1 " in
        *" $package "*) ;;
        *) echo "$extension needs $library (package '$package'), not named in doc/python.md"
           exit 1 ;;
      esac
    done
  done

  # The oracle: the binary built beside, with the bootstrap's cache.
  cd "$scratch/run"
  for T in 1100 1200; do
    "$tausens" -T $T -P 1 -m h2o2.yaml -c H2:2,O2:1,N2:3.76 -t 1e-3 -s >"expected-$T.txt"
  done
  rm -f ./*.dat ./*.json ./*.csv
  # Hidden in a mount namespace of the test's own, where the kernel lets one be made.
  prefix=$("$checkout/deps/bootstrap.sh" --prefix)
  if unshare -rm true 2>/dev/null; then
    exec unshare -rm "$self" "$checkout" "$scratch" "$tausens" --cache-hidden "$prefix"
  fi
  echo "note: no mount namespace can be made here: the bootstrap's cache stays visible"
else
  mount --bind "$scratch/empty" "$5"
  [ -z "$(ls -A "$5")" ] || { echo "the bootstrap's cache $5 is not hidden"; exit 1; }
  cd "$scratch/run"
fi
unset CANTERA_DATA PYTHONPATH TAUSENS_BINARY

expected=$(grep '^KinSOL Ignition Delay:' expected-1200.txt)
got=$("$venv/bin/python" -c "
import tausens
assert tausens.__file__.startswith('$venv/'), tausens.__file__
r = tausens.ignition('h2o2.yaml', 1200.0, 1.0, 'H2:2,O2:1,N2:3.76', time=1e-3, sensitivities=True)
print(f'KinSOL Ignition Delay: {r.bvp_ignition_delay:15.6e}s')")
[ "$got" = "$expected" ] || { echo "the wheel's delay '$got', the binary's '$expected'"; exit 1; }
# A file of the working directory's comes before the wheel's copy of the same name.
mkdir own && cp "$checkout/tests/fixtures/argon.yaml" own/gri30.yaml
(cd own && "$venv/bin/python" -c "
import tausens
assert tausens.ignition('gri30.yaml', 1000.0, 1.0, 'AR:1', time=1e-3).summary['n_species'] == 1")
(cd own && "$venv/bin/tausens" -T 1000 -P 1 -m gri30.yaml -c AR:1 -t 1e-3 >/dev/null 2>&1 &&
  grep -q '"n_species": 1,' summary.json)
# The installed binary and commands.
"$venv/bin/tausens" -T 1200 -P 1 -m gri30.yaml -c H2:2,O2:1,N2:3.76 -t 1e-3 -s >gri30.txt
grep -q '^KinSOL Ignition Delay:' gri30.txt
"$venv/bin/tausens" -T 1200 -P 1 -m h2o2.yaml -c H2:2,O2:1,N2:3.76 -t 1e-3 -s \
  | grep -xF "$expected" >/dev/null
# Its signals as the binary's: standard output into a closed pipe stops both alike.
statuses=()
for command in "$tausens" "$venv/bin/tausens"; do
  set +o pipefail
  "$command" -T 1200 -P 1 -m h2o2.yaml -c H2:2,O2:1,N2:3.76 -t 1e-3 -o closed 2>/dev/null | true
  statuses+=("${PIPESTATUS[0]}")
  set -o pipefail
done
[ "${statuses[0]}" = "${statuses[1]}" ] || { echo "into a closed pipe: ${statuses[*]}"; exit 1; }
"$venv/bin/tausens-plot" . >/dev/null
ls sensitivities.png >/dev/null
"$venv/bin/tausens-sweep" --help | grep -q '^usage: tausens-sweep'

# A sweep of two cases through Snakemake, the wheel's binary found by the package's tools (its
# directory not on PATH).
printf '%s\n' "mechanism: h2o2.yaml" "composition: H2:2,O2:1,N2:3.76" "T0: [1100, 1200]" "P: 1" \
  "time: 1.0e-3" "sensitivities: true" >sweep.yaml
"$venv/bin/tausens-sweep" sweep.yaml --cores 2 --output sweep >sweep.txt 2>&1 \
  || { cat sweep.txt; exit 1; }
"$venv/bin/python" - <<'EOF'
import csv, re
rows = list(csv.DictReader(open("sweep/sweep.csv")))
assert [(r["T0_K"], r["status"]) for r in rows] == [("1100.0", "ok"), ("1200.0", "ok")], rows
for r in rows:
    printed = open(f"expected-{r['T0_K'][:-2]}.txt").read()
    for label, column in (("Ignition Delay:", "ignition_delay_s"),
                          ("KinSOL Ignition Delay:", "bvp_ignition_delay_s")):
        want = re.search("^" + label + r"\s*(\S+)s$", printed, re.M).group(1)
        assert f"{float(r[column]):.6e}" == want, (r["case"], column, r[column], want)
EOF
echo "1 passed, 0 failed"

#!/usr/bin/env bash
# wheel_test.sh CHECKOUT SCRATCH TAUSENS: builds the wheel of the Python package (as make wheel
# does, its build tree in SCRATCH), installs it into a fresh virtual environment (the system's
# numpy and pandas visible, nothing downloaded) and checks there that `import tausens`, the
# commands and Cantera's mechanism files work, and that its delay is the binary TAUSENS's.
set -euo pipefail
checkout=$1 scratch=$2 tausens=$3
rm -rf "$scratch/dist" "$scratch/venv" "$scratch/run"
mkdir -p "$scratch/run"
python3 -m pip wheel --quiet --disable-pip-version-check --no-build-isolation --no-deps \
  --config-settings=build-dir="$scratch/build" "$checkout/python" -w "$scratch/dist"
python3 -m venv --system-site-packages "$scratch/venv"
"$scratch/venv/bin/pip" install --quiet --disable-pip-version-check --no-index "$scratch"/dist/*.whl
cd "$scratch/run"
args=(-T 1200 -P 1 -m h2o2.yaml -c H2:2,O2:1,N2:3.76 -t 1e-3 -s)
expected=$("$tausens" "${args[@]}" | grep '^KinSOL Ignition Delay:')
rm -f ./*.dat ./*.json ./*.csv
got=$(env -u PYTHONPATH "$scratch/venv/bin/python" -c "
import tausens
assert tausens.__file__.startswith('$scratch/venv/'), tausens.__file__
r = tausens.ignition('h2o2.yaml', 1200.0, 1.0, 'H2:2,O2:1,N2:3.76', time=1e-3, sensitivities=True)
print(f'KinSOL Ignition Delay: {r.bvp_ignition_delay:15.6e}s')")
[ "$got" = "$expected" ] || { echo "the wheel's delay '$got', the binary's '$expected'"; exit 1; }
# The installed binary and commands.
"$scratch/venv/bin/tausens" "${args[@]}" | grep -xF "$expected" >/dev/null
"$scratch/venv/bin/tausens-plot" . >/dev/null
ls sensitivities.png >/dev/null
"$scratch/venv/bin/tausens-sweep" --help | grep -q '^usage: tausens-sweep'
echo "1 passed, 0 failed"

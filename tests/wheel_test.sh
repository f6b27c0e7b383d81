#!/usr/bin/env bash
# wheel_test.sh CHECKOUT SCRATCH TAUSENS: builds and repairs the wheel of the Python package as
# make wheel does (its build tree in SCRATCH) and checks it: its platform tag the one auditwheel
# finds, the licence of every library it carries, ldd of the extension and the binary finding
# nothing outside the wheel but the C and C++ run time and libm/libc. Then it installs the wheel
# into a fresh virtual environment (the system's numpy, pandas, Cantera and Snakemake visible,
# nothing downloaded) and, with the Debian libraries the wheel carries, the serial OpenBLAS and
# the bootstrap's cache hidden, runs there the package, its commands, a -s and a -s --method
# adjoint run, a two-case sweep through Snakemake and the example notebook, their numbers the
# binary TAUSENS's.
set -euo pipefail
mkdir -p "$2"
checkout=$(realpath "$1") scratch=$(realpath "$2") tausens=$(realpath "$3")
venv=$scratch/venv self=$(realpath "$0")
# What a wheel may need from the system: the C and C++ run time, libm and libc.
system_libraries=" libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1 "

fail() { echo "$*"; exit 1; }

# Every library the extension and the binary load: in the wheel or of the system's few.
check_ldd() {
  local site=$1 file line name path
  for file in "$site"/tausens/_core*.so "$site"/tausens/bin/tausens; do
    [ -f "$file" ] || fail "no $file in the wheel"
    ldd "$file" >"$scratch/ldd.txt" 2>&1 || fail "ldd $file: $(cat "$scratch/ldd.txt")"
    while read -r line; do
      case $line in *"=>"*) ;; *) continue ;; esac
      name=${line%% =>*} path=${line#*=> } path=${path%% (*}
      case $path in
        "$site"/*) ;;
        *) [[ $system_libraries == *" $name "* ]] ||
             fail "$file loads $name from $path, outside the wheel" ;;
      esac
    done <"$scratch/ldd.txt"
  done
}

# The exit status of a run whose standard output goes into a closed pipe.
into_closed_pipe() {
  set +o pipefail
  "$1" -T 1200 -P 1 -m h2o2.yaml -c H2:2,O2:1,N2:3.76 -t 1e-3 -o closed 2>/dev/null | true
  echo "${PIPESTATUS[0]}"
  set -o pipefail
}

if [ "${4:-}" != --hidden ]; then
  rm -rf "$scratch/plain" "$scratch/dist" "$venv" "$scratch/run"
  mkdir -p "$scratch/run" "$scratch/empty"
  : >"$scratch/empty-file"
  python3 -m pip wheel --quiet --disable-pip-version-check --no-build-isolation --no-deps \
    --config-settings=build-dir="$scratch/build" "$checkout/python" -w "$scratch/plain"
  wheel=$(python3 "$checkout/python/repair_wheel.py" "$scratch"/plain/tausens-*.whl \
          "$scratch/dist" | tail -1)
  echo "the repaired wheel: $(basename "$wheel"), $(du -k "$wheel" | cut -f1) kB"

  # The oldest platform its symbols allow, as auditwheel reads the repaired wheel.
  tag=$(python3 -m auditwheel show "$wheel" 2>&1 | tr -s ' \n' ' ' |
        sed -n 's/.*consistent with the following platform tag: "\([^"]*\)".*/\1/p')
  [[ $tag == manylinux_* && $wheel == *"-$tag.whl" ]] ||
    fail "the wheel $(basename "$wheel") is not tagged $tag, which auditwheel finds"

  python3 -m venv --system-site-packages "$venv"
  "$venv/bin/pip" install --quiet --disable-pip-version-check --no-index "$wheel"
  site=$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
  [ -n "$(ls "$site"/tausens.libs)" ] || fail "the wheel carries no library"

  # Each library carried comes with its Debian package's copyright file; so do the libraries
  # linked in statically, Cantera and nanobind.
  licences=$(echo "$site"/tausens-*.dist-info/licenses)
  hidden_packages=(libopenblas0-serial)
  for library in "$site"/tausens.libs/*; do
    # auditwheel names its copy libNAME-HASH.so.N of the system's libNAME.so.N.
    original=$(basename "$library" | sed 's/-[0-9a-f]\{8\}\.so/.so/')
    package=$(dpkg -S "*/$original" 2>/dev/null | sed 's/:.*//' | head -1)
    [ -n "$package" ] || fail "no Debian package has $original, copied into the wheel"
    [ -s "$licences/$package/copyright" ] || fail "the wheel carries $original without the copyright of $package"
    hidden_packages+=("$package")
  done
  for licence in liblapack-dev/copyright libblas-dev/copyright cantera/License.txt \
                 nanobind/LICENSE; do
    [ -s "$licences/$licence" ] || fail "the wheel has no $licence"
  done

  check_ldd "$site"

  # The oracle: the binary built beside, with the bootstrap's cache and the Debian libraries;
  # on the reference band LU, as the wheel's run where the serial OpenBLAS is hidden.
  cd "$scratch/run"
  for T in 1100 1200; do
    TAUSENS_REFERENCE_BAND_LU=1 "$tausens" -T $T -P 1 -m h2o2.yaml -c H2:2,O2:1,N2:3.76 \
      -t 1e-3 -s >"expected-$T.txt"
  done
  mkdir expected-adjoint
  (cd expected-adjoint && TAUSENS_REFERENCE_BAND_LU=1 "$tausens" -T 1200 -P 1 -m h2o2.yaml \
     -c H2:2,O2:1,N2:3.76 -t 1e-3 -s \
     --method adjoint >stdout.txt)
  "$tausens" --version >expected-version.txt
  into_closed_pipe "$tausens" >expected-closed-pipe.txt
  rm -f ./*.dat ./*.json ./*.csv

  # Hidden: every file of the Debian packages whose libraries the wheel carries (of the serial
  # OpenBLAS too), in a mount namespace of the test's own, where the kernel lets one be made.
  for package in $(printf '%s\n' "${hidden_packages[@]}" | sort -u); do
    dpkg -L "$package" | while read -r path; do
      if [ -f "$path" ] && [ ! -L "$path" ]; then realpath "$path"; fi
    done
  done | grep '/lib/' | sort -u >"$scratch/hidden.txt"
  prefix=$("$checkout/deps/bootstrap.sh" --prefix)
  if unshare -rm true 2>/dev/null; then
    exec unshare -rm "$self" "$checkout" "$scratch" "$tausens" --hidden "$prefix"
  fi
  echo "note: no mount namespace can be made here: the Debian libraries and the bootstrap's" \
       "cache stay visible"
else
  mount --bind "$scratch/empty" "$5"
  [ -z "$(ls -A "$5")" ] || fail "the bootstrap's cache $5 is not hidden"
  while read -r path; do mount --bind "$scratch/empty-file" "$path"; done <"$scratch/hidden.txt"
  mount --bind "$scratch/empty" /usr/lib/x86_64-linux-gnu/openblas-serial
  ! python3 -c 'import ctypes; ctypes.CDLL("libsundials_cvodes.so.6")' 2>/dev/null ||
    fail "Debian's SUNDIALS is not hidden"
  site=$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
  check_ldd "$site"
  cd "$scratch/run"
fi
unset CANTERA_DATA PYTHONPATH TAUSENS_BINARY TAUSENS_REFERENCE_BAND_LU

# The versions, from the package as from the binary.
"$venv/bin/python" -m tausens --version | cmp - expected-version.txt ||
  fail "python -m tausens --version differs from the binary's --version"
"$venv/bin/tausens" --version | cmp - expected-version.txt
if "$venv/bin/python" -m tausens -T 1200 2>stderr.txt; then fail "python -m tausens ran -T"; fi
grep -q "only --version is understood" stderr.txt

expected=$(grep '^KinSOL Ignition Delay:' expected-1200.txt)
got=$("$venv/bin/python" -c "
import tausens
assert tausens.__file__.startswith('$venv/'), tausens.__file__
r = tausens.ignition('h2o2.yaml', 1200.0, 1.0, 'H2:2,O2:1,N2:3.76', time=1e-3, sensitivities=True)
print(f'KinSOL Ignition Delay: {r.bvp_ignition_delay:15.6e}s')")
[ "$got" = "$expected" ] || fail "the wheel's delay '$got', the binary's '$expected'"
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
# The adjoint's sensitivities as the binary's, to the last digit written.
mkdir adjoint
(cd adjoint && "$venv/bin/tausens" -T 1200 -P 1 -m h2o2.yaml -c H2:2,O2:1,N2:3.76 -t 1e-3 -s \
   --method adjoint >stdout.txt 2>stderr.txt) || fail "the adjoint run: $(cat adjoint/stderr.txt)"
grep -q '^Adjoint Ignition Delay' adjoint/stdout.txt
for file in sensitivities.csv ignitionSensitivities.dat; do
  cmp adjoint/$file expected-adjoint/$file || fail "the adjoint run's $file differs from the binary's"
done
[ "$(grep Delay adjoint/stdout.txt)" = "$(grep Delay expected-adjoint/stdout.txt)" ] ||
  fail "the adjoint run's delays differ from the binary's"
# Its signals as the binary's: standard output into a closed pipe stops both alike.
[ "$(into_closed_pipe "$venv/bin/tausens")" = "$(cat expected-closed-pipe.txt)" ] ||
  fail "into a closed pipe: $(into_closed_pipe "$venv/bin/tausens"), the binary's" \
       "$(cat expected-closed-pipe.txt)"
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

# The example notebook, its kernel this environment's Python (the package the wheel's).
mkdir notebook
"$venv/bin/python" - "$checkout/doc/examples/ignition.ipynb" "$venv" <<'EOF'
import os, sys
import nbclient, nbformat
path, venv = sys.argv[1:]
nb = nbformat.read(path, as_version=4)
nb.cells.insert(0, nbformat.v4.new_code_cell("import tausens; print(tausens.__file__)"))
nbclient.NotebookClient(nb, timeout=600, kernel_name="python3",
                        resources={"metadata": {"path": "notebook"}}).execute()
outputs = [o for cell in nb.cells if cell.cell_type == "code" for o in cell.outputs]
errors = [o for o in outputs if o.output_type == "error"]
assert not errors, errors
assert nb.cells[0].outputs[0].text.startswith(venv + "/"), nb.cells[0].outputs[0].text
assert sum("image/png" in o.get("data", {}) for o in outputs) == 2
EOF
echo "1 passed, 0 failed"

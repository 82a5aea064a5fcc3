# Shared by the scripts: installs the Debian packages the build needs when any is missing
# (libexpat1-dev: the second XML parser the writer's tests read back with; spdlog: the
# benchmarks' peer for the logger, used in bench/ only; help2man: the programs' manual pages).
# The last line are the readers the tests check inlet-raw's exports with (ncdump, Python's
# netCDF4 and pymzml, OpenMS FileInfo, msconvert).
inlet_packages=(cmake ninja-build g++ make pkg-config libboost-dev libpugixml-dev libgtest-dev
  libgmock-dev libbenchmark-dev libspdlog-dev libsqlite3-dev sqlite3 libcli11-dev clang
  nlohmann-json3-dev libnetcdf-dev libcairo2-dev libssl-dev libexpat1-dev help2man
  netcdf-bin python3-netcdf4 python3-pymzml topp libpwiz-tools)
# The live view (inlet-run --serve): its web server; its browser test: headless Chromium, its
# driver and Selenium.
inlet_packages+=(libcpp-httplib-dev chromium chromium-driver python3-selenium)
# The Python package (python/): its bindings, and what its tests and example use.
inlet_packages+=(pybind11-dev python3-dev python3-numpy python3-pytest python3-matplotlib)
# The fuzzers (scripts/fuzz): clang's libFuzzer runtime.
inlet_packages+=(libclang-rt-14-dev)

inlet_ensure_packages() {
  local missing=()
  local p
  for p in "${inlet_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# How many jobs the build and the tests run at once: INLET_JOBS (a whole number from 1), else
# every core. A value that is not one stops the script.
inlet_jobs() {
  local jobs=${INLET_JOBS:-}
  if [ -z "$jobs" ]; then
    nproc
    return 0
  fi
  if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "INLET_JOBS must be a whole number from 1, not \"$jobs\"" >&2
    return 1
  fi
  echo "$jobs"
}

# Configures (once) and builds the tree in $1 with the sanitizers in $INLET_SANITIZE, with
# inlet_jobs jobs.
inlet_build() {
  local dir=$1
  shift
  local gen=()
  [ -f "$dir/CMakeCache.txt" ] || gen=(-G Ninja)
  # Benchmarks measure the plain build only; a sanitizer build would spend its time compiling them.
  local bench=ON
  [ -n "${INLET_SANITIZE:-}" ] && bench=OFF
  cmake -S . -B "$dir" "${gen[@]}" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DINLET_SANITIZE="${INLET_SANITIZE:-}" -DINLET_BUILD_BENCHMARKS="$bench" \
    -DPython3_EXECUTABLE="${INLET_PYTHON:-/usr/bin/python3}" "$@" >/dev/null
  local jobs
  jobs=$(inlet_jobs) || return 1
  cmake --build "$dir" -j"$jobs" "${INLET_BUILD_ARGS[@]}"
}

#!/usr/bin/env bash
# Builds every program and library for the board (aarch64) into build-aarch64/, then runs the
# tests that need no outside peer under qemu-aarch64 and checks the programs' binaries.
#
#   scripts/cross-build.sh [--no-test] [ctest arguments...]
#
# What it installs on the build machine, by package name: the native build's packages
# (scripts/packages.txt: Qt's moc, rcc and uic and gSOAP's soapcpp2 run here), the cross
# compiler and qemu-user (cross/host-packages.txt). The arm64 libraries
# (cross/arm64-packages.txt and all they depend on) are never installed: apt resolves and
# downloads them with its own state under the cache folder, and they are unpacked into a
# sysroot there, so nothing installed on this machine is removed, replaced or reconfigured.
#
# Settings: PHONE_CROSS_BUILD (build folder, default build-aarch64), PHONE_CROSS_CACHE
# (downloaded packages and the sysroot, default build-aarch64/.cross), PHONE_CROSS_JOBS
# (parallel compiles, default the number of cores).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
here=$top/scripts
build=${PHONE_CROSS_BUILD:-$top/build-aarch64}
cache=${PHONE_CROSS_CACHE:-$build/.cross}
jobs=${PHONE_CROSS_JOBS:-$(nproc)}
run_tests=1
if [ "${1:-}" = --no-test ]; then
  run_tests=0
  shift
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

packages() { grep -v -E '^\s*(#|$)' "$1"; }

# Host packages: installed only when missing, and only by a plan that removes nothing.
install_host() {
  local missing=() p
  for p in $(packages "$here/cross/host-packages.txt"); do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  $sudo apt-get update -q
  if $sudo apt-get -s install --no-install-recommends "${missing[@]}" | grep -q '^Remv'; then
    echo "cross-build: installing ${missing[*]} would remove packages; refused" >&2
    exit 1
  fi
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# The sysroot: apt with a private state (an empty list of installed packages, arm64 as its only
# architecture) resolves the arm64 packages with all their dependencies and downloads them;
# dpkg-deb unpacks each. Redone only when the package list changes.
make_sysroot() {
  local sysroot=$cache/sysroot stamp=$cache/sysroot.stamp want
  want=$(sha256sum "$here/cross/arm64-packages.txt" | cut -d' ' -f1)
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
    return 0
  fi
  local state=$cache/apt
  mkdir -p "$state/lists/partial" "$state/archives/partial" "$state/etc/preferences.d"
  : >"$state/status"
  local apt=(apt-get -q
    -o APT::Architecture=arm64 -o APT::Architectures::=arm64
    -o Dir::State="$state" -o Dir::State::Lists="$state/lists" -o Dir::State::status="$state/status"
    -o Dir::Cache="$state" -o Dir::Cache::archives="$state/archives"
    -o Dir::Etc::Preferences="$state/etc/preferences" -o Dir::Etc::PreferencesParts="$state/etc/preferences.d"
    -o Debug::NoLocking=1 -o APT::Install-Recommends=0 -o APT::Sandbox::User=root)
  "${apt[@]}" update
  mapfile -t wanted < <(packages "$here/cross/arm64-packages.txt")
  "${apt[@]}" install -y --download-only "${wanted[@]}"
  rm -rf "$sysroot"
  mkdir -p "$sysroot"
  local deb
  for deb in "$state"/archives/*.deb; do
    dpkg-deb -x "$deb" "$sysroot"
  done
  # Links that point at absolute paths would leave the sysroot for the build machine's files.
  local link target
  while IFS= read -r link; do
    target=$(readlink "$link")
    case $target in
      /*) ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$target")" "$link" ;;
    esac
  done < <(find "$sysroot" -type l)
  echo "$want" >"$stamp"
}

"$here/install-deps.sh"
install_host
mkdir -p "$cache"
make_sysroot
# The emulated programs' answer to Qt's pidfd probe (scripts/cross/no-pidfd.c); the toolchain
# file preloads it from beside the sysroot.
aarch64-linux-gnu-gcc -O2 -shared -fPIC --sysroot="$cache/sysroot" -o "$cache/no-pidfd.so" "$here/cross/no-pidfd.c"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64-linux-gnu.cmake" \
    -DPHONE_SYSROOT="$cache/sysroot" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    ${PHONE_CMAKE_ARGS:-}
fi
cmake --build "$build" -j "$jobs"

# As the toolchain file's emulator: qemu does not redirect access(), by which Qt looks for
# its plugin folder.
emulator="$(command -v qemu-aarch64) -L $cache/sysroot -E QT_PLUGIN_PATH=$cache/sysroot/usr/lib/aarch64-linux-gnu/qt5/plugins -E LD_PRELOAD=$cache/no-pidfd.so"

# Every program is an aarch64 executable with debug information that loads only the board's
# libraries: no x86 interpreter, no library search path on the build machine, and each library
# it needs present in the sysroot as an aarch64 file.
check_binaries() {
  local failed=0 program path info lib found
  for program in $(packages "$here/cross/programs.txt"); do
    path=$build/$program
    info=$(file -b "$path" 2>&1)
    case $info in
      *"ELF 64-bit LSB"*"ARM aarch64"*"with debug_info"*) ;;
      *) echo "check: $program: $info"; failed=1; continue ;;
    esac
    if ! readelf -lW "$path" | grep -q 'interpreter: /lib/ld-linux-aarch64.so.1'; then
      echo "check: $program: not the aarch64 dynamic loader"; failed=1
    fi
    if readelf -dW "$path" | grep -E '\((RPATH|RUNPATH)\)'; then
      echo "check: $program: carries a library search path"; failed=1
    fi
    # The build machine's own headers (its x86 include folders) would show in the line tables.
    if readelf --debug-dump=line "$path" 2>/dev/null | grep -q 'x86_64-linux-gnu'; then
      echo "check: $program: compiled with headers of the build machine"; failed=1
    fi
    for lib in $(readelf -dW "$path" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      found=""
      for dir in usr/lib/aarch64-linux-gnu lib/aarch64-linux-gnu; do
        [ -e "$cache/sysroot/$dir/$lib" ] && found=$cache/sysroot/$dir/$lib
      done
      if [ -z "$found" ] || ! file -bL "$found" | grep -q 'ARM aarch64'; then
        echo "check: $program: needs $lib, which the board's libraries lack"; failed=1
      fi
    done
  done
  [ $failed -eq 0 ] && echo "check: $(packages "$here/cross/programs.txt" | wc -l) programs are aarch64 with debug information and the board's libraries"
  return $failed
}

# The broker started under qemu in a run root of its own relays frames between two modules as
# on x86.
probe_broker() {
  local root pid rc=0
  root=$(mktemp -d "${TMPDIR:-/tmp}/phone-cross.XXXXXX")
  mkdir -p "$root/var/run"
  PHONE_ROOT=$root $emulator "$build/broker/larkspur" >"$root/larkspur.out" 2>&1 &
  pid=$!
  python3 "$here/cross/bus-probe.py" "$root" || { rc=1; cat "$root/larkspur.out"; }
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$root"
  return $rc
}

check_binaries
probe_broker
[ $run_tests -eq 1 ] || exit 0

# The tests run through qemu (CMAKE_CROSSCOMPILING_EMULATOR); a program a test starts that is
# built for the board goes through it as well (PHONE_TEST_EMULATOR, testing/ChildProcess).
# scripts/cross/not-emulated.txt names the test programs ("program: NAME", each test carries
# its program's name as a label) and single tests (a regular expression) left out, with why.
programs=() tests=()
while IFS= read -r line; do
  case $line in
    program:*) programs+=("$(echo "${line#program:}" | tr -d '[:space:]')") ;;
    *) tests+=("$line") ;;
  esac
done < <(packages "$here/cross/not-emulated.txt")
leave_out=()
[ ${#programs[@]} -eq 0 ] || leave_out+=(-LE "^($(IFS='|'; echo "${programs[*]}"))\$")
[ ${#tests[@]} -eq 0 ] || leave_out+=(-E "$(IFS='|'; echo "${tests[*]}")")
cd "$build"
# In a PID namespace of their own, what the emulated programs start or signal stays inside the
# run (a process started wrongly under the emulator once took pid -1, whose kill reaches every
# process of the machine), and whatever is left when ctest ends goes with it.
contain=()
if unshare --pid --fork --mount-proc --kill-child true 2>/dev/null; then
  contain=(unshare --pid --fork --mount-proc --kill-child --)
else
  echo "cross-build: no PID namespace here; the emulated tests run beside the machine's processes" >&2
fi
PHONE_TEST_EMULATOR=$emulator "${contain[@]}" ctest --output-on-failure -j "$jobs" "${leave_out[@]}" "$@"

# shellcheck shell=bash
# Sourced by scripts/run-sample, scripts/test and .ci/run: what the build needs
# from Debian, and installing what of it is missing.
#
#   need_packages PACKAGE...  checks each package with dpkg-query; run as root,
#                             installs the missing ones with apt-get; otherwise
#                             prints the apt-get command to run and returns 1
#   build_packages            the packages that configuring and building the
#                             release preset (tests included) needs
#   fuzz_packages             the packages that the fuzz preset needs (clang, and
#                             the readers that check the whole run's outputs)
#   quietly COMMAND...        runs COMMAND with its output kept in a log, shown
#                             only when it fails (then returns its status)
#
# DORANTEK_PRETEND_ABSENT="pkg ..." makes need_packages take those packages for
# missing, to try the set-up on a machine that has them.

need_packages() {
  local missing=() p
  for p in "$@"; do
    if [[ " ${DORANTEK_PRETEND_ABSENT:-} " == *" $p "* ]] ||
      ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  if [ "$(id -u)" != 0 ]; then
    echo "missing Debian packages: ${missing[*]}" >&2
    echo "install them first (as root):  sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || return
  apt-get install -y -qq "${missing[@]}" || return
}

# GoogleTest is libgtest-dev, or else the googletest package's sources in
# /usr/src/googletest, which the build compiles itself.
build_packages() {
  local packages=(cmake make g++ zlib1g-dev)
  if [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
    packages+=(libgtest-dev)
  fi
  echo "${packages[@]}"
}

fuzz_packages() {
  echo clang libclang-rt-14-dev zlib1g-dev nlohmann-json3-dev libexpat1-dev
}

quietly() {
  local log status=0
  log=$(mktemp "${TMPDIR:-/tmp}/dorantek-log.XXXXXX")
  "$@" >"$log" 2>&1 || status=$?
  if [ "$status" != 0 ]; then
    cat "$log" >&2
    echo "failed (status $status): $*" >&2
  fi
  rm -f "$log"
  return "$status"
}

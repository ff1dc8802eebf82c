# The run root's configuration tree file, for the parts of scripts/run.d (sourced).

# tree_new FILE: writes the tree of a new run root to FILE: the default tree, which enables
# account 1 only; PHONE_ACCOUNTS gives further accounts registrar users (12-registrar.sh).
tree_new() {
  if ! { cp "$top/sim/config/default.conf" "$1" && chmod 600 "$1"; }; then
    rm -f "$1"
    echo "cannot write $1" >&2
    return 1
  fi
}

# tree_file ROOT: prints the path of ROOT's tree, first made as a new root's tree when the root
# has none; a tree already there (with earlier changes) is kept, and an account enabled later
# (in the file or on the phone) stays enabled.
tree_file() {
  local conf=$1/etc/config/phone.conf
  if [ ! -f "$conf" ]; then
    mkdir -p "$1/etc/config"
    chmod 700 "$1/etc/config"
    tree_new "$conf.new" || return 1
    mv "$conf.new" "$conf"
  fi
  printf '%s\n' "$conf"
}

# tree_check ROOT: before the daemons start. A tree file that holds no tree is moved aside (the
# phone then starts from a new tree); one with malformed lines or a line cut off keeps its sound
# lines and takes what it lacks from a new tree. What was found is said in the run's output.
tree_check() {
  local conf=$1/etc/config/phone.conf rc=0
  # What a write interrupted before its rename left.
  rm -f "$conf.new"
  [ -e "$conf" ] || return 0
  tree_new "$conf.defaults" || return 1
  # PHONE_TEST_EMULATOR: a cross build's tests start the board's program through qemu.
  ${PHONE_TEST_EMULATOR:-} "$PHONE_BUILD/sim/configd/sim-configd" --check "$conf" "$conf.defaults" || rc=$?
  rm -f "$conf.defaults"
  return "$rc"
}

# tree_set FILE NODE PARAM VALUE: one line per node and parameter; the old line goes, the new
# one is appended. The file changes whole or not at all.
tree_set() {
  if ! {
    awk -v n="$2" -v p="$3" '!($1 == n && $2 == p)' "$1" >"$1.new" &&
      printf '%s %s %s\n' "$2" "$3" "$4" >>"$1.new" &&
      chmod 600 "$1.new" &&
      mv "$1.new" "$1"
  }; then
    rm -f "$1.new"
    echo "cannot write $1" >&2
    return 1
  fi
}

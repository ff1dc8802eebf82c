# The run root's configuration tree file, for the parts of scripts/run.d (sourced).

# tree_file ROOT: prints the path of ROOT's tree, first copied from the default tree when the
# root has none; a tree already there (with earlier changes) is kept.
tree_file() {
  local conf=$1/etc/config/phone.conf
  if [ ! -f "$conf" ]; then
    mkdir -p "$1/etc/config"
    chmod 700 "$1/etc/config"
    cp "$top/sim/config/default.conf" "$conf"
    chmod 600 "$conf"
  fi
  printf '%s\n' "$conf"
}

# tree_set FILE NODE PARAM VALUE: one line per node and parameter; the old line goes, the new
# one is appended.
tree_set() {
  awk -v n="$2" -v p="$3" '!($1 == n && $2 == p)' "$1" > "$1.new"
  printf '%s %s %s\n' "$2" "$3" "$4" >> "$1.new"
  chmod 600 "$1.new"
  mv "$1.new" "$1"
}

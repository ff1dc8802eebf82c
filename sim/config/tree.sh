# The run root's configuration tree file, for the parts of scripts/run.d (sourced).

# tree_file ROOT: prints the path of ROOT's tree, first copied from the default tree when the
# root has none; a tree already there (with earlier changes) is kept. A new tree enables
# account 1 only: the default tree's second account holds the peer phone's number and no
# registrar; PHONE_ACCOUNTS gives further accounts registrar users (12-registrar.sh). An
# account enabled later (in the file or on the phone) stays enabled.
tree_file() {
  local conf=$1/etc/config/phone.conf a
  if [ ! -f "$conf" ]; then
    mkdir -p "$1/etc/config"
    chmod 700 "$1/etc/config"
    cp "$top/sim/config/default.conf" "$conf.new"
    chmod 600 "$conf.new"
    for a in 2 3 4 5 6 7 8; do
      tree_set "$conf.new" "config.VoIP.Accounts.Account$a.Common" Enable false
    done
    mv "$conf.new" "$conf"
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

# The run root's administrator password, for the parts of scripts/run.d (sourced after
# sim/config/tree.sh). Its clear text never reaches a command line, the environment or the
# run's output: it goes from the file to sim-cloak's standard input.

# Digits of a new password: 12 give about 40 bits, and the access check's waits after wrong
# entries and the certificate API's TLS keep guessing slow.
admin_password_digits=12

# admin_password_file ROOT: prints the path of ROOT's password file, first made with a new
# random password when missing or empty (owner-only, written whole before it takes the name).
admin_password_file() {
  local file=$1/etc/admin-password digits='' b
  if [ ! -s "$file" ]; then
    mkdir -p "$1/etc"
    # Bytes below 250 give each digit equally often.
    while [ ${#digits} -lt $admin_password_digits ]; do
      for b in $(od -An -tu1 -N32 /dev/urandom); do
        if [ "$b" -lt 250 ]; then
          digits+=$((b % 10))
        fi
      done
    done
    (
      umask 077
      printf '%s\n' "${digits:0:$admin_password_digits}" > "$file.new"
    )
    mv "$file.new" "$file"
  fi
  printf '%s\n' "$file"
}

# admin_password_apply ROOT: writes the first line of ROOT's password file into ROOT's tree,
# encrypted under ROOT's device key.
admin_password_apply() {
  local file conf secret
  file=$(admin_password_file "$1")
  conf=$(tree_file "$1")
  # A file made by hand may let others read it.
  chmod 600 "$file"
  secret=$(PHONE_ROOT=$1 "$PHONE_BUILD/sim/registrar/sim-cloak" < "$file") || return 1
  tree_set "$conf" config.System.Passwords AdminPassword "$secret"
}

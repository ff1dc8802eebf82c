# Accounts at a registrar, for the parts of scripts/run.d (sourced after sim/config/tree.sh).

# The local registrar's users: these numbers, the first the phone's, the second the peer's.
registrar_numbers=(1001 1002 1003 1004)

# registrar_users FILE: the users file ("number password" a line), made once with a random
# password each and kept with the run root, owner-only.
registrar_users() {
  local file=$1 n
  [ -s "$file" ] && return 0
  mkdir -p "$(dirname "$file")"
  chmod 700 "$(dirname "$file")"
  (
    umask 077
    for n in "${registrar_numbers[@]}"; do
      printf '%s %s\n' "$n" "$(openssl rand -hex 12)"
    done > "$file.new"
  )
  mv "$file.new" "$file"
}

# registrar_password FILE NUMBER: prints that user's password, for a pipe only.
registrar_password() {
  awk -v n="$2" '$1 == n { print $2; exit }' "$1"
}

# account_register ROOT USER REGISTRAR [NUMBER [ACCOUNT]]: account ACCOUNT (1 when not given)
# of ROOT's tree is enabled and registers (and subscribes) at REGISTRAR (host:port) as USER with the password
# read from standard input, written encrypted under ROOT's device key; with NUMBER (may be
# empty), that is the account's number too.
account_register() {
  local root=$1 user=$2 registrar=$3 conf secret
  conf=$(tree_file "$root")
  secret=$(PHONE_ROOT=$root "$PHONE_BUILD/sim/registrar/sim-cloak") || return 1
  local acc=config.VoIP.Accounts.Account${5:-1}
  tree_set "$conf" "$acc.Common" Enable true
  [ -z "${4:-}" ] || tree_set "$conf" "$acc.Common" Number "$4"
  tree_set "$conf" "$acc.SIP.Common" AuthUsername "$user"
  tree_set "$conf" "$acc.SIP.Common" AuthPassword "$secret"
  tree_set "$conf" "$acc.SIP.Proxy.Common" ProxyServerMode parking
  tree_set "$conf" "$acc.SIP.Proxy.ProxyList.Proxy1" ProxyServer "$registrar"
  tree_set "$conf" "$acc.SIP.Proxy.ProxyList.Proxy1" RegistrationServer "$registrar"
  tree_set "$conf" "$acc.SIP.Proxy.Registration" Enable true
  # BLF keys and message waiting subscribe where the account registers.
  tree_set "$conf" "$acc.SIP.Subscriptions" Server "$registrar"
}

# account_ports ROOT SIP_PORT RTP_PORT: every account of ROOT's tree on one local SIP port and
# its media on RTP_PORT and the hundred above it (empty: the tree's own ports), so that two
# phones on one host do not meet. The accounts share the range as they share the tree's own:
# a call takes a port no other call holds.
account_ports() {
  local conf a
  conf=$(tree_file "$1")
  for a in 1 2 3 4 5 6 7 8; do
    [ -z "$2" ] || tree_set "$conf" "config.VoIP.Accounts.Account$a.SIP.Common" UserAgentPort "$2"
    if [ -n "$3" ]; then
      tree_set "$conf" "config.VoIP.Accounts.Account$a.RTP.Common" LocalPortMin "$3"
      tree_set "$conf" "config.VoIP.Accounts.Account$a.RTP.Common" LocalPortMax "$(($3 + 100))"
    fi
  done
}

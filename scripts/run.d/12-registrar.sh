# A registrar for account 1, when asked for (the tree is changed before the configuration
# daemon reads it):
#   PHONE_REGISTRAR=local      kamailio from sim/registrar/ on 127.0.0.1, port
#                              PHONE_REGISTRAR_PORT (5070), with the users 1001-1004 whose
#                              passwords are made once for this run root (etc/registrar/users);
#                              the phone registers as 1001, the peer phone (PHONE_PEER=1) as 1002;
#                              it keeps its registrations and the BLF keys' subscriptions across
#                              a restart (var/run/kamailio/db/registrar.sqlite) and serves those
#                              subscriptions itself from the calls it carries;
#                              PHONE_ACCOUNTS=2 or 3 registers the phone's accounts 2 and 3 too,
#                              as 1003 and 1004 (they stay so in the run root's tree);
#   PHONE_REGISTRAR=host:port  an existing registrar, with PHONE_SIP_USER and PHONE_SIP_PASSWORD.
# Without PHONE_REGISTRAR nothing changes and registration stays as the tree has it.
# PHONE_SIP_PORT puts every account on that local SIP port and PHONE_RTP_PORT their media on the
# ports from there (for runs beside other phones on one host).
. "$top/sim/config/tree.sh"
. "$top/sim/registrar/accounts.sh"
. "$top/sim/registrar/database.sh"
account_ports "$PHONE_ROOT" "${PHONE_SIP_PORT:-}" "${PHONE_RTP_PORT:-}"
registrar=${PHONE_REGISTRAR:-}
# The phone's accounts at the local registrar: its first user, then those after the peer's.
phone_accounts=${PHONE_ACCOUNTS:-1}
if ! [[ "$phone_accounts" =~ ^[1-3]$ ]] || { [ "$phone_accounts" != 1 ] && [ "$registrar" != local ]; }; then
  echo "PHONE_ACCOUNTS must be 1, 2 or 3, and more than 1 needs PHONE_REGISTRAR=local" >&2
  exit 1
fi
if [ "$registrar" = local ]; then
  registrar_file=$PHONE_ROOT/etc/registrar/users
  registrar_users "$registrar_file"
  registrar=127.0.0.1:${PHONE_REGISTRAR_PORT:-5070}
  kam_dir=$PHONE_ROOT/var/run/kamailio
  mkdir -p "$kam_dir/db"
  chmod 700 "$kam_dir"
  # The template's module slot takes a control socket: `kamcmd -s unix:$kam_dir/ctl.sock ul.dump`
  # lists who is registered.
  kam_cfg=$(<"$top/sim/registrar/kamailio.cfg.in")
  kam_cfg=${kam_cfg//@ADDR@/127.0.0.1}
  kam_cfg=${kam_cfg//@PORT@/"${registrar#*:}"}
  kam_cfg=${kam_cfg//@DBDIR@/"$kam_dir/db"}
  kam_cfg=${kam_cfg//@TLS_LISTEN@/}
  kam_cfg=${kam_cfg//@TLS_MODULE@/"loadmodule \"ctl.so\"
modparam(\"ctl\", \"binrpc\", \"unix:$kam_dir/ctl.sock\")"}
  printf '%s\n' "$kam_cfg" > "$kam_dir/kamailio.cfg"
  (
    umask 077
    printf 'id(int,auto) username(string) domain(string) password(string) ha1(string,null) ha1b(string,null)\n'
    awk '{ printf "%d:%s:127.0.0.1:%s::\n", NR, $1, $2 }' "$registrar_file"
  ) > "$kam_dir/db/subscriber"
  printf 'table_name(string) table_version(int)\nsubscriber:7\n' > "$kam_dir/db/version"
  registrar_database "$kam_dir/db/registrar.sqlite" "udp:$registrar"
  rm -f "$kam_dir/ctl.sock"
  # Its processes share the database: each waits for another's write (sim/registrar/sqlite_wait.c).
  sqlite_wait=$PHONE_BUILD/sim/registrar/libsim-sqlite-wait.so
  if [ ! -f "$sqlite_wait" ]; then
    echo "registrar: $sqlite_wait is not built" >&2
    exit 1
  fi
  start_program kamailio env "LD_PRELOAD=$sqlite_wait" kamailio -DD -E -m 32 -f "$kam_dir/kamailio.cfg" \
    -Y "$kam_dir" -P "$kam_dir/kamailio.pid" -w "$kam_dir" -A KEPT_LOCATION -A DIALOG_EVENTS
  # The accounts' first REGISTER must find it listening: a refused one is retried only after
  # the account's re-register interval.
  for _ in $(seq 300); do
    kamcmd -s "unix:$kam_dir/ctl.sock" core.uptime >/dev/null 2>&1 && break
    sleep 0.1
  done
  registrar_password "$registrar_file" "${registrar_numbers[0]}" |
    account_register "$PHONE_ROOT" "${registrar_numbers[0]}" "$registrar" "${registrar_numbers[0]}"
  users_said="${registrar_numbers[0]} is this phone"
  for ((account = 2; account <= phone_accounts; account++)); do
    registrar_password "$registrar_file" "${registrar_numbers[account]}" |
      account_register "$PHONE_ROOT" "${registrar_numbers[account]}" "$registrar" "${registrar_numbers[account]}" "$account"
    users_said+=", ${registrar_numbers[account]} its account $account"
  done
  free_users=("${registrar_numbers[@]:phone_accounts+1}")
  echo "registrar $registrar (kamailio): $users_said, ${registrar_numbers[1]} the peer phone (PHONE_PEER=1)," \
    "free for a softphone: ${free_users[*]:-none}; passwords in $registrar_file"
elif [ -n "$registrar" ]; then
  : "${PHONE_SIP_USER:?PHONE_SIP_USER is needed with PHONE_REGISTRAR=host:port}"
  : "${PHONE_SIP_PASSWORD:?PHONE_SIP_PASSWORD is needed with PHONE_REGISTRAR=host:port}"
  printf '%s\n' "$PHONE_SIP_PASSWORD" | account_register "$PHONE_ROOT" "$PHONE_SIP_USER" "$registrar"
  echo "account 1 registers at $registrar as $PHONE_SIP_USER"
fi

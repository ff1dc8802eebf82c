# A registrar for account 1, when asked for (the tree is changed before the configuration
# daemon reads it):
#   PHONE_REGISTRAR=local      kamailio from sim/registrar/ on 127.0.0.1:5070 with one user,
#                              whose password is made for this run root;
#   PHONE_REGISTRAR=host:port  an existing registrar, with PHONE_SIP_USER and PHONE_SIP_PASSWORD.
# Without PHONE_REGISTRAR nothing changes and registration stays as the tree has it.
registrar=${PHONE_REGISTRAR:-}
if [ -n "$registrar" ]; then
  conf=$PHONE_ROOT/etc/config/phone.conf
  if [ ! -f "$conf" ]; then
    mkdir -p "$PHONE_ROOT/etc/config"
    chmod 700 "$PHONE_ROOT/etc/config"
    cp "$top/sim/config/default.conf" "$conf"
    chmod 600 "$conf"
  fi
  number=$(awk '$1 == "config.VoIP.Accounts.Account1.Common" && $2 == "Number" {print $3}' "$conf")
  if [ "$registrar" = local ]; then
    sip_user=$number
    sip_password=$(openssl rand -hex 12)
    kam_dir=$PHONE_ROOT/var/run/kamailio
    mkdir -p "$kam_dir/db"
    chmod 700 "$kam_dir"
    sed -e "s|@ADDR@|127.0.0.1|g; s|@PORT@|5070|g; s|@DBDIR@|$kam_dir/db|g; s|@TLS_LISTEN@||; s|@TLS_MODULE@||" \
      "$top/sim/registrar/kamailio.cfg.in" > "$kam_dir/kamailio.cfg"
    printf 'id(int,auto) username(string) domain(string) password(string) ha1(string,null) ha1b(string,null)\n' \
      > "$kam_dir/db/subscriber"
    printf '1:%s:127.0.0.1:%s::\n' "$sip_user" "$sip_password" >> "$kam_dir/db/subscriber"
    chmod 600 "$kam_dir/db/subscriber"
    printf 'table_name(string) table_version(int)\nsubscriber:7\n' > "$kam_dir/db/version"
    start_program kamailio kamailio -DD -E -m 32 -f "$kam_dir/kamailio.cfg" -Y "$kam_dir" \
      -P "$kam_dir/kamailio.pid" -w "$kam_dir"
    registrar=127.0.0.1:5070
  else
    sip_user=${PHONE_SIP_USER:?PHONE_SIP_USER is needed with PHONE_REGISTRAR=host:port}
    sip_password=${PHONE_SIP_PASSWORD:?PHONE_SIP_PASSWORD is needed with PHONE_REGISTRAR=host:port}
  fi
  secret=$(printf '%s\n' "$sip_password" | "$PHONE_BUILD/sim/registrar/sim-cloak")
  unset sip_password
  acc=config.VoIP.Accounts.Account1.SIP
  # One line per node and parameter: the old line goes, the new one is appended.
  set_param() {
    awk -v n="$1" -v p="$2" '!($1 == n && $2 == p)' "$conf" > "$conf.new"
    printf '%s %s %s\n' "$1" "$2" "$3" >> "$conf.new"
    mv "$conf.new" "$conf"
    chmod 600 "$conf"
  }
  set_param "$acc.Common" AuthUsername "$sip_user"
  set_param "$acc.Common" AuthPassword "$secret"
  set_param "$acc.Proxy.Common" ProxyServerMode parking
  set_param "$acc.Proxy.ProxyList.Proxy1" ProxyServer "$registrar"
  set_param "$acc.Proxy.ProxyList.Proxy1" RegistrationServer "$registrar"
  set_param "$acc.Proxy.Registration" Enable true
  echo "account 1 ($number) registers at $registrar as $sip_user"
fi

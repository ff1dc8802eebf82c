# Verano, the certificate API server (module 15). It listens on port 8443 only once
# config.System.Verano Enable is "true" and refuses every request while no administrator
# password is set. The control and systemctl it runs are the stand-ins of sim/bin.
# Its TLS identity is the run root's agent.pem: a self-signed one is made when there is none,
# so that enabling it locally gives a server that answers.
agent_pem=$PHONE_ROOT/etc/certificates/agent.pem
mkdir -p "$PHONE_ROOT/etc/certificates"
if [ ! -f "$agent_pem" ]; then
  (umask 077 &&
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 365 -subj "/CN=phone" \
      -keyout "$agent_pem.key" -out "$agent_pem.crt" 2>/dev/null &&
    cat "$agent_pem.crt" "$agent_pem.key" >"$agent_pem") || echo "no agent.pem could be made for verano"
  rm -f "$agent_pem.crt" "$agent_pem.key"
fi
start_program verano env "PATH=$top/sim/bin:$PATH" "$PHONE_BUILD/restserver/verano"

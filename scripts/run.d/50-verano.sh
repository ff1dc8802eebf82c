# Verano, the certificate API server (module 15). It listens on port 8443 only once
# config.System.Verano Enable is "true" and refuses every request while no administrator
# password is set. The control and systemctl it runs are the stand-ins of sim/bin.
mkdir -p "$PHONE_ROOT/etc/certificates"
start_program verano env "PATH=$top/sim/bin:$PATH" "$PHONE_BUILD/restserver/verano"

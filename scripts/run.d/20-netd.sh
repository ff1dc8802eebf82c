# The network daemon stand-in (module 4) follows the interface of the default route (lo without
# one, as in a network namespace of the run's own; PHONE_NETD_IFACE overrides) as the board's
# daemon does: a link that goes down or up, or the last IPv4 address gone or back, is reported
# to the programs that asked. Script it with SIGUSR1 (down) / SIGUSR2 (up), or with lines (up,
# down, link up, link down, iface NAME, send DST HEX) written to $PHONE_ROOT/tmp/sim-netd.ctl;
# what they set holds until the interface itself changes. Every request it does not serve (the
# Wi-Fi scan, connect and disconnect, the Bluetooth scan and connect ...) is printed to
# sim-netd.out as one line "frame from module M: command C, N bytes: HEX".
netd_iface=${PHONE_NETD_IFACE:-$(ip route show default 2>/dev/null | awk '{ for (i = 1; i < NF; i++) if ($i == "dev") { print $(i + 1); exit } }')}
mkdir -p "$PHONE_ROOT/tmp/pid"
start_program sim-netd "$PHONE_BUILD/sim/netd/sim-netd" --iface "${netd_iface:-lo}"
for _ in $(seq 50); do
  grep -q "started:" "$log_dir/sim-netd.out" 2>/dev/null && break
  sleep 0.1
done

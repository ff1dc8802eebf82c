# The message broker comes first: every other program connects to its sockets. It traces
# errors and warnings only; PHONE_BROKER_TRACE=3 adds a line per relayed frame, 4 everything.
start_program larkspur "$PHONE_BUILD/broker/larkspur" "tracelevel=${PHONE_BROKER_TRACE:-2}" traceoutput=0
# verano.sock is the last socket the broker creates.
for _ in $(seq 50); do [ -S "$PHONE_ROOT/var/run/verano.sock" ] && break; sleep 0.1; done

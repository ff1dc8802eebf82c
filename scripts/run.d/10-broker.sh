# The message broker comes first: every other program connects to its sockets.
start_program larkspur "$PHONE_BUILD/broker/larkspur" tracelevel=3 traceoutput=0
# verano.sock is the last socket the broker creates.
for _ in $(seq 50); do [ -S "$PHONE_ROOT/var/run/verano.sock" ] && break; sleep 0.1; done

# The SIP signalling program (module 5): needs the broker, the configuration and network daemons.
start_program voip "$PHONE_BUILD/voip/voip"

# The shared status databases exist before any program starts (kept across runs).
"$top/sim/db/layout.sh" "$PHONE_ROOT"

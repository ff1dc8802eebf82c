# Quillon, the user-interface program (module 6), started after the other programs.
# Display: PHONE_UI=offscreen (default, no window anywhere), xvfb (an Xvfb server of the
# phone's size; its live framebuffer is $PHONE_ROOT/tmp/Xvfb_screen0, an XWD file) or
# display (the desktop's $DISPLAY).
"$top/sim/ui/layout.sh" "$PHONE_ROOT"
# The program starts with the handset on its hook: `sim/bin/phone key hook` lifts it first.
rm -f "$PHONE_ROOT/tmp/phone-hook-lifted"

quillon_env=(env "PATH=$top/sim/bin:$PATH" QT_XCB_NO_MITSHM=1)
case "${PHONE_UI:-offscreen}" in
  offscreen)
    quillon_env+=(QT_QPA_PLATFORM=offscreen)
    ;;
  xvfb)
    rm -f "$PHONE_ROOT/tmp/xvfb.display"
    # No MIT-SHM: the program's private IPC namespace cannot share memory with the server.
    # Started again, the server takes the display number it had, which the program knows.
    start_program xvfb bash -c 'tmp=$1/tmp
      display=$(head -n1 "$tmp/xvfb.display" 2>/dev/null)
      set -- -screen 0 800x480x24 -dpi 96 -nocursor -nolisten tcp -extension MIT-SHM -fbdir "$tmp"
      [ -z "$display" ] || exec Xvfb ":$display" "$@"
      exec Xvfb -displayfd 3 "$@" 3>"$tmp/xvfb.display"' xvfb "$PHONE_ROOT"
    for _ in $(seq 100); do
      [ -s "$PHONE_ROOT/tmp/xvfb.display" ] && break
      sleep 0.1
    done
    quillon_env+=(QT_QPA_PLATFORM=xcb "DISPLAY=:$(head -n1 "$PHONE_ROOT/tmp/xvfb.display")")
    echo "Xvfb framebuffer: $PHONE_ROOT/tmp/Xvfb_screen0"
    ;;
  display)
    ;;
  *)
    echo "PHONE_UI must be offscreen, xvfb or display" >&2
    exit 1
    ;;
esac

# Packages of up to 64 KiB need a larger message size than the system's default: raise it
# inside a private IPC namespace. `exec` keeps the pid that run.sh stops.
if unshare -i true 2>/dev/null; then
  start_program quillon "${quillon_env[@]}" unshare -i -- sh -c \
    'echo 65536 >/proc/sys/kernel/msgmax && echo 4194304 >/proc/sys/kernel/msgmnb ||
       echo "quillon: cannot raise the message limits; packages above the system message size are refused" >&2
     exec "$0"' "$PHONE_BUILD/ui/quillon"
else
  echo "quillon: no private IPC namespace here; packages above the system message size are refused" >&2
  start_program quillon "${quillon_env[@]}" "$PHONE_BUILD/ui/quillon"
fi

#!/bin/sh
# Launcher of every UI test binary (the targets' CROSSCOMPILING_EMULATOR, so test discovery
# and each case run through it): a private IPC namespace in which a message may be 64 KiB,
# Qt's offscreen platform, a private XDG_RUNTIME_DIR, and with --xvfb an Xvfb display of
# the phone's size started inside the namespace.
# Without the right to make a namespace the test runs plainly with QUILLON_TEST_SMALL_QUEUE=1,
# and the tests that need large packages skip.
set -u

xvfb=0
if [ "${1:-}" = --xvfb ]; then
    xvfb=1
    shift
    # Listing the cases (test discovery at build time) draws nothing.
    case " $* " in *" --gtest_list_tests "*) xvfb=0 ;; esac
fi

if [ -z "${QUILLON_TEST_IPCNS:-}" ]; then
    if unshare -i true 2>/dev/null; then
        if [ $xvfb = 1 ]; then
            QUILLON_TEST_IPCNS=1 exec unshare -i -- "$0" --xvfb "$@"
        fi
        QUILLON_TEST_IPCNS=1 exec unshare -i -- "$0" "$@"
    fi
    echo "ui-launch: no IPC namespace here; large packages are refused" >&2
    QUILLON_TEST_SMALL_QUEUE=1
    export QUILLON_TEST_SMALL_QUEUE
else
    if ! { echo 65536 >/proc/sys/kernel/msgmax && echo 4194304 >/proc/sys/kernel/msgmnb; } 2>/dev/null; then
        echo "ui-launch: cannot raise the message limits; large packages are refused" >&2
        QUILLON_TEST_SMALL_QUEUE=1
        export QUILLON_TEST_SMALL_QUEUE
    fi
fi

# In the sanitizer build, Qt's own objects left at exit are not the test's leaks.
LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(dirname "$0")/lsan-qt.supp}
export LSAN_OPTIONS

QT_QPA_PLATFORM=offscreen
XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/ui-test-runtime-XXXXXX") || exit 1
export QT_QPA_PLATFORM XDG_RUNTIME_DIR
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$XDG_RUNTIME_DIR"
}
trap cleanup EXIT INT TERM

if [ $xvfb = 1 ]; then
    fifo=$XDG_RUNTIME_DIR/displayfd
    mkfifo "$fifo" || exit 1
    # No GLX: the widgets draw without OpenGL, and loading the GL drivers costs each start more
    # than the test's drawing.
    Xvfb -displayfd 3 -screen 0 800x480x24 -dpi 96 -nocursor -nolisten tcp -extension GLX -fbdir "$XDG_RUNTIME_DIR" \
        3>"$fifo" >"$XDG_RUNTIME_DIR/xvfb.log" 2>&1 &
    xvfb_pid=$!
    read -r display <"$fifo" || { echo "ui-launch: Xvfb did not start" >&2; exit 1; }
    DISPLAY=:$display
    QUILLON_TEST_FBDIR=$XDG_RUNTIME_DIR
    QT_QPA_PLATFORM=xcb
    QT_XCB_GL_INTEGRATION=none
    export DISPLAY QT_QPA_PLATFORM QT_XCB_GL_INTEGRATION QUILLON_TEST_FBDIR
fi

"$@"
status=$?
exit $status

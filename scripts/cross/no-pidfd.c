/* Preloaded into the programs the tests run under qemu-aarch64 (never into the board's
 * programs). Qt asks the kernel whether it has pidfds with waitid(P_PIDFD) and, told yes,
 * starts a QProcess with clone(CLONE_PIDFD). qemu 7.2 passes the question through to the build
 * machine's kernel, which has them, but refuses the clone: QProcess then counts a child that
 * never started as running with pid -1, so no command runs and QProcess::kill() signals every
 * process of the machine. Answered here as a kernel without pidfds answers (EINVAL), Qt starts
 * its children with fork(), which qemu runs.
 *
 * Its own variable leaves the environment at load, so the build machine's programs that the
 * emulated one starts (scripts, stand-ins) do not try to preload an aarch64 library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

__attribute__((constructor)) static void leave_environment(void)
{
    unsetenv("LD_PRELOAD");
}

int waitid(idtype_t idtype, id_t id, siginfo_t *info, int options)
{
    static int (*next)(idtype_t, id_t, siginfo_t *, int);
    if (idtype == (idtype_t)P_PIDFD) {
        errno = EINVAL;
        return -1;
    }
    if (!next)
        next = (int (*)(idtype_t, id_t, siginfo_t *, int))dlsym(RTLD_NEXT, "waitid");
    return next(idtype, id, info, options);
}

long syscall(long number, ...)
{
    static long (*next)(long, ...);
    va_list ap;
    long a[6];
    va_start(ap, number);
    for (int i = 0; i < 6; i++)
        a[i] = va_arg(ap, long);
    va_end(ap);
    if (number == SYS_waitid && a[0] == P_PIDFD) {
        errno = EINVAL;
        return -1;
    }
    if (!next)
        next = (long (*)(long, ...))dlsym(RTLD_NEXT, "syscall");
    return next(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

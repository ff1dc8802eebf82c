// The fwctl applet: bank headers through nanddump, the active bank in the environment.
#include "fwctl.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "command.h"
#include "phone/run_root.h"
#include "ubootenv.h"

namespace {

// Reports the firmware version stored in each of two boot banks and moves the active bank number
// from one to the other. A version comes from the first 1024 bytes of a bank's device, which
// nanddump copies into a temporary file; the active number is a boot loader variable, read and
// written through ubootenvGet and ubootenvSet. The applet fetches the active number first and
// gives up without it, then records the boot loader digest, then runs one command. A switch writes
// the environment alone, after the target's header and version have passed their checks.
const char *const bank_devices[] = {nullptr, "/dev/mtd5", "/dev/mtd8"};
// The closing NUL is part of the magic: all eight bytes are compared, and the version text starts
// at offset 8.
const char image_magic[8] = {'Z', 'D', '-', '4', '0', '_', '1', '\0'};
const size_t header_size = 1024;
// minimal_version_text repeats these numbers for the error message, so the two must change
// together.
const unsigned minimal_version[3] = {1, 4, 6};
const char minimal_version_text[] = "1.4.6";
const char upgrade_lock[] = "/tmp/lock_multiple_upgrade";
const char md5sum_file[] = "/tmp/uboot_md5sum";
const char boot_loader_device[] = "/dev/mtdblock0";

const char usage_text[] =
    "fwctl [option] <params>\n-h - get help\n-a - print all versions\n"
    "-g [bootbank_id] - get version of bootbank\n-c - show current active bank number\n"
    "switch - switch to another bootbank\n";

/* The first header_size bytes of the bank's partition, copied by nanddump into a private
 * temporary file. Returns 0, or -1 when no whole header could be had. */
int read_header(int bank, uint8_t *header)
{
    char tmp[4096], dev[4096];
    // bank indexes the table directly, with slot 0 a null filler, so callers must pass 1 or 2.
    if (run_root_path(tmp, sizeof tmp, "/tmp/.header.XXXXXX") != 0 ||
        run_root_path(dev, sizeof dev, bank_devices[bank]) != 0)
        return -1;
    int fd = mkstemp(tmp);
    if (fd < 0)
        return -1;
    // mkstemp has already put the final name into tmp, so nanddump is given the file created here.
    // The text "1024" must stay equal to header_size: the read loop below accepts nothing shorter.
    const char *argv[] = {"nanddump", "--forcebinary", "-f", tmp, "-l", "1024", dev, nullptr};
    command_run(argv, nullptr, 0, 1);
    // A short read counts as no header, whatever nanddump said.
    size_t got = 0;
    while (got < header_size) {
        ssize_t n = read(fd, header + got, header_size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    unlink(tmp);
    return got == header_size ? 0 : -1;
}

/* The active bank from the environment: bank_active, else cur_bootbank; -1 when neither. */
int active_bank()
{
    char value[64];
    // Each call reads the partition again and reports its own failure, so a "not found" line for
    // bank_active can precede a successful fallback to cur_bootbank.
    if (ubootenvGet("bank_active", value, sizeof value) != 0 &&
        ubootenvGet("cur_bootbank", value, sizeof value) != 0)
        return -1;
    return atoi(value);
}

/* Once per boot the digest of the boot loader partition goes into /tmp/uboot_md5sum. */
void record_boot_loader_md5()
{
    char path[4096], dev[4096], tmp[4096];
    // The temporary name is the final path plus a suffix, which puts both in one directory and
    // lets rename replace the name in a single step.
    if (run_root_path(path, sizeof path, md5sum_file) != 0 ||
        run_root_path(dev, sizeof dev, boot_loader_device) != 0 ||
        snprintf(tmp, sizeof tmp, "%s.XXXXXX", path) >= static_cast<int>(sizeof tmp))
        return;
    if (access(path, F_OK) == 0)
        return;
    char out[256];
    const char *argv[] = {"md5sum", dev, nullptr};
    size_t len = 0;
    // The digest is the leading run of hex digits in md5sum's output. A failed command leaves len
    // at 0, so the one check for 32 digits covers both cases.
    if (command_run(argv, out, sizeof out, 1) == 0)
        len = strspn(out, "0123456789abcdef");
    if (len != 32) {
        fprintf(stderr, "[fwctl] Error: can't compute md5sum of %s\n", boot_loader_device);
        return;
    }
    // Written whole under a temporary name, so a reader never sees half a digest.
    int fd = mkstemp(tmp);
    if (fd < 0)
        return;
    // The line end overwrites the character after the digest, so the file gets exactly 33 bytes.
    out[len] = '\n';
    bool ok = write(fd, out, len + 1) == static_cast<ssize_t>(len + 1);
    // close comes first in the expression so that it runs even after a failed write.
    ok = close(fd) == 0 && ok;
    // A failure leaves no file at the final path, so the next run of the applet tries again.
    if (!ok || rename(tmp, path) != 0)
        unlink(tmp);
}

int print_all(int active)
{
    // A bank without a usable version is left out of the listing; fwctlBankVersion has already
    // reported it, and the result stays 0.
    for (int bank = 1; bank <= 2; bank++) {
        char version[65];
        if (fwctlBankVersion(bank, version, sizeof version) == 0)
            printf("Bootbank %d: %s\n", bank, version);
    }
    printf("Active bank: %d\n", active);
    return 0;
}

int print_bank(const char *arg)
{
    char *end;
    long bank = strtol(arg, &end, 10);
    // The whole argument must be a number: "2" passes, while "2a" leaves end at the 'a' and fails.
    // The empty string needs its own test because strtol leaves end on its NUL.
    if (*arg == '\0' || *end || bank < 1 || bank > 2) {
        fprintf(stderr, "[fwctl] Error: bank id should be in range from %d to %d\n", 1, 2);
        return -1;
    }
    char version[65];
    if (fwctlBankVersion(static_cast<int>(bank), version, sizeof version) != 0)
        return -2;
    printf("%s\n", version);
    return 0;
}

int switch_bank(int active)
{
    char lock[4096];
    // Only the existence of the lock file counts, not its content. Result 3 sets this refusal
    // apart from the -1 and -2 of the other failures.
    if (run_root_path(lock, sizeof lock, upgrade_lock) == 0 && access(lock, F_OK) == 0) {
        fprintf(stderr, "[fwctl] Error: %s has been detected!\n", upgrade_lock);
        return 3;
    }
    // An active number other than 1 leads to bank 1, so the target is always a valid bank.
    int target = active == 1 ? 2 : 1;
    char version[65];
    // An image without a valid header is never made the one to boot.
    if (fwctlBankVersion(target, version, sizeof version) != 0)
        return -2;
    if (!fwctl_version_allowed(version)) {
        fprintf(stderr,
                "[fwctl] Error: cannot be switched to %s version. Minimal supported version is %s\n",
                version, minimal_version_text);
        return -1;
    }
    char number[4];
    snprintf(number, sizeof number, "%d", target);
    // ubootenvSet changes existing variables only, so the switch fails when the environment holds
    // no bank_active.
    if (ubootenvSet("bank_active", number) != 0) {
        fprintf(stderr, "[fwctl] Error: active bootbank switching has been FAILED!\n");
        return -1;
    }
    printf("[fwctl] Active bootbank has been switched from %d to %d. We need to reboot...\n",
           active, target);
    return 0;
}

}  // namespace

int fwctlBankVersion(int bank, char *out, size_t out_len)
{
    // The extra byte holds a NUL, so strlen stops inside the buffer even when the header has none
    // of its own.
    uint8_t header[header_size + 1];
    // A failed read becomes an all-zero header, which then fails the magic check below and is
    // reported there.
    if (read_header(bank, header) != 0)
        memset(header, 0, header_size);
    header[header_size] = '\0';
    char *version = reinterpret_cast<char *>(header + sizeof image_magic);
    size_t len = strlen(version);
    // Line ends go before the length test, so a version made of nothing but CR and LF counts as
    // missing.
    while (len > 0 && (version[len - 1] == '\r' || version[len - 1] == '\n'))
        version[--len] = '\0';
    if (memcmp(header, image_magic, sizeof image_magic) != 0) {
        fprintf(stderr, "[fwctl] Error: bootbank %d: Bad Image Magic!\n", bank);
        return -2;
    }
    if (len == 0) {
        fprintf(stderr, "[fwctl] Error: can't get actual version of firmware for bank: %d\n", bank);
        return -2;
    }
    snprintf(out, out_len, "%s", version);
    return 0;
}

int fwctl_version_allowed(const char *version)
{
    unsigned long long part[3];
    const char *p = version;
    // Text after the third number is ignored: "1.4.6-x" parses as 1, 4, 6. Text such as "1.4" has
    // no third part and passes unchecked.
    for (int i = 0; i < 3; i++) {
        if (i > 0 && *p++ != '.')
            return 1;
        if (!isdigit(static_cast<unsigned char>(*p)))
            return 1;
        part[i] = 0;
        for (; isdigit(static_cast<unsigned char>(*p)); p++) {
            // Once a part reaches 1000000000 further digits are dropped, so it stays below ten
            // thousand million and cannot overflow, yet still compares as greater than the
            // minimum.
            if (part[i] < 1000000000ull)
                part[i] = part[i] * 10 + static_cast<unsigned>(*p - '0');
        }
    }
    for (int i = 0; i < 3; i++) {
        // The first differing part decides. 1.10.0 passes because 10 > 4, 1.4.5 fails on its last
        // part, and an equal version falls through to the final return.
        if (part[i] != minimal_version[i])
            return part[i] > minimal_version[i];
    }
    return 1;
}

int fwctl_applet(int argc, char **argv)
{
    int active = active_bank();
    // This comes before option parsing, so even -h fails when the environment gives no active
    // bank.
    if (active < 0)
        return -1;
    record_boot_loader_md5();

    if (argc == 2 && strcmp(argv[1], "switch") == 0)
        return switch_bank(active);

    opterr = 0;
    optind = 1;
    // getopt is called once, so only the first option takes effect; -1 means there was none and
    // shows the help.
    int c = getopt(argc, argv, "g:hac");
    switch (c) {
    case 'a':
        return print_all(active);
    case 'c':
        printf("%d\n", active);
        return 0;
    case 'g':
        return print_bank(optarg);
    case -1:
    case 'h':
        fputs(usage_text, stdout);
        return 0;
    default:
        if (optopt == 'g')
            fprintf(stderr, "[fwctl] Error: option -%c requires an argument.\n", optopt);
        return 1;
    }
}

// Encrypts the first line of standard input with the run root's device key and prints the
// configuration value; nothing else is printed, so the secret never reaches a log.
#include <stdio.h>
#include <string.h>

#include "phone/cloak.h"

int main(void)
{
    char buf[512];
    if (!fgets(buf, sizeof buf, stdin)) {
        fprintf(stderr, "sim-cloak: no secret on standard input\n");
        return 1;
    }
    buf[strcspn(buf, "\r\n")] = '\0';
    int rc = encryptConfigurationParameter(0, buf, sizeof buf);
    if (rc != 0) {
        fprintf(stderr, "sim-cloak: %s\n", getCryptoAPIError(rc));
        return 1;
    }
    puts(buf);
    return 0;
}

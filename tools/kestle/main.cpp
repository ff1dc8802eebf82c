// Kestle's entry point: the exit status is the low 8 bits of the applet's result.
#include <phone/sundry_signals.h>

#include "kestle.h"

int main(int argc, char **argv)
{
    // A script reading our output may stop early; a volume save must still finish.
    ignoreBrokenPipe();
    return kestle_main(argc, argv) & 0xFF;
}

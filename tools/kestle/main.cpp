// Kestle's entry point: the exit status is the low 8 bits of the applet's result.
#include "kestle.h"

int main(int argc, char **argv)
{
    return kestle_main(argc, argv) & 0xFF;
}

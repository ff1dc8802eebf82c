// sim-tone: writes a sine tone as raw audio (16 kHz, 16-bit mono, little-endian), the format
// of the sound device made of files, for a microphone that plays it.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    const int rate = 16000;
    char *end1 = nullptr, *end2 = nullptr;
    const double freq = argc == 3 ? strtod(argv[1], &end1) : 0;
    const long seconds = argc == 3 ? strtol(argv[2], &end2, 10) : 0;
    if (argc != 3 || *end1 || *end2 || freq <= 0 || freq >= rate / 2 || seconds <= 0 || seconds > 3600) {
        fprintf(stderr, "usage: sim-tone HZ SECONDS > FILE (HZ below 8000, SECONDS up to 3600)\n");
        return 2;
    }
    // Whole hertz over whole seconds end on a whole period: played in a loop, it stays clean.
    for (long i = 0; i < rate * seconds; i++) {
        const int16_t v = static_cast<int16_t>(lround(6000 * sin(2 * M_PI * freq * static_cast<double>(i) / rate)));
        const unsigned char bytes[2] = {static_cast<unsigned char>(v & 0xff),
                                        static_cast<unsigned char>((static_cast<uint16_t>(v) >> 8) & 0xff)};
        if (fwrite(bytes, 1, 2, stdout) != 2) {
            perror("sim-tone");
            return 1;
        }
    }
    return fflush(stdout) == 0 ? 0 : 1;
}

// Tolliver's entry point.
#include <phone/sundry_signals.h>

#include "tolliver.h"

int main()
{
    ignoreBrokenPipe();
    return tolliver_run();
}

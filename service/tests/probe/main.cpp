// The probe program.
#include "Probe.h"

int main()
{
    Probe::ProbeApp app;
    app.run();
}

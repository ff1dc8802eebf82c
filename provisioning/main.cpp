// Pellam: keeps certificates, configuration, firmware, the remote phonebook and the clock up
// to date from provisioning servers.
#include "Pellam.h"

int main()
{
    Pellam::Pellam app;
    app.run();
}

// Ferrow: looks names and numbers up in an LDAP directory for the UI program.
#include "Ferrow.h"

int main()
{
    Ferrow::Ferrow app;
    app.run();
}

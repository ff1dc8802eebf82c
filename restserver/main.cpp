// Verano: lists, adds and removes the phone's certificates over HTTPS.
#include "Verano.h"

int main()
{
    Verano::Verano app;
    app.run();
}

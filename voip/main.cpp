/* Entry point of the SIP signalling program. */
#include "app.h"

int main(void)
{
    return voip_main();
}

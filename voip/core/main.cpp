/* Entry point of the SIP signalling program. */
#include "core/app.h"

int main(void)
{
    return voip_main();
}

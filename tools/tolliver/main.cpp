// Tolliver's entry point.
#include "tolliver.h"

int main()
{
    return tolliver_run();
}

// The program's one way out.
#include "log/ProgramExit.h"

#include <unistd.h>

#include <cstdio>

#include <phone/parley.h>

void endProgram(int status)
{
    ModulePeerStop();
    fflush(nullptr);
    _exit(status);
}

// How the call-choice screens name a call: its contact name beside its number, or the number
// alone when there is no name (a name that only repeats the number counts as none).
#pragma once

#include <QString>

#include "calls/CallEntity.h"

inline QString callLabel(const CallEntity &call, const char *separator)
{
    QString name = call.getContactName();
    // SIP display names come quoted.
    name.remove('"');
    if (name.isEmpty() || name == call.getNumber())
        return call.getNumber();
    return name + separator + call.getNumber();
}

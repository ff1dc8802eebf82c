// The LDAP directory lookup program's answers (source Ferrow).
#pragma once

#include "eventhandler/CommandHandler.h"

class FerrowHandler : public CommandHandler {
public:
    explicit FerrowHandler(const MessageQueue &queue);

protected:
    // {11, 0}: the search could not run; {11, 1}: the directory is switched off. Passed on
    // as the event of 87 with the payload {11, 0} or {11, 1}.
    bool handleOther(uint8_t command, const MQPackage *package) override;
};

// The remote phonebook (remotebook.db), written only by the converter that the
// auto-provisioning program runs; the UI only reads it.
#pragma once

#include "phonebook/PhoneBook.h"

class RemotePhoneBook : public PhoneBook {
public:
    RemotePhoneBook();

    // "Enable" true and a non-empty "URL" in config.System.Autoprovision.PhoneBook.Remote.
    static bool isEnabled();
};

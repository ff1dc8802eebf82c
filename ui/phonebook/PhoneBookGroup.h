// A group of a phonebook; id 0 stands for all contacts and is never stored.
#pragma once

#include <QString>

struct PhoneBookGroup {
    int id = 0;
    QString name;
};

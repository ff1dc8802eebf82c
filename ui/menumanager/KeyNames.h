// Names of the phone's keys for log lines.
#pragma once

#include <QString>

class QKeyEvent;

// The name of a Qt key code on the phone's keypad; "Unknown" for others.
const char *getKeyName(int key);
QString getKeyEventName(const QKeyEvent *event);

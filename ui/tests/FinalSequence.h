// What the factory test does to the device outside the program: the root login shell
// opened for the test mode and closed after it, and the reset that ends a fresh device's
// first run. Every device tool runs by its path under the run root, so a run on a
// development machine never reaches that machine's accounts.
#pragma once

class CommandChain;
class QObject;

class FinalSequence {
public:
    // Both run without waiting; the command deletes its runner when it ends.
    static void openRootShell();
    static void closeRootShell();

    // The reset's steps in their order (shell closed, marker on storage, sync, the TR-069
    // client's status file removed and saved, configuration reset, call history and local
    // phonebook emptied, Bluetooth test script), not started;
    // the caller appends the last upload.
    static CommandChain *build(QObject *parent);
    // Creates the marker and puts it on storage; false (logged) on failure.
    static bool createMarker();

    // For tests: the time limit of each command.
    static void setTimeLimit(int ms);
};

// The start-up gate: the main thread waits in waitForConfigManager until the configuration
// manager's thread has handled its first package after asking for the main subtrees.
#pragma once

// Sets the flag once, wakes the waiter and logs "Config Manager Ready".
void openStartupGate();
// Blocks until the gate is open (at once when it already is).
void waitForConfigManager();
bool startupGateOpen();

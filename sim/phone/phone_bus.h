/* The command's connection to a phone's broker as one of its modules. */
#ifndef PHONE_BUS_H
#define PHONE_BUS_H

#include <stdint.h>

#include <string>
#include <vector>

/* Connects to the broker of the run root as module and waits until it serves the connection.
 * The run root becomes the process's own (PHONE_ROOT), so a process opens one root only.
 * Returns 0, or -1 with a line for the user in *why. */
int phone_bus_open(const std::string &root, uint8_t module, std::string *why);

/* True when the run root's broker is up (it serves the control tool's socket); else false
 * with a line for the user in *why. Takes no module's place. */
bool phone_bus_running(const std::string &root, std::string *why);

/* Sends one frame; 0 or -1. */
int phone_bus_send(uint8_t dst, const std::vector<uint8_t> &payload);

void phone_bus_close(void);

#endif

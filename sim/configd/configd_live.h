/* Values of the Monitoring tree that the board's daemon keeps live (the uptime and the
 * clock): worked out whenever they are sent, never taken from the tree or stored in it. */
#ifndef CONFIGD_LIVE_H
#define CONFIGD_LIVE_H

#include <string>

/* True, with *value set, when param of node is a live value: Monitoring.Information Uptime
 * (whole seconds the kernel has been up, the uptime the phone's other programs read too) and
 * SystemTime (local time as "HH:MM:SS DD.MM.YYYY", in the zone the run root's /etc/localtime
 * names). */
bool configd_live_value(const std::string &node, const std::string &param, std::string *value);

/* The names of the live values of node (NULL-terminated; empty for a node without any). */
const char *const *configd_live_params(const std::string &node);

#endif

/* What the run's own registrar holds for a user, asked over its control socket: the other
 * half of an account's registration beside what the phone believes. */
#ifndef PHONE_REGISTRAR_H
#define PHONE_REGISTRAR_H

#include <string>

#include <vector>

/* The local registrar's control socket under a run root. */
extern const char phone_registrar_socket[];

/* The run's own registrar: its control socket and the addresses ("127.0.0.1:5070") it
 * listens on, from its configuration under the root; empty without one. */
struct phone_run_registrar {
    std::string socket;
    std::vector<std::string> addresses;
};
phone_run_registrar phone_registrar_of_run(const std::string &root);

/* Whether a registration server of the tree ("host", "host:port", "sip:host:port") is one of
 * the run registrar's addresses. */
bool phone_registrar_serves(const phone_run_registrar &registrar, const std::string &server);

struct phone_registration {
    enum { HELD, NOT_HELD, NO_ANSWER } state;
    int contacts;    /* HELD: how many */
    int expires;     /* HELD: seconds until the last of them expires */
};

/* Asks the registrar behind socket (a path) for user's contacts. */
phone_registration phone_registrar_lookup(const std::string &socket, const std::string &user);

/* The lookup in words, for the status line: "the registrar holds 1 contact, for 57 s". */
std::string phone_registrar_describe(const phone_registration &r);

#endif

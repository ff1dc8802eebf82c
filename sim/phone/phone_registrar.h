/* What the run's own registrar holds for a user, asked over its control socket: the other
 * half of an account's registration beside what the phone believes. */
#ifndef PHONE_REGISTRAR_H
#define PHONE_REGISTRAR_H

#include <string>

/* The local registrar's control socket under a run root. */
extern const char phone_registrar_socket[];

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

/* A phone's accounts and calls as its status database holds them. */
#ifndef PHONE_STATUS_H
#define PHONE_STATUS_H

#include <stdio.h>

#include <string>
#include <vector>

#include "phone_registrar.h"

struct phone_call {
    int id;
    std::string direction, number, name, status;
};

/* The calls of the run root's monitoring database, oldest first. Returns 0, or -1 with a line
 * for the user in *why. */
int phone_status_calls(const std::string &root, std::vector<phone_call> *calls, std::string *why);

/* Prints "title root", then a line per enabled account (number, registration, registrar; for
 * an account that registers at the run's own registrar, also what that registrar holds for the
 * number) and per call (direction, number, the far end's name when known, state). Returns 0,
 * or -1 with a line for the user in *why. */
int phone_status_print(FILE *out, const std::string &title, const std::string &root,
                       const phone_run_registrar &registrar, std::string *why);

#endif

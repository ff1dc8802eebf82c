/* The peer phone's calls, made and ended as its UI program would. */
#ifndef PHONE_PEER_H
#define PHONE_PEER_H

#include <string>

/* The peer's run root inside the phone's (scripts/run.d/85-peer.sh makes it). */
extern const char phone_peer_folder[];

/* Calls number from the peer: its Calls row, then the make-call key to its SIP program.
 * Returns 0, or -1 with a line for the user in *why. */
int phone_peer_call(const std::string &peerRoot, const std::string &number, std::string *why);

/* Ends every call of the peer. Returns 0, or -1 with *why (also when it has none). */
int phone_peer_hangup(const std::string &peerRoot, std::string *why);

#endif

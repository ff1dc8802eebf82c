/* Which subtrees each module asked for, and the file that keeps them across restarts of
 * the daemon. File format, one subscription a line: the module id, one blank, the subtree
 * in tree form ("7 config.UserInterface.Audio"); '#' lines and blank lines are ignored. */
#ifndef CONFIGD_SUBS_H
#define CONFIGD_SUBS_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

/* Per module, its subtrees in the order asked. */
using configd_subs = std::map<uint8_t, std::vector<std::string>>;

/* Adds a subtree to a module's list. Returns 1 when it was not there yet. */
int configd_subs_add(configd_subs *subs, uint8_t module, const std::string &prefix);

/* 1 when one of the subtrees in list encloses node. */
int configd_subs_encloses(const std::vector<std::string> &list, const std::string &node);

/* Reads the file. Returns 0; 1 when there is none (no subscriptions); -1 when it cannot be
 * read (subs unchanged). Lines that name no module id 1-15 or no valid node path are left
 * out and counted in *skipped. */
int configd_subs_load(configd_subs *subs, const std::string &path, int *skipped);

/* Writes the file whole. A subtree that is no valid node path encloses no node of the tree
 * and is left out. Returns 0 or -1. */
int configd_subs_save(const configd_subs &subs, const std::string &path);

#endif

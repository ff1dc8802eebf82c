/* The run root's configuration tree as its file holds it, for what the phone command shows. */
#ifndef PHONE_TREE_H
#define PHONE_TREE_H

#include <map>
#include <string>

/* node path -> parameter -> value */
using phone_tree_nodes = std::map<std::string, std::map<std::string, std::string>>;

/* The parameters of every node whose path starts with prefix; a line the configuration daemon
 * would refuse is passed over. Returns 0, or -1 with a line for the user in *why. */
int phone_tree_read(const std::string &root, const std::string &prefix, phone_tree_nodes *nodes, std::string *why);

#endif

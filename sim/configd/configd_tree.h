/* The configuration tree of the daemon: nodes in file order, each with its parameters,
 * read from and saved to the tree file (format: phone/config_text.h). */
#ifndef CONFIGD_TREE_H
#define CONFIGD_TREE_H

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct configd_node {
    std::string path;
    std::vector<std::pair<std::string, std::string>> params;
    std::vector<std::string> comments;  // comment lines written above the node
};

struct configd_tree {
    std::vector<configd_node> nodes;
    std::unordered_map<std::string, size_t> index;  // path -> position in nodes
};

/* Reads a tree file. Returns 0; 1 when the file does not exist (empty tree); -1 when it
 * cannot be read or a line is malformed (*bad_line set, 0 for a read error). The tree is
 * replaced only on success. */
int configd_tree_load(configd_tree *tree, const std::string &path, int *bad_line);

/* Reads the text of a tree file into *tree, leaving out malformed lines (their 1-based
 * numbers in *bad_lines). Returns the number of item lines read. */
int configd_tree_parse(configd_tree *tree, const std::string &text, std::vector<int> *bad_lines);

/* Writes the tree to path through a temporary file and rename. Returns 0 or -1. */
int configd_tree_save(const configd_tree &tree, const std::string &path);

/* 1 when path names a node of the tree or a node below it (at a '.' boundary). */
int configd_tree_has(const configd_tree &tree, const std::string &path);

/* The tree's form of a requested path: the path itself when it exists in the tree or
 * begins with "config."; otherwise "config." + path. */
std::string configd_tree_canonical(const configd_tree &tree, const std::string &path);

/* Positions of the nodes equal to or below prefix, in tree order. */
std::vector<size_t> configd_tree_subtree(const configd_tree &tree, const std::string &prefix);

/* Sets a parameter, creating the node (at the end) when needed. Returns 1 when the tree
 * changed, 0 when the parameter already held that value. */
int configd_tree_set(configd_tree *tree, const std::string &node, const std::string &param,
                     const std::string &value);

/* Creates an empty node when absent. Returns 1 when it was created. */
int configd_tree_add_node(configd_tree *tree, const std::string &node);

/* Removes the nodes equal to or below prefix; their paths in tree order. */
std::vector<std::string> configd_tree_remove(configd_tree *tree, const std::string &prefix);

/* 1 when node equals prefix or lies below it. */
int configd_path_within(const std::string &node, const std::string &prefix);

#endif

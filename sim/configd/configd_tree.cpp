// The daemon's configuration tree and its file.
#include "configd_tree.h"

#include "configd_file.h"
#include "phone/config_text.h"

#include <sstream>

namespace {

// Holds the configuration as a vector of nodes in file order, with an index from path to position
// for quick lookup. Text is parsed line by line into a fresh tree, changed through node_for, and
// written back with its comments. The vector and the index must agree: node_for extends both,
// while a removal shifts positions and so rebuilds the index through reindex.
void reindex(configd_tree *tree)
{
    tree->index.clear();
    for (size_t i = 0; i < tree->nodes.size(); i++)
        tree->index[tree->nodes[i].path] = i;
}

// Finds the node or appends an empty one. The reference points into the vector, so it holds until
// the next node is added or removed.
configd_node &node_for(configd_tree *tree, const std::string &path, bool *created)
{
    auto it = tree->index.find(path);
    if (it != tree->index.end()) {
        *created = false;
        return tree->nodes[it->second];
    }
    *created = true;
    // Taken before push_back, the size is the position the new node will get.
    tree->index[path] = tree->nodes.size();
    tree->nodes.push_back(configd_node{path, {}, {}});
    return tree->nodes.back();
}

}  // namespace

int configd_path_within(const std::string &node, const std::string &prefix)
{
    // The character after the prefix decides: "config.Network" starts with "config.Net", but its
    // character 10 is 'w', not '.', so it is not within.
    if (node.size() < prefix.size() || node.compare(0, prefix.size(), prefix) != 0)
        return 0;
    return node.size() == prefix.size() || node[prefix.size()] == '.';
}

int configd_tree_parse(configd_tree *tree, const std::string &text, std::vector<int> *bad_lines)
{
    std::istringstream in(text);
    configd_tree fresh;
    std::vector<std::string> comments;
    std::string line;
    int line_no = 0, items = 0;
    bad_lines->clear();
    while (std::getline(in, line)) {
        line_no++;
        config_item item;
        // Negative means malformed, 0 a line without an item, and positive an item whose node is
        // set.
        int rc = config_text_parse_line(line, &item);
        if (rc < 0) {
            bad_lines->push_back(line_no);
            continue;
        }
        if (rc == 0) {
            // Keep comments (and blank lines between them) with the node that follows.
            if (line.find_first_not_of(" \t\r") != std::string::npos || !comments.empty())
                comments.push_back(line);
            continue;
        }
        items++;
        bool created;
        configd_node &n = node_for(&fresh, *item.node, &created);
        // Comments above a further line of a known node stay pending and go to the next new node.
        if (created) {
            // Trailing blank lines are dropped, as leading ones were above; saving puts one blank
            // line before the comments, so repeated loads and saves add no more.
            while (!comments.empty() && comments.back().find_first_not_of(" \t\r") == std::string::npos)
                comments.pop_back();
            n.comments = std::move(comments);
            comments.clear();
        }
        if (!item.param)
            continue;
        // A parameter given twice keeps its first position and takes the last value.
        bool found = false;
        for (auto &p : n.params)
            if (p.first == *item.param) {
                p.second = *item.value;
                found = true;
            }
        if (!found)
            n.params.emplace_back(*item.param, *item.value);
    }
    *tree = std::move(fresh);
    return items;
}

int configd_tree_load(configd_tree *tree, const std::string &path, int *bad_line)
{
    *bad_line = 0;
    std::string text;
    int rc = configd_file_read(path, &text);
    if (rc < 0)
        return -1;
    if (rc == 1) {
        *tree = configd_tree();
        return 1;
    }
    configd_tree fresh;
    std::vector<int> bad;
    configd_tree_parse(&fresh, text, &bad);
    // Stricter than the parser: one malformed line rejects the file, and the first such line is
    // reported.
    if (!bad.empty()) {
        *bad_line = bad.front();
        return -1;
    }
    *tree = std::move(fresh);
    return 0;
}

int configd_tree_save(const configd_tree &tree, const std::string &path)
{
    std::ostringstream out;
    for (const configd_node &n : tree.nodes) {
        if (!n.comments.empty()) {
            out << '\n';
            for (const std::string &c : n.comments)
                out << c << '\n';
        }
        // A node without parameters gets a line of its own, or it would be lost on the next load.
        if (n.params.empty())
            out << config_text_format_line(config_item{n.path, std::nullopt, std::nullopt}) << '\n';
        for (const auto &p : n.params)
            out << config_text_format_line(config_item{n.path, p.first, p.second}) << '\n';
    }
    return configd_file_write(path, out.str());
}

int configd_tree_has(const configd_tree &tree, const std::string &path)
{
    if (tree.index.count(path))
        return 1;
    // The index knows exact paths only. A path such as "config.Network" may have no node itself
    // and still exist through "config.Network.WiFi".
    for (const configd_node &n : tree.nodes)
        if (configd_path_within(n.path, path))
            return 1;
    return 0;
}

std::string configd_tree_canonical(const configd_tree &tree, const std::string &path)
{
    // The 7 is the length of "config.". With no node at or below it, "Network.WiFi" becomes
    // "config.Network.WiFi".
    if (path == "config" || path.compare(0, 7, "config.") == 0 || configd_tree_has(tree, path))
        return path;
    return "config." + path;
}

std::vector<size_t> configd_tree_subtree(const configd_tree &tree, const std::string &prefix)
{
    std::vector<size_t> out;
    for (size_t i = 0; i < tree.nodes.size(); i++)
        if (configd_path_within(tree.nodes[i].path, prefix))
            out.push_back(i);
    return out;
}

int configd_tree_set(configd_tree *tree, const std::string &node, const std::string &param,
                     const std::string &value)
{
    bool created;
    configd_node &n = node_for(tree, node, &created);
    for (auto &p : n.params)
        if (p.first == param) {
            // An equal value returns 0, which keeps the caller from announcing a change.
            if (p.second == value)
                return 0;
            p.second = value;
            return 1;
        }
    n.params.emplace_back(param, value);
    return 1;
}

int configd_tree_add_node(configd_tree *tree, const std::string &node)
{
    bool created;
    node_for(tree, node, &created);
    return created ? 1 : 0;
}

std::vector<std::string> configd_tree_remove(configd_tree *tree, const std::string &prefix)
{
    std::vector<std::string> removed;
    std::vector<configd_node> kept;
    kept.reserve(tree->nodes.size());
    for (configd_node &n : tree->nodes) {
        // The path is copied out here, while a kept node is moved whole, its comments included.
        if (configd_path_within(n.path, prefix))
            removed.push_back(n.path);
        else
            kept.push_back(std::move(n));
    }
    tree->nodes = std::move(kept);
    // Positions have shifted: with the second of three nodes removed, the third moves from 2 to 1.
    reindex(tree);
    return removed;
}

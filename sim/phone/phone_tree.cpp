/* Reading the tree file under a node prefix. */
#include "phone_tree.h"

#include <fstream>

#include "phone/config_text.h"

namespace {
const char kTree[] = "/etc/config/phone.conf";
}  // namespace

int phone_tree_read(const std::string &root, const std::string &prefix, phone_tree_nodes *nodes, std::string *why)
{
    std::ifstream in(root + kTree, std::ios::binary);
    if (!in) {
        *why = "cannot read " + root + kTree;
        return -1;
    }
    // Emptied only once the file is open, so a failed call leaves the caller's nodes as they were.
    nodes->clear();
    std::string line;
    while (std::getline(in, line)) {
        // A fresh item for each line, so nothing carries over from the line before. When a node's
        // parameter appears twice, the later value wins.
        config_item item;
        if (config_text_parse_line(line, &item) != 1 || !item.param || item.node->rfind(prefix, 0) != 0)
            continue;
        (*nodes)[*item.node][*item.param] = item.value ? *item.value : "";
    }
    return 0;
}

// Subscriptions of the modules and their file.
#include "configd_subs.h"

#include "broker_msg.h"
#include "configd_file.h"
#include "configd_tree.h"
#include "phone/config_text.h"

#include <sstream>

namespace {

// Keeps each module's list of subtrees in memory and converts it to and from a text file. Loading
// runs each line through parse_line and then configd_subs_add, so a repeated line collapses into
// one entry. Matching a node against a list is left to configd_path_within, the tree's own rule.
const char k_header[] = "# Subtrees each module asked for: module id, subtree. Written by sim-configd.\n";

/* "id subtree" -> true with the fields set. */
bool parse_line(const std::string &line, uint8_t *module, std::string *prefix)
{
    // The blank's position is the length of the id, so one or two digits pass. For "12
    // config.Network" it is 2, and the loop builds 1, then 12.
    size_t blank = line.find(' ');
    if (blank == 0 || blank == std::string::npos || blank > 2)
        return false;
    unsigned id = 0;
    for (size_t i = 0; i < blank; i++) {
        if (line[i] < '0' || line[i] > '9')
            return false;
        id = id * 10 + static_cast<unsigned>(line[i] - '0');
    }
    if (id < 1 || id >= MODULE_COUNT)
        return false;
    *prefix = line.substr(blank + 1);
    if (!config_text_valid_node(*prefix))
        return false;
    *module = static_cast<uint8_t>(id);
    return true;
}

}  // namespace

int configd_subs_add(configd_subs *subs, uint8_t module, const std::string &prefix)
{
    // operator[] creates an empty list the first time a module is seen.
    std::vector<std::string> &list = (*subs)[module];
    for (const std::string &s : list)
        if (s == prefix)
            return 0;
    list.push_back(prefix);
    return 1;
}

int configd_subs_encloses(const std::vector<std::string> &list, const std::string &node)
{
    for (const std::string &prefix : list)
        if (configd_path_within(node, prefix))
            return 1;
    return 0;
}

int configd_subs_load(configd_subs *subs, const std::string &path, int *skipped)
{
    *skipped = 0;
    std::string text;
    int rc = configd_file_read(path, &text);
    if (rc < 0)
        return -1;
    // Filled apart from *subs, which therefore stays as it was when the read fails.
    configd_subs fresh;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        uint8_t module;
        std::string prefix;
        if (parse_line(line, &module, &prefix))
            configd_subs_add(&fresh, module, prefix);
        else
            ++*skipped;
    }
    *subs = std::move(fresh);
    // Still 1 for a missing file: its empty text has given an empty map by now.
    return rc;
}

int configd_subs_save(const configd_subs &subs, const std::string &path)
{
    std::string out = k_header;
    for (const auto &entry : subs)
        for (const std::string &prefix : entry.second)
            if (config_text_valid_node(prefix))
                out += std::to_string(entry.first) + " " + prefix + "\n";
    return configd_file_write(path, out);
}

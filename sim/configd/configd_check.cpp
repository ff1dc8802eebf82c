// The tree file's check before the daemons of a run start.
#include "configd_check.h"

#include "configd_file.h"
#include "configd_tree.h"

#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

// path.damaged-<UTC time>, with a number after it when that name is taken.
std::string aside_name(const std::string &path)
{
    char stamp[32];
    time_t now = time(nullptr);
    struct tm tm;
    gmtime_r(&now, &tm);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::string name = path + ".damaged-" + stamp;
    for (int n = 2; access(name.c_str(), F_OK) == 0; n++)
        name = path + ".damaged-" + stamp + "-" + std::to_string(n);
    return name;
}

configd_check_result move_aside(const std::string &path, const std::string &why, std::string *report)
{
    const std::string aside = aside_name(path);
    if (rename(path.c_str(), aside.c_str()) != 0) {
        *report += path + ": " + why + ", and it cannot be moved aside\n";
        return CONFIGD_CHECK_FAILED;
    }
    *report += path + ": " + why + ": moved to " + aside + "; the phone starts from the default tree\n";
    return CONFIGD_CHECK_MOVED;
}

// Adds every node and parameter of defaults that tree lacks; how many parameters (or bare
// nodes) came.
int fill_from(configd_tree *tree, const configd_tree &defaults)
{
    int added = 0;
    for (const configd_node &d : defaults.nodes) {
        if (configd_tree_add_node(tree, d.path) && d.params.empty())
            added++;
        const configd_node &n = tree->nodes[tree->index.at(d.path)];
        for (const auto &p : d.params) {
            bool found = false;
            for (const auto &have : n.params)
                found = found || have.first == p.first;
            if (!found) {
                configd_tree_set(tree, d.path, p.first, p.second);
                added++;
            }
        }
    }
    return added;
}

}  // namespace

configd_check_result configd_tree_check(const std::string &path, const std::string &defaults, std::string *report)
{
    std::string text;
    const int rc = configd_file_read(path, &text);
    if (rc == 1)
        return CONFIGD_CHECK_SOUND;
    if (rc < 0)
        return move_aside(path, "cannot be read", report);
    if (text.find('\0') != std::string::npos)
        return move_aside(path, "holds bytes that are no text", report);

    // Every write of the tree ends with a line's end: a last line without one was cut off.
    const size_t whole = text.empty() || text.back() == '\n' ? text.size() : text.rfind('\n') + 1;
    const bool cut = whole < text.size();
    configd_tree tree;
    std::vector<int> bad;
    const int items = configd_tree_parse(&tree, text.substr(0, whole), &bad);
    const size_t broken = bad.size() + (cut ? 1 : 0);
    // An empty file (one cut at its first byte, say) would give a phone without settings.
    if (items == 0 && broken == 0)
        return move_aside(path, "holds no parameters", report);
    if (broken == 0)
        return CONFIGD_CHECK_SOUND;
    if (items == 0 || broken > static_cast<size_t>(items))
        return move_aside(path,
                          std::to_string(broken) + " of its lines are malformed and " + std::to_string(items) +
                              " sound",
                          report);

    configd_tree fallback;
    int bad_default = 0;
    if (configd_tree_load(&fallback, defaults, &bad_default) != 0) {
        *report += defaults + ": the default tree cannot be read\n";
        return CONFIGD_CHECK_FAILED;
    }
    for (int line : bad)
        *report += path + ":" + std::to_string(line) + ": malformed line, left out\n";
    if (cut) {
        const int last = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
        *report += path + ":" + std::to_string(last) + ": line cut off before its end, left out\n";
    }
    const int added = fill_from(&tree, fallback);
    if (configd_tree_save(tree, path) != 0) {
        *report += path + ": cannot be written\n";
        return CONFIGD_CHECK_FAILED;
    }
    if (added)
        *report += path + ": " + std::to_string(added) + " parameters taken from the default tree\n";
    return CONFIGD_CHECK_REPAIRED;
}

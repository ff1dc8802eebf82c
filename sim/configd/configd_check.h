/* The tree file's check before the daemons of a run start. A file that holds no tree (it
 * cannot be read, holds NUL bytes or no parameter, or more of its lines are malformed than
 * sound) is moved aside, so that the run starts from the default tree. One with some malformed
 * lines, or a last line cut off before its end, keeps its sound lines and takes every parameter
 * it lacks from the defaults. A sound tree is left as it is. */
#ifndef CONFIGD_CHECK_H
#define CONFIGD_CHECK_H

#include <string>

enum configd_check_result {
    CONFIGD_CHECK_SOUND,
    CONFIGD_CHECK_REPAIRED,
    CONFIGD_CHECK_MOVED,
    CONFIGD_CHECK_FAILED,
};

/* Checks the tree file at path against the tree file at defaults; *report gets one line
 * (newline-terminated) per thing found and done. A missing file is sound. */
configd_check_result configd_tree_check(const std::string &path, const std::string &defaults, std::string *report);

#endif

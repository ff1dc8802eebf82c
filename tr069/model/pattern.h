/* The parameter pattern tree: names, types and notification attributes of every parameter,
 * read from the pattern file. A parameter's line number is its identity. */
#ifndef TR069_PATTERN_H
#define TR069_PATTERN_H

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <string>

struct CwmpContext;

enum pattern_kind { PATTERN_OBJECT = 0, PATTERN_PARAMETER = 1, PATTERN_INSTANCE = 2 };
enum pattern_type { PT_INT, PT_UNSIGNED, PT_STRING, PT_BOOLEAN, PT_DATETIME, PT_HEXBINARY, PT_NONE };

struct PatternNode {
    char *name; /* one segment; "{i}" for an instance placeholder; "" for the root */
    int writable;
    uint32_t line;       /* 1-based line of the pattern file, 0 for nodes made on the way */
    int8_t notification; /* 0 off, 1 passive, 2 active; 253-255 (as uint8) unreadable */
    int kind;
    PatternNode *parent;
    PatternNode *children; /* most recently added first */
    PatternNode *next;
    int child_count;
    int type;
    int32_t minimum, maximum;
};

/* One name of a walk, with its node. */
struct PatternName {
    std::string name;
    PatternNode *node;
};

#define PATTERN_NAME_MAX 256
#define PATTERN_FILE "/usr/share/tessaly/zd400.pattern"
#define NOTIFICATION_FILE "/etc/tessaly/.tr069_notif"

/* Builds the tree of the file at path (a device path is not resolved here); an unreadable
 * file gives a root without children. NULL only when memory is short. */
PatternNode *pattern_load(const char *path);
void pattern_free(PatternNode *root);
/* An instance segment of len characters as a number: decimal digits only (no sign, blank or
 * "+"), at most INT_MAX. False for anything else. The one reading of instance numbers. */
bool pattern_instance_number(const char *segment, size_t len, int *number);
/* Node of a full or partial path; instances are confirmed by the data model. */
PatternNode *pattern_find(CwmpContext *ctx, const char *path);
/* The same for a path the model names itself (a value change, raised while the model is
 * rebuilt): instance numbers are read but not put to the model. */
PatternNode *pattern_node_of(CwmpContext *ctx, const char *path);
/* Collects path and every name below it down to depth, newest first (at the front).
 * 0, 1 for an unknown path, or 9005 for a missing instance (fault recorded). */
int pattern_get_names(CwmpContext *ctx, const char *path, std::deque<PatternName> *result, int depth);
const char *pattern_type_name(int type);
/* Opens (creating) the attribute file and loads every node's attribute: 0, -1 when it cannot
 * be opened, -2 without a pattern root. */
int cwmp_notification(CwmpContext *ctx, const char *path);

#endif

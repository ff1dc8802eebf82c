/* Pattern file parser, path lookup, names walk and notification attributes. */
#include "model/pattern.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "cwmp/cwmp.h"
#include "model/datamodel.h"
#include "client/trace.h"

// Builds a tree of dotted parameter names from a text file, resolves paths against it and lists
// the names below a node, asking the data model which table instances exist. Loading comes first:
// pattern_load makes nodes through insert and node_new, and the tree must sit in ctx->pattern_root
// before lookup or cwmp_notification can use it. Lookup and the names walk read the tree
// unchanged, while load_attributes writes a notification byte into the nodes. The stored line
// number ties the parts together: it goes to the data model with instance questions and gives the
// byte position in the attribute file.
static const char instance_name[] = "{i}";

// The name is copied, so the caller may reuse its line buffer. Nothing is linked to the parent
// until both allocations have succeeded.
static PatternNode *node_new(PatternNode *parent, const char *name, size_t len)
{
    PatternNode *n = (PatternNode *)calloc(1, sizeof *n);
    if (!n)
        return nullptr;
    n->name = strndup(name, len);
    if (!n->name) {
        free(n);
        return nullptr;
    }
    n->kind = PATTERN_OBJECT;
    n->type = PT_NONE;
    n->minimum = INT32_MIN;
    n->maximum = INT32_MAX;
    n->parent = parent;
    if (parent) {
        n->next = parent->children;
        parent->children = n;
        parent->child_count++;
    }
    return n;
}

// Call it on the top of a tree: the node is not taken out of its parent's list, which would keep a
// pointer to freed memory.
void pattern_free(PatternNode *root)
{
    if (!root)
        return;
    PatternNode *c = root->children;
    while (c) {
        // The link lives inside the child, so it must be read before the child is freed.
        PatternNode *next = c->next;
        pattern_free(c);
        c = next;
    }
    free(root->name);
    free(root);
}

const char *pattern_type_name(int type)
{
    static const char *names[] = {"xsd:int", "xsd:unsignedInt", "xsd:string", "xsd:boolean", "xsd:dateTime",
                                  "xsd:hexBinary"};
    // PT_NONE doubles as the number of names, so the table must follow the order of enum
    // pattern_type.
    return type >= 0 && type < PT_NONE ? names[type] : "";
}

/* Type field: word, then "[min:max]" for numbers or "(len)" / "(nK)" for strings. */
static void parse_type(PatternNode *n, const char *field)
{
    size_t wl = strcspn(field, "([;\r\n \t");
    // Limits are kept as int32_t bits even for unsigned types. UINT32_MAX is therefore stored as
    // -1, and a reader has to cast back to uint32_t before comparing.
    static const struct {
        const char *word;
        int type;
        int32_t min, max;
    } types[] = {
        {"int", PT_INT, INT32_MIN, INT32_MAX},        {"unsignedInt", PT_UNSIGNED, 0, (int32_t)UINT32_MAX},
        {"string", PT_STRING, 0, 32767},              {"boolean", PT_BOOLEAN, 0, 1},
        {"dateTime", PT_DATETIME, 0, 25},             {"hexBinary", PT_HEXBINARY, 0, INT32_MAX},
    };
    n->type = PT_NONE;
    n->minimum = INT32_MIN;
    n->maximum = INT32_MAX;
    for (const auto &t : types) {
        // The lengths are compared first because strncasecmp stops after wl characters; without
        // that check the word "in" would pass as "int".
        if (wl == strlen(t.word) && strncasecmp(field, t.word, wl) == 0) {
            n->type = t.type;
            n->minimum = t.min;
            n->maximum = t.max;
        }
    }
    const char *rest = field + wl;
    if ((n->type == PT_INT || n->type == PT_UNSIGNED) && *rest == '[') {
        const char *colon = strchr(rest, ':');
        // Both the colon and the closing bracket are needed; otherwise the default range of the
        // type stays.
        if (colon && strchr(colon, ']')) {
            if (n->type == PT_INT) {
                n->minimum = (int32_t)strtol(rest + 1, nullptr, 10);
                n->maximum = (int32_t)strtol(colon + 1, nullptr, 10);
            } else {
                n->minimum = (int32_t)(uint32_t)strtoul(rest + 1, nullptr, 10);
                n->maximum = (int32_t)(uint32_t)strtoul(colon + 1, nullptr, 10);
            }
        }
    } else if (n->type == PT_STRING && *rest == '(') {
        const char *close = strchr(rest, ')');
        if (close) {
            std::string num(rest + 1, close);
            bool digits = !num.empty() && num.find_first_not_of("0123456789-") == std::string::npos;
            long v = strtol(num.c_str(), nullptr, 10);
            // Any character other than a digit or minus turns the number into thousands: "(256)"
            // gives 256, "(32K)" gives 32 * 1000 = 32000.
            n->maximum = (int32_t)(digits ? v : v * 1000);
        }
    }
}

/* Walks name from start, making missing nodes; the last segment of a parameter line becomes
 * a parameter. */
static PatternNode *insert(PatternNode *start, const char *name, bool parameter)
{
    PatternNode *cur = start;
    const char *p = name;
    while (*p) {
        size_t len = strcspn(p, ".");
        // Leading or doubled dots are stepped over, so no node with an empty name is made below
        // the root.
        if (len == 0) {
            p++;
            continue;
        }
        PatternNode *c = cur->children;
        // The segment in p is not terminated, so the length has to match as well; otherwise a
        // child "WANDevice" would be taken for the segment "WAN".
        while (c && !(strlen(c->name) == len && strncmp(c->name, p, len) == 0))
            c = c->next;
        if (!c && !(c = node_new(cur, p, len)))
            return nullptr;
        if (len == sizeof instance_name - 1 && strncmp(p, instance_name, len) == 0)
            c->kind = PATTERN_INSTANCE;
        cur = c;
        p += len;
        if (*p == '.')
            p++;
        else if (parameter)
            cur->kind = PATTERN_PARAMETER;
    }
    return cur;
}

PatternNode *pattern_load(const char *path)
{
    INFO("Parsing pattern file %s\n", path);
    PatternNode *root = node_new(nullptr, "", 0);
    if (!root)
        return nullptr;
    FILE *f = fopen(path, "r");
    if (!f) {
        ERROR("Can't open pattern file %s\n", path);
        return root;
    }
    char line[360];
    uint32_t number = 0;
    PatternNode *current = root;
    while (fgets(line, sizeof line, f)) {
        // Counted before the blank line test, so blank lines use up a number too. Adding or
        // removing a line in the pattern file shifts the identity of the parameters after it.
        number++;
        char *save = nullptr;
        char *name = strtok_r(line, ";", &save);
        if (!name || !name[0] || name[0] == '\n' || name[0] == '\r')
            continue;
        char *type = strtok_r(nullptr, ";", &save);
        char *access = type ? strtok_r(nullptr, ";", &save) : nullptr;
        char copy[PATTERN_NAME_MAX + 1];
        snprintf(copy, sizeof copy, "%s", name);
        size_t len = strlen(copy);
        bool object = len > 0 && copy[len - 1] == '.';
        // An object line carries its full path from the root, a parameter line just the part below
        // the latest object. After "A.B." the line "C;int" therefore makes A.B.C.
        PatternNode *n = insert(object ? root : current, copy, !object);
        if (!n)
            break;
        if (object)
            current = n;
        else if (type)
            parse_type(n, type);
        n->writable = access && access[0] == 'W';
        n->line = number;
        // A writable "{i}" line marks the table above it as writable too. This relies on the
        // table's own line coming earlier, since a later one would overwrite the flag with its own
        // access field.
        if (n->kind == PATTERN_INSTANCE && n->writable && n->parent)
            n->parent->writable = 1;
    }
    fclose(f);
    INFO("%d lines of pattern file parsed\n", (int)number);
    return root;
}

bool pattern_instance_number(const char *segment, size_t len, int *number)
{
    if (!segment || len == 0)
        return false;
    long long v = 0;
    for (size_t i = 0; i < len; i++) {
        if (segment[i] < '0' || segment[i] > '9')
            return false;
        v = v * 10 + (segment[i] - '0');
        // Tested after each digit, so v cannot grow far enough to overflow long long: "2147483648"
        // is refused at its tenth digit. Leading zeros are accepted, "007" being 7.
        if (v > INT_MAX)
            return false;
    }
    *number = (int)v;
    return true;
}

/* denied: set when an instance segment that is malformed or (with confirm) that the data
 * model does not confirm stopped the lookup. */
static PatternNode *lookup(CwmpContext *ctx, const char *path, bool confirm, bool *denied)
{
    *denied = false;
    if (!ctx || !ctx->pattern_root) {
        DEBUG("Pattern root is not specified\n");
        return nullptr;
    }
    // An empty path does not enter the loop and yields the root.
    PatternNode *cur = ctx->pattern_root;
    const char *p = path;
    while (*p) {
        size_t len = strcspn(p, ".");
        PatternNode *match = nullptr, *table = nullptr;
        // A child with the literal name wins over the instance placeholder, so the search goes on
        // after a table is seen.
        for (PatternNode *c = cur->children; c && !match; c = c->next) {
            if (c->kind == PATTERN_INSTANCE)
                table = c;
            else if (strlen(c->name) == len && strncmp(c->name, p, len) == 0)
                match = c;
        }
        if (!match && table) {
            /* Below a table every segment names an instance: one that is not a number the
             * model counts is refused, not taken for an unknown name. */
            int number;
            // Holds the path up to and including this segment: for "A.B.3.C" at the segment "3" it
            // is "A.B.3.", the name the data model is asked about.
            std::string upto(path, p + len - path);
            upto += ".";
            // The number is checked first, so malformed segments do not reach the data model.
            if (!pattern_instance_number(p, len, &number) ||
                (confirm && !dm_object_exists(ctx->data_model, upto.c_str(), table->line))) {
                *denied = true;
                DEBUG("Parameter %s not found\n", path);
                return nullptr;
            }
            match = table;
        }
        if (!match) {
            DEBUG("Parameter %s not found\n", path);
            return nullptr;
        }
        cur = match;
        p += len;
        if (*p == '.')
            p++;
    }
    size_t plen = strlen(path);
    // A trailing dot asks for an object, so "A.B." fails when B is a parameter. The denied flag
    // stays false, which makes this an unknown name.
    if (plen && path[plen - 1] == '.' && cur->kind == PATTERN_PARAMETER)
        return nullptr;
    return cur;
}

// Drops the denied flag, so a refused instance and an unknown name both come back as null;
// pattern_get_names keeps them apart.
PatternNode *pattern_find(CwmpContext *ctx, const char *path)
{
    bool denied = false;
    return path ? lookup(ctx, path, true, &denied) : nullptr;
}

// A node returned here does not prove that the instance exists: any well-formed number is
// accepted.
PatternNode *pattern_node_of(CwmpContext *ctx, const char *path)
{
    bool denied = false;
    return path ? lookup(ctx, path, false, &denied) : nullptr;
}

// Depth 0 gives the node alone and 1 adds its direct children. A negative depth does not reach 0
// on the way down, so it covers the whole subtree.
static void walk(CwmpContext *ctx, PatternNode *node, const std::string &name, std::deque<PatternName> *out, int depth)
{
    DEBUG("GetNamesHelper (%s)\n", name.c_str());
    out->push_front({name, node});
    if (depth == 0)
        return;
    for (PatternNode *c = node->children; c; c = c->next) {
        if (c->kind != PATTERN_INSTANCE) {
            // The dot depends on having children, not on the kind, so an object without children
            // is listed without one.
            std::string child = name + c->name + (c->children ? "." : "");
            if (child.size() >= PATTERN_NAME_MAX) {
                ERROR("Name too long, skipped: %.64s...\n", child.c_str());
                continue;
            }
            walk(ctx, c, child, out, depth - 1);
            continue;
        }
        int last = dm_last_object_id(ctx->data_model, name.c_str(), c->line);
        // Instance numbers may have gaps, so the loop goes down from the highest and stops once
        // count instances are found. With last 7, count 2 and instances 3 and 7, it asks for 7, 6,
        // 5, 4, 3 and ends.
        int count = dm_count_objects(ctx->data_model, name.c_str(), c->line);
        /* An empty table contributes no names. */
        for (int n = last; n > 0 && count > 0; n--) {
            std::string inst = name + std::to_string(n) + ".";
            if (inst.size() >= PATTERN_NAME_MAX) {
                ERROR("Name too long, skipped: %.64s...\n", inst.c_str());
                break;
            }
            if (dm_object_exists(ctx->data_model, inst.c_str(), c->line)) {
                walk(ctx, c, inst, out, depth - 1);
                count--;
            }
        }
    }
}

int pattern_get_names(CwmpContext *ctx, const char *path, std::deque<PatternName> *result, int depth)
{
    bool denied = false;
    PatternNode *n = path ? lookup(ctx, path, true, &denied) : nullptr;
    if (!n) {
        if (denied) {
            cwmp_set_fault(ctx, 9005, "Invalid parameter name", 0);
            return 9005;
        }
        ERROR("Parameter '%s' doesn't exists\n", path ? path : "");
        return 1;
    }
    // walk checks the names it builds but not the one it starts with, so that one is checked here.
    if (strlen(path) >= PATTERN_NAME_MAX) {
        ERROR("Name too long, skipped: %.64s...\n", path);
        return 1;
    }
    // The start and stop calls must stay paired; there is no return between them.
    dm_start_params(ctx->data_model);
    walk(ctx, n, path, result, depth);
    dm_stop_params(ctx->data_model);
    return 0;
}

static void load_attributes(FILE *f, PatternNode *n)
{
    uint8_t v;
    if (!f)
        v = 255;
    else if (n->line == 0 || fseek(f, (long)n->line - 1, SEEK_SET) != 0)
        v = 254;
    else if (fread(&v, 1, 1, f) != 1)
        v = 253;
    else
        DEBUG("Notification of %d is %d\n", (int)n->line, (int)v);
    // The cast makes the codes negative: 253 becomes -3, 254 becomes -2 and 255 becomes -1.
    n->notification = (int8_t)v;
    for (PatternNode *c = n->children; c; c = c->next)
        load_attributes(f, c);
}

int cwmp_notification(CwmpContext *ctx, const char *path)
{
    if (!ctx->pattern_root) {
        ERROR("No pattern node specified. You should open pattern file befor calling cwmp_notification\n");
        return -2;
    }
    FILE *f = fopen(path, "r+");
    // "w+" would empty an existing file, so it is used just when the file does not exist. Other
    // errors, such as missing permission, end in -1.
    if (!f && errno == ENOENT)
        f = fopen(path, "w+");
    if (!f)
        return -1;
    // The old file is closed after the new one has opened, so a failed call leaves the earlier
    // handle and attributes in place. From here on ctx owns f.
    if (ctx->notification_file)
        fclose(ctx->notification_file);
    ctx->notification_file = f;
    load_attributes(f, ctx->pattern_root);
    return 0;
}

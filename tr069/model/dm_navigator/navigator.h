/* The parameter-path navigator: a dotted InternetGatewayDevice path to one call of the
 * virtual device. */
#ifndef TR069_DM_NAVIGATOR_H
#define TR069_DM_NAVIGATOR_H

#include <stddef.h>

#define NAV_PATH_MAX 1023
#define NAV_SEGMENTS_MAX 40

enum nav_action { NAV_SET = 0, NAV_GET = 1, NAV_ADD = 2, NAV_DELETE = 3 };

/* Cuts path in place at every "." into at most NAV_SEGMENTS_MAX segments: a final dot adds
 * none, two dots in a row give an empty one. Returns the count. */
int split_path(char *path, char *segments[NAV_SEGMENTS_MAX]);

/* A handler: the segments after its object's name. 0 (for GET *result holds a new text or
 * NULL), -1 the path names an object or lacks a segment, 9005 unknown name, 9008 not
 * writable, 9003 value not allowed. */
typedef int (*nav_handler)(int count, char **segments, const char *value, size_t len, char **result, int action);

int ProcessIGD(int count, char **segments, const char *value, size_t len, char **result, int action);

/* Instance segment as a number: a segment that is not one (a sign, a blank, a number beyond
 * INT_MAX) reads as 0, which no table holds. */
int nav_instance(const char *segment);

/* Logs "[log_name] Incorrect param segment" and answers 9005. */
int nav_incorrect(const char *log_name, const char *segment);
/* Position of name in a table of n names (NULL or "" rows never match), or -1. */
int nav_name_index(const char *const *names, int n, const char *name);

#endif

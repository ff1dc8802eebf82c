/* Whole-file reads and crash-safe writes for the daemon's files. */
#ifndef CONFIGD_FILE_H
#define CONFIGD_FILE_H

#include <string>

/* Reads the file at path into *text. Returns 0; 1 when it does not exist (*text empty);
 * -1 when it cannot be read. */
int configd_file_read(const std::string &path, std::string *text);

/* Replaces the file at path with data through a temporary file and rename, so a reader
 * sees the old or the new content, never a part. Returns 0 or -1. */
int configd_file_write(const std::string &path, const std::string &data);

#endif

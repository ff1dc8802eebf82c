/* Directory trees by file-system calls: removing, clearing, copying with modes, owners and
 * times, and replacing a directory's content so that a failed copy leaves it as it was. */
#ifndef KESTLE_FS_TREE_H
#define KESTLE_FS_TREE_H

/* Paths here are real paths (already resolved through the run root). */

/* Creates path and its missing parents (mode 0755). Returns 0 or -1. */
int fs_make_dirs(const char *path);

/* Removes path with everything below it; a missing path is no failure. Returns 0 or -1. */
int fs_remove_tree(const char *path);

/* Removes every entry of directory dir, keeping dir itself. Returns 0 or -1. */
int fs_remove_entries(const char *dir);

/* Removes path with its content and creates it again empty. Returns 0 or -1. */
int fs_clear_dir(const char *path);

/* Copies the entries of directory src into the existing directory dst, keeping modes,
 * owners (when permitted) and times of files, directories, symbolic links and FIFOs; any
 * other kind of file fails the copy. Returns 0, or -1 with errno of the first failure. */
int fs_copy_content(const char *src, const char *dst);

/* Makes dst hold exactly the content of src: the copy goes into a temporary directory inside
 * dst first, and only once it is complete are dst's old entries removed and the new ones
 * moved in. dst is created when missing. Returns 0, or -1 (dst as it was when the copy
 * failed). */
int fs_replace_content(const char *src, const char *dst);

#endif

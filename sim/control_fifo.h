// The control FIFO of a stand-in daemon: made 0600 when missing, refused when the path is
// not a FIFO, opened read-write so that it never reports end-of-file between writers.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

inline int openControlFifo(const std::string &path)
{
    if (mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST)
        return -1;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode))
        return -1;
    return open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

/* The status file /etc/tessaly/.tr069_status: a reboot ordered by the ACS, its command key and
 * the last ACS URL, kept across restarts. */
#ifndef TR069_STATUS_FILE_H
#define TR069_STATUS_FILE_H

#define STATUS_FILE "/etc/tessaly/.tr069_status"

struct TessalyStatus {
    int m_reboot;
    char commandkey[64];
    char url[1024 + 1];
    int has_url;
};

/* 0, or -1 when the file is missing. Lines are read whole. */
int status_file_read(TessalyStatus *st);
/* Rewrites the file whole: commandkey only when given non-NULL, url only when non-NULL. */
int status_file_write(int m_reboot, const char *commandkey, const char *url);
/* Removes the file, so that the next start tells the ACS of a bootstrap. 0, or -1 when it
 * is still there. */
int status_file_remove(void);

#endif

/* The persistent transfer queue: Download and Upload requests waiting for the workers, kept in
 * memory and mirrored into /etc/tessaly/.tr069_que after every change. */
#ifndef TR069_DOWNLOAD_QUEUE_H
#define TR069_DOWNLOAD_QUEUE_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#define TRANSFER_DOWNLOAD 2u
#define TRANSFER_UPLOAD 4u
#define TRANSFER_TEXT 256 /* in memory: at most 255 characters */

/* Record sizes in the queue file. */
#define QUEUE_UPLOAD_RECORD 888
#define QUEUE_DOWNLOAD_RECORD 1924

/* Text fields a request may leave out (bits of TransferRequest::absent): left-out fields are not
 * compared when matching. */
enum transfer_field {
    TF_COMMAND_KEY = 1 << 0,
    TF_FILE_TYPE = 1 << 1,
    TF_URL = 1 << 2,
    TF_USERNAME = 1 << 3,
    TF_PASSWORD = 1 << 4,
    TF_TARGET_FILE_NAME = 1 << 5,
    TF_SUCCESS_URL = 1 << 6,
    TF_FAILURE_URL = 1 << 7
};

struct TransferRequest {
    uint32_t type; /* TRANSFER_DOWNLOAD or TRANSFER_UPLOAD */
    char CommandKey[TRANSFER_TEXT];
    char FileType[TRANSFER_TEXT];
    char URL[TRANSFER_TEXT];
    char Username[TRANSFER_TEXT];
    char Password[TRANSFER_TEXT]; /* clear text in memory, never logged */
    uint32_t DelaySeconds;
    int64_t request_time;
    int64_t due_time;
    /* download only */
    uint32_t FileSize;
    char TargetFileName[TRANSFER_TEXT];
    char SuccessURL[TRANSFER_TEXT];
    char FailureURL[TRANSFER_TEXT];
    uint32_t state; /* 0 waiting, 1 done (a firmware image applied before its reboot) */
    uint32_t FaultCode;
    char FaultString[TRANSFER_TEXT];
    int64_t complete_time; /* not stored */
    uint32_t absent;       /* transfer_field bits */
};

/* Copies src into a text field, cut to 255 characters; NULL marks the field absent. */
void transfer_set_text(TransferRequest *r, char *field, const char *src, uint32_t field_bit);

/* Reads the queue file at path (remembered for every later rewrite). Call once, with the
 * start-up hold set. */
void queue_load(const char *path);
/* 0 when added or refused as a duplicate; -1 when the entry cannot be stored (its password does
 * not fit the file's field once encrypted). */
int queue_add_download(const TransferRequest *r);
int queue_add_upload(const TransferRequest *r);
/* 1 when an entry of a type in mask matched and was removed, else 0. */
int queue_remove(const TransferRequest *r, uint32_t mask);
/* A copy of the earliest-due entry when it is due (false otherwise, and while held); a done
 * download is never handed out. */
bool queue_next_download(TransferRequest *out);
bool queue_next_upload(TransferRequest *out);
bool queue_find_done_download(TransferRequest *out);
void queue_update_result(const TransferRequest *copy);
void queue_refresh_file(void);
void queue_set_hold(int on);
void queue_free(void);
/* Entries in list order (tests and the trace). */
size_t queue_size(void);

int transfer_requests_match(const TransferRequest *entry, const TransferRequest *request);

/* One record in the file's layout; buf holds QUEUE_DOWNLOAD_RECORD or QUEUE_UPLOAD_RECORD
 * bytes. The encrypted password must fit its field: -1 otherwise. */
int queue_encode_record(const TransferRequest *r, uint8_t *buf);
/* Reads the rest of a record (after its type) from the bytes given: 0, or -1 when the password
 * cannot be decrypted. */
int queue_decode_record(uint32_t type, const uint8_t *buf, TransferRequest *out);

#endif

/* The download and upload workers: Download and Upload requests of the ACS are queued (see
 * download_queue.h), carried out by two threads and reported by a TransferComplete each. */
#ifndef TR069_TRANSFER_H
#define TR069_TRANSFER_H

#include <stddef.h>

#include <string>

struct CwmpContext;
struct TransferRequest;

/* Request handlers' entry points: 0 when queued (or a duplicate), -1 when it cannot be. */
int transfer_download_request(CwmpContext *ctx, const void *download);
int transfer_upload_request(CwmpContext *ctx, const void *upload);

/* Start-up: loads the queue (the caller has set its hold) and starts a worker; 1 on failure. */
int transfer_download_start(CwmpContext *ctx, const char *queue_path);
int transfer_upload_start(CwmpContext *ctx);
void transfer_download_stop(void);
void transfer_upload_stop(void);

/* Queues a TransferComplete (one malloc'ed block) and the events "7 TRANSFER COMPLETE" and
 * "M Download"/"M Upload" with the key; the caller holds the session lock. */
int transfer_queue_complete(CwmpContext *ctx, bool download, const char *command_key, int code,
                            const char *fault, long start, long complete);

/* Statuses of one transfer: an HTTP status (200 for a good FTP exit), or a negative error. */
#define TRANSFER_REFUSED -2   /* a URL this client does not fetch from */
#define TRANSFER_TOO_LARGE -3 /* more than the bound came: stopped */

/* Fetches the URL into the open file fd over HTTP or HTTPS (Digest, or Basic answering a Basic
 * challenge); the final status. A body longer than max_bytes (0: no bound) is stopped there. */
int transfer_http_get(const TransferRequest *r, int fd, unsigned long long max_bytes);
/* Sends file by PUT on a connection of its own; the status of its answer. */
int transfer_http_put(const TransferRequest *r, const char *file, std::string *fault);

/* FTP through ftpget/ftpput: 200, 401 (a "530" line), 404 ("550"), -1, or TRANSFER_REFUSED;
 * a get whose local file grows past max_bytes (0: no bound) is stopped: TRANSFER_TOO_LARGE. */
int transfer_ftp_get(const TransferRequest *r, const char *local, unsigned long long max_bytes);
int transfer_ftp_put(const TransferRequest *r, const char *local);

/* Splits "ftp://A.B.C.D[:port]/path": 0, or -1 for a URL the FTP commands must not get. */
int transfer_ftp_parse(const char *url, char *host, size_t host_cap, char *port, size_t port_cap, char *path,
                       size_t path_cap);

#endif

/* The download and upload workers and the TransferComplete that reports each transfer. */
#include "transfer/transfer.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "client/client.h"
#include "cwmp/cwmp.h"
#include "cwmp_H.h"
#include "model/datamodel.h"
#include "model/dm.h"
#include "transfer/download_queue.h"
#include "phone/run_root.h"
#include "client/trace.h"
#include "DownloadBounds.h"

// Turns ACS requests into queue entries and has two threads, one for downloads and one for
// uploads, carry them out one at a time. A worker takes a copy of the earliest due entry, moves
// the data through a private temporary file, hands that file to the data model or has it prepared
// there, and reports the outcome in a session. The two threads share the queue and the
// CwmpContext, and the session lock keeps their reports apart. Only the download start loads the
// queue, so it has to run before the upload worker can find stored entries.
static pthread_t download_thread, upload_thread;
static bool download_running, upload_running;

/* One transfer's file, alone in a private folder (mode 0700) under /tmp: both go when the
 * transfer ends, as /tmp is RAM and the file may hold the phone's passwords. */
struct TransferFile {
    std::string dir, path;
};

/* Makes the folder; path names the file in it (not yet made). 0, or -1 with errno. */
static int transfer_file_make(const char *name, TransferFile *f)
{
    char tmpl[512];
    if (run_root_path(tmpl, sizeof tmpl, "/tmp/tessaly-XXXXXX") != 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (!mkdtemp(tmpl))
        return -1;
    f->dir = tmpl;
    f->path = f->dir + "/" + name;
    return 0;
}

static void transfer_file_remove(TransferFile *f)
{
    if (f->dir.empty())
        return;
    // The file goes before the folder because rmdir only takes an empty one. ENOENT is no error:
    // the folder may exist without the file, as when open() failed or an upload prepared nothing.
    if (unlink(f->path.c_str()) != 0 && errno != ENOENT)
        ERROR("Can't remove storage file %s\n", f->path.c_str());
    if (rmdir(f->dir.c_str()) != 0)
        ERROR("Can't remove the transfer folder %s (%s)\n", f->dir.c_str(), strerror(errno));
    f->dir.clear();
}

static void log_download_entry(const TransferRequest *e)
{
    auto text = [](const char *t) { return t[0] ? t : "none"; };
    INFO("[Download Entry]\nCommandKey: %s\nFileType: %s\nURL: %s\nUsername: %s\nFileSize: %d\nTargetFileName: "
         "%s\nDownloadTime: %d\nSuccessURL: %s\nFailureURL: %s\n",
         text(e->CommandKey), text(e->FileType), text(e->URL), text(e->Username), (int)e->FileSize,
         text(e->TargetFileName), (int)e->due_time, text(e->SuccessURL), text(e->FailureURL));
}

static void print_upload_entry(const TransferRequest *e)
{
    fprintf(stderr, "[upload Entry]\nCommandKey: %s\nFileType: %s\nURL: %s\nUsername: %s\nUploadTime: %d\nnow: %d\n",
            e->CommandKey, e->FileType, e->URL, e->Username, (int)e->due_time, (int)time(nullptr));
}

int transfer_download_request(CwmpContext *, const void *download)
{
    const cwmp__Download *d = (const cwmp__Download *)download;
    TransferRequest r = {};
    r.type = TRANSFER_DOWNLOAD;
    INFO("New download request: %s @ %p with delay %d\n", d->URL ? d->URL : "", download, (int)d->DelaySeconds);
    // The texts are copied, so r does not point into the message. A field the ACS left out arrives
    // as NULL and sets its bit in absent, which keeps it out of later matching.
    transfer_set_text(&r, r.CommandKey, d->CommandKey, TF_COMMAND_KEY);
    transfer_set_text(&r, r.FileType, d->FileType, TF_FILE_TYPE);
    transfer_set_text(&r, r.URL, d->URL, TF_URL);
    transfer_set_text(&r, r.Username, d->Username, TF_USERNAME);
    transfer_set_text(&r, r.Password, d->Password, TF_PASSWORD);
    transfer_set_text(&r, r.TargetFileName, d->TargetFileName, TF_TARGET_FILE_NAME);
    transfer_set_text(&r, r.SuccessURL, d->SuccessURL, TF_SUCCESS_URL);
    transfer_set_text(&r, r.FailureURL, d->FailureURL, TF_FAILURE_URL);
    r.FileSize = d->FileSize;
    r.DelaySeconds = d->DelaySeconds;
    r.request_time = time(nullptr);
    // The entry falls due DelaySeconds after its arrival: a request taken at 1000 with a delay of
    // 60 is due at 1060.
    r.due_time = r.request_time + r.DelaySeconds;
    log_download_entry(&r);
    return queue_add_download(&r);
}

int transfer_upload_request(CwmpContext *, const void *upload)
{
    const cwmp__Upload *u = (const cwmp__Upload *)upload;
    INFO("New upload request: %s @ %d with delay %d\n", u->URL ? u->URL : "", 0, (int)u->DelaySeconds);
    TransferRequest r = {};
    r.type = TRANSFER_UPLOAD;
    transfer_set_text(&r, r.CommandKey, u->CommandKey, TF_COMMAND_KEY);
    transfer_set_text(&r, r.FileType, u->FileType, TF_FILE_TYPE);
    // A missing URL is stored as an empty string instead of NULL, so unlike in a download it is
    // not marked absent and still takes part in matching.
    transfer_set_text(&r, r.URL, u->URL ? u->URL : "", TF_URL);
    transfer_set_text(&r, r.Username, u->Username, TF_USERNAME);
    transfer_set_text(&r, r.Password, u->Password, TF_PASSWORD);
    r.DelaySeconds = u->DelaySeconds;
    r.request_time = time(nullptr);
    r.due_time = r.request_time + r.DelaySeconds;
    return queue_add_upload(&r);
}

int transfer_queue_complete(CwmpContext *ctx, bool download, const char *command_key, int code, const char *fault,
                            long start, long complete)
{
    /* One block: the session engine frees a queued body with one free(). */
    size_t key_len = strlen(command_key) + 1, fault_len = strlen(fault) + 1;
    // The block holds the struct, then the key, then the fault text, each string with its
    // terminating zero: key "abc" and fault "No file" need sizeof *tc + 4 + 8 bytes. Both are
    // copies, so the caller's strings may go once this returns.
    cwmp__TransferComplete *tc = (cwmp__TransferComplete *)calloc(1, sizeof *tc + key_len + fault_len);
    if (!tc)
        return -1;
    char *key = (char *)(tc + 1), *text = key + key_len;
    memcpy(key, command_key, key_len);
    memcpy(text, fault, fault_len);
    tc->CommandKey = key;
    tc->FaultStruct.FaultCode = (unsigned)(code % 10000);
    tc->FaultStruct.FaultString = text;
    tc->StartTime = start;
    tc->CompleteTime = complete;
    cwmp_add_event(ctx, EV_TRANSFER_COMPLETE, nullptr);
    cwmp_add_event(ctx, download ? EV_M_DOWNLOAD : EV_M_UPLOAD, command_key);
    return cwmp_queue_request(ctx, MSG_TRANSFER_COMPLETE, tc);
}

// Queueing and the session run under one hold of the session lock, so the other worker cannot slip
// its own report in between. The session is run only when the request was queued, and the lock is
// released on either outcome.
static int report(CwmpContext *ctx, bool download, const TransferRequest *e, int code, const char *fault,
                  long start, long complete)
{
    cwmp_session_lock(ctx);
    int rc = transfer_queue_complete(ctx, download, e->CommandKey, code, fault, start, complete);
    if (rc == 0)
        rc = cwmp_run_session(ctx);
    cwmp_session_unlock(ctx);
    return rc;
}

static bool active_calls(void)
{
    char path[512];
    return run_root_path(path, sizeof path, "/tmp/have_active_calls") == 0 && access(path, F_OK) == 0;
}

// The position in the table is the status from dm_indicate_download, so the order must not change,
// and codes and texts may repeat. Status 3 gives 9003 and the "fs not found" text; row 0 also
// serves statuses outside 1 to 8.
static const struct {
    int code;
    const char *text;
} indicate_table[] = {
    {9002, "Indicate Download handler exited with non 0 status"},
    {9010, "Indicate Download handler unpacking firmware error"},
    {9003, "Indicate Download handler Kernel not found in firmware archive"},
    {9003, "Indicate Download handler fs not found in firmware archive"},
    {9010, "Indicate Download handler kernel nandwrite error"},
    {9010, "Indicate Download handler fs nandwrite error"},
    {9002, "Indicate Download handler exited with non 0 status"},
    {9010, "Indicate Download handler apply config error"},
    {9002, "Indicate Download handler CPE need reboot"},
};

/* The most a download may bring (0: no bound): the announced FileSize, and a configuration
 * never more than the provisioning program takes. */
static unsigned long long download_bound(const TransferRequest *e)
{
    // For a configuration the smaller limit wins. With FileSize 0 a configuration still gets
    // kMaxConfigurationBytes, while another file type gets 0 and so no bound.
    unsigned long long bound = e->FileSize;
    if (strstr(e->FileType, "Vendor Configuration File") && (bound == 0 || bound > Pellam::kMaxConfigurationBytes))
        bound = Pellam::kMaxConfigurationBytes;
    return bound;
}

static bool is_http(const char *url)
{
    return !strncasecmp(url, "http://", 7) || !strncasecmp(url, "https://", 8);
}

/* One download: 0 when applied, else not 0; the entry carries the result. */
static int download_one(CwmpContext *ctx, TransferRequest *e)
{
    INFO("Download [%s]: Proceeding\n", e->CommandKey);
    long start = time(nullptr);
    int code = 0, indicate = 0;
    std::string fault;
    TransferFile file;
    int fd = -1;
    // Either step failing leaves fd at -1 and ends as 9016. O_EXCL insists on a new file, and
    // O_CLOEXEC keeps fd from the command an FTP transfer runs.
    if (transfer_file_make(strcmp(e->FileType, "Vendor Configuration File") ? "download.tar.gz" : "download",
                           &file) == 0)
        fd = open(file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        ERROR("Couldn't open temporary file for writing (%s)\n", strerror(errno));
        fault = "Couldn't open file for writing in local file system";
        code = 9016;
    } else {
        INFO("Download result will be stored in %s temporarily\n", file.path.c_str());
        unsigned long long bound = download_bound(e);
        int status;
        // HTTP writes through fd, whereas the FTP command opens the file by its path; other
        // schemes are refused without a fetch.
        if (is_http(e->URL))
            status = transfer_http_get(e, fd, bound);
        else if (!strncasecmp(e->URL, "ftp://", 6))
            status = transfer_ftp_get(e, file.path.c_str(), bound);
        else
            status = TRANSFER_REFUSED;
        close(fd);
        struct stat st;
        long got = stat(file.path.c_str(), &st) == 0 ? (long)st.st_size : -1;
        // Covers a fetch that was stopped and one that finished with too much: with FileSize 1000
        // and no smaller limit, 1200 bytes end here as 9010. The flag announced tells which limit
        // applied, so that the fault names the right one.
        if (status == TRANSFER_TOO_LARGE || (status >= 200 && status < 300 && bound && got > (long)bound)) {
            bool announced = e->FileSize && bound == e->FileSize;
            ERROR("Download stopped past %llu bytes (%s)\n", bound,
                  announced ? "the FileSize parameter" : "the bound of a configuration file");
            fault = announced ? "Downloaded file is larger than FileSize parameter"
                              : "Downloaded file is larger than a configuration file may be";
            code = 9010;
        } else if (status == 401) {
            ERROR("File server authentication failed (%s)\n", e->URL);
            fault = "File server authentication failed";
            code = 9019;
        } else if (status == 404) {
            ERROR("File not found (%s)\n", e->URL);
            fault = "File not found";
            code = 9010;
        } else if (status < 200 || status >= 300) {
            ERROR("Failure while downloading file (%s)\n", e->URL);
            code = 9010;
        } else if (e->FileSize && got != (long)e->FileSize) {
            // Only a short file or a failed stat (got -1) gets here, as more than FileSize already
            // exceeded the bound: 900 bytes for a FileSize of 1000 give 9018.
            ERROR("File sizes are different (get %d bytes when %d bytes expected)\n", (int)got, (int)e->FileSize);
            fault = "Size of downloaded file are diffrent then FileSize parameter";
            code = 9018;
        }
        // Looked at after the fetch, so a call that began meanwhile counts. It replaces an earlier
        // code and fault, and the nonzero code keeps the file from reaching dm_indicate_download.
        if (active_calls()) {
            ERROR("Failure while downloading file (%s): active calls detected.\n", e->URL);
            fault = "Active calls detected";
            code = 9010;
        } else if (code == 0 && e->TargetFileName[0]) {
            /* The file stays in the private directory: the ACS's name is only recorded. */
            INFO("TargetFileName '%s' noted; the file stays in %s\n", e->TargetFileName, file.path.c_str());
        }
    }
    INFO("Download process res: %d\n", code);
    // Taken before the file is applied, so CompleteTime covers the transfer and not the
    // installation.
    long complete = time(nullptr);
    if (code == 0) {
        indicate = dm_indicate_download(ctx->data_model, file.path.c_str(), e->FileType);
        if (indicate == 0) {
            fault = "Download Complete";
        } else {
            ERROR("Indicate Download handler exited with non 0 status\n");
            int i = indicate >= 1 && indicate <= 8 ? indicate : 0;
            code = indicate_table[i].code;
            fault = indicate_table[i].text;
            ERROR("Indicate Download: %s\n", fault.c_str());
        }
    }
    INFO("Download process: remove file\n");
    transfer_file_remove(&file);
    INFO("Download process: send download complete - start\n");
    int sent;
    if (code != 0) {
        sent = report(ctx, true, e, code, fault.c_str(), start, complete);
        ERROR("Download [%s] failed with code: %d, indicate_status: %d\n", e->CommandKey, code, indicate);
    } else {
        // The done state goes into the queue before the report, so an interruption during the
        // session does not lead to the same download again: queue_next_download does not hand out
        // a done entry. A failed download skips this and is left for download_loop to remove.
        e->state = 1;
        snprintf(e->FaultString, sizeof e->FaultString, "Download Complete");
        e->FaultCode = 0;
        e->complete_time = complete;
        queue_update_result(e);
        sent = report(ctx, true, e, 0, fault.c_str(), start, complete);
        INFO("Download [%s] complete\n", e->CommandKey);
    }
    if (sent != 0)
        ERROR("There are some errors while sending transfer complete request\n");
    return code;
}

/* Workers are cancelled only between transfers, never while they hold a lock. */
static void cancel_point(void)
{
    // Cancellation is deferred by default, so a request that came while it was disabled stays
    // pending and takes effect in pthread_testcancel.
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    pthread_testcancel();
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
}

static void cancel_point_sleep(void)
{
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    client_sleep(1, 0);
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
}

static void *download_loop(void *arg)
{
    CwmpContext *ctx = (CwmpContext *)arg;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    for (;;) {
        cancel_point();
        TransferRequest e;
        if (queue_next_download(&e)) {
            INFO("Download entry was got\n");
            log_download_entry(&e);
            int res = download_one(ctx, &e);
            INFO("Download process: end, res: %d\n", res);
            // An applied file that is not a configuration counts as firmware. Its entry stays
            // queued in state 1 through the reboot, for queue_find_done_download to find; failures
            // and configurations are removed at once, so a failed download is not retried.
            bool firmware = res == 0 && !strstr(e.FileType, "Vendor Configuration File");
            if (res != 0) {
                queue_remove(&e, TRANSFER_DOWNLOAD);
                INFO("Delete download entry from queue\n");
            } else if (!firmware) {
                queue_remove(&e, TRANSFER_DOWNLOAD);
                INFO("Deleted download entry from queue\n");
            }
            // Wiped only after queue_remove, which matches by this copy and may compare its
            // password. A plain memset on a variable about to go out of scope could be optimized
            // away, which OPENSSL_cleanse prevents.
            OPENSSL_cleanse(e.Password, sizeof e.Password);
            set_update_state("can update");
            if (firmware) {
                set_update_state("need reboot");
                CLIENT_EXEC("reboot");
            }
        }
        cancel_point_sleep();
    }
    return nullptr;
}

static void upload_one(CwmpContext *ctx, TransferRequest *e)
{
    long start = time(nullptr);
    if (e->CommandKey[0])
        INFO("CommandKey: %s\n", e->CommandKey);
    if (strstr(e->FileType, "Vendor Configuration File"))
        INFO("UPLOAD Vendor Configuration File\n");
    else if (strstr(e->FileType, "Vendor Log File"))
        INFO("UPLOAD Vendor Log File\n");
    int code = 0, status = -1;
    std::string fault;
    TransferFile file;
    if (transfer_file_make("upload.tgz", &file) != 0) {
        ERROR("No file to upload\n");
        fault = "No file";
        code = 9011;
    } else {
        /* Only a file prepared whole goes out: a log upload prepares nothing, and an empty or
         * broken archive reported as done would mislead the ACS. */
        int prepared = dm_indicate_upload(ctx->data_model, file.path.c_str(), e->FileType);
        struct stat st;
        if (prepared != 0 || stat(file.path.c_str(), &st) != 0 || st.st_size == 0) {
            ERROR("Nothing prepared to upload for '%s' (status %d)\n", e->FileType, prepared);
            ERROR("Can't open file to upload\n");
            fault = "can not open file";
            code = 9011;
        } else if (is_http(e->URL)) {
            status = transfer_http_put(e, file.path.c_str(), &fault);
        } else if (!strncasecmp(e->URL, "ftp://", 6)) {
            status = transfer_ftp_put(e, file.path.c_str());
            if (status != 200)
                ERROR("Failure while uploading file (%s)\n", e->URL);
        } else {
            status = TRANSFER_REFUSED;
        }
        transfer_file_remove(&file);
        // The test of code keeps the "can not open file" fault when nothing was prepared. An FTP
        // answer of 550 comes back as 404 and ends as 9011 with "File not found"; for statuses
        // other than 401 and 404, fault keeps whatever transfer_http_put left in it.
        bool ok = status == 200 || status == 201 || status == 202 || status == 204;
        if (code == 0 && !ok) {
            code = 9011;
            if (status == 401)
                fault = "Authentication failed";
            else if (status == 404)
                fault = "File not found";
        }
    }
    if (code == 0)
        fault = "Upload Complete";
    INFO("Upload res %d\n", code ? code : 0);
    long complete = time(nullptr);
    INFO("Send upload complete event: start\n");
    INFO("Push request upload complete event\n");
    INFO("Start session to send upload complete event\n");
    report(ctx, false, e, code, fault.c_str(), start, complete);
    INFO("Send upload complete event: done\n");
}

static void *upload_loop(void *arg)
{
    CwmpContext *ctx = (CwmpContext *)arg;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    for (;;) {
        cancel_point();
        TransferRequest e;
        if (queue_next_upload(&e)) {
            INFO("Upload entry was got\n");
            print_upload_entry(&e);
            upload_one(ctx, &e);
            INFO("Upload process end\n");
            // Removal does not depend on the outcome, so a failed upload is not tried again. It
            // precedes the wipe for the same reason as in download_loop.
            queue_remove(&e, TRANSFER_UPLOAD);
            OPENSSL_cleanse(e.Password, sizeof e.Password);
            INFO("Delete Upload entry\n");
        }
        cancel_point_sleep();
    }
    return nullptr;
}

int transfer_download_start(CwmpContext *ctx, const char *queue_path)
{
    INFO("Opening download queue from %s\n", queue_path);
    // The load has to finish before the worker starts reading. If the thread cannot be created,
    // the queue stays loaded and only the worker is missing.
    queue_load(queue_path);
    if (pthread_create(&download_thread, nullptr, download_loop, ctx) != 0) {
        ERROR("Download loop is not run\n");
        return 1;
    }
    download_running = true;
    return 0;
}

int transfer_upload_start(CwmpContext *ctx)
{
    INFO("Opening upload queue\n");
    INFO("Upload queue start\n");
    if (pthread_create(&upload_thread, nullptr, upload_loop, ctx) != 0) {
        ERROR("Upload loop is not run\n");
        return 1;
    }
    upload_running = true;
    return 0;
}

static void stop(pthread_t t, bool *running, const char *line)
{
    if (!*running)
        return;
    INFO("%s", line);
    // The request takes effect only in a cancel helper, so the join waits for a transfer in
    // progress, its report included. The caller must therefore not hold the session lock, which
    // the worker may need to finish.
    pthread_cancel(t);
    pthread_join(t, nullptr);
    *running = false;
}

void transfer_download_stop(void)
{
    stop(download_thread, &download_running, "Close Download thread\n");
}

void transfer_upload_stop(void)
{
    stop(upload_thread, &upload_running, "Close Upload thread\n");
}

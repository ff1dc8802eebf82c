/* The persistent transfer queue (see download_queue.h). */
#include "transfer/download_queue.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "client/client.h"
#include "phone/cloak.h"
#include "client/trace.h"

static pthread_mutex_t queue_mutex = PTHREAD_MUTEX_INITIALIZER;
static std::vector<TransferRequest> queue; /* list order = order of arrival */
static std::string queue_path;
static int queue_hold;

/* File layout: offsets of the download record; an upload record is its first 888 bytes. */
enum {
    OFF_TYPE = 0,
    OFF_COMMAND_KEY = 4,
    OFF_FILE_TYPE = 36,
    OFF_URL = 100,
    OFF_USERNAME = 356,
    OFF_PASSWORD = 612,
    OFF_DELAY = 868,
    OFF_REQUEST_TIME = 872,
    OFF_DUE_TIME = 880,
    OFF_FILE_SIZE = 888,
    OFF_TARGET = 892,
    OFF_SUCCESS_URL = 1148,
    OFF_FAILURE_URL = 1404,
    OFF_STATE = 1660,
    OFF_FAULT_CODE = 1664,
    OFF_FAULT_STRING = 1668
};

void transfer_set_text(TransferRequest *r, char *field, const char *src, uint32_t field_bit)
{
    if (!src) {
        field[0] = 0;
        r->absent |= field_bit;
        return;
    }
    snprintf(field, TRANSFER_TEXT, "%s", src);
    r->absent &= ~field_bit;
}

static void put_u32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

static void put_i64(uint8_t *p, int64_t v)
{
    for (int i = 0; i < 8; i++)
        p[i] = (uint8_t)((uint64_t)v >> (8 * i));
}

static uint32_t get_u32(const uint8_t *p)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; i++)
        v |= (uint32_t)p[i] << (8 * i);
    return v;
}

static int64_t get_i64(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v |= (uint64_t)p[i] << (8 * i);
    return (int64_t)v;
}

/* NUL-padded, no terminator when the text fills the field. */
static void put_text(uint8_t *p, size_t width, const char *text)
{
    size_t n = strnlen(text, width);
    memcpy(p, text, n);
    memset(p + n, 0, width - n);
}

static void get_text(const uint8_t *p, size_t width, char *out)
{
    size_t n = strnlen((const char *)p, width);
    memcpy(out, p, n);
    out[n] = 0;
}

int queue_encode_record(const TransferRequest *r, uint8_t *buf)
{
    char password[256];
    snprintf(password, sizeof password, "%s", r->Password);
    /* The field holds the cipher text whole; a terminator is not needed when it fills it. */
    char sealed[257];
    memcpy(sealed, password, sizeof password);
    sealed[256] = 0;
    if (encryptConfigurationParameter(0, sealed, sizeof sealed) != 0 || strlen(sealed) > 256)
        return -1;
    put_u32(buf + OFF_TYPE, r->type);
    put_text(buf + OFF_COMMAND_KEY, 32, r->CommandKey);
    put_text(buf + OFF_FILE_TYPE, 64, r->FileType);
    put_text(buf + OFF_URL, 256, r->URL);
    put_text(buf + OFF_USERNAME, 256, r->Username);
    put_text(buf + OFF_PASSWORD, 256, sealed);
    put_u32(buf + OFF_DELAY, r->DelaySeconds);
    put_i64(buf + OFF_REQUEST_TIME, r->request_time);
    put_i64(buf + OFF_DUE_TIME, r->due_time);
    if (r->type != TRANSFER_DOWNLOAD)
        return 0;
    put_u32(buf + OFF_FILE_SIZE, r->FileSize);
    put_text(buf + OFF_TARGET, 256, r->TargetFileName);
    put_text(buf + OFF_SUCCESS_URL, 256, r->SuccessURL);
    put_text(buf + OFF_FAILURE_URL, 256, r->FailureURL);
    put_u32(buf + OFF_STATE, r->state);
    put_u32(buf + OFF_FAULT_CODE, r->FaultCode);
    put_text(buf + OFF_FAULT_STRING, 256, r->FaultString);
    return 0;
}

int queue_decode_record(uint32_t type, const uint8_t *buf, TransferRequest *out)
{
    memset(out, 0, sizeof *out);
    out->type = type;
    get_text(buf + OFF_COMMAND_KEY, 32, out->CommandKey);
    get_text(buf + OFF_FILE_TYPE, 64, out->FileType);
    get_text(buf + OFF_URL, 255, out->URL);
    get_text(buf + OFF_USERNAME, 255, out->Username);
    char sealed[257];
    get_text(buf + OFF_PASSWORD, 256, sealed);
    int rc = 0;
    if (sealed[0] && decryptConfigurationParameter(0, sealed, sizeof sealed) != 0)
        rc = -1;
    else
        snprintf(out->Password, sizeof out->Password, "%s", sealed);
    out->DelaySeconds = get_u32(buf + OFF_DELAY);
    out->request_time = get_i64(buf + OFF_REQUEST_TIME);
    out->due_time = get_i64(buf + OFF_DUE_TIME);
    if (type != TRANSFER_DOWNLOAD)
        return rc;
    out->FileSize = get_u32(buf + OFF_FILE_SIZE);
    get_text(buf + OFF_TARGET, 255, out->TargetFileName);
    get_text(buf + OFF_SUCCESS_URL, 255, out->SuccessURL);
    get_text(buf + OFF_FAILURE_URL, 255, out->FailureURL);
    out->state = get_u32(buf + OFF_STATE);
    out->FaultCode = get_u32(buf + OFF_FAULT_CODE);
    get_text(buf + OFF_FAULT_STRING, 255, out->FaultString);
    return rc;
}

int transfer_requests_match(const TransferRequest *e, const TransferRequest *r)
{
    struct Field {
        uint32_t bit;
        size_t offset;
        bool download_only;
    } fields[] = {
        {TF_COMMAND_KEY, offsetof(TransferRequest, CommandKey), false},
        {TF_FILE_TYPE, offsetof(TransferRequest, FileType), false},
        {TF_URL, offsetof(TransferRequest, URL), false},
        {TF_USERNAME, offsetof(TransferRequest, Username), false},
        {TF_PASSWORD, offsetof(TransferRequest, Password), false},
        {TF_TARGET_FILE_NAME, offsetof(TransferRequest, TargetFileName), true},
        {TF_SUCCESS_URL, offsetof(TransferRequest, SuccessURL), true},
        {TF_FAILURE_URL, offsetof(TransferRequest, FailureURL), true},
    };
    for (const Field &f : fields) {
        if ((r->absent & f.bit) || (f.download_only && r->type != TRANSFER_DOWNLOAD))
            continue;
        const char *a = (const char *)e + f.offset, *b = (const char *)r + f.offset;
        if (strcasecmp(a, b) != 0)
            return 0;
    }
    return 1;
}

static bool duplicate_locked(const TransferRequest *r)
{
    for (const TransferRequest &e : queue)
        if (e.type == r->type && transfer_requests_match(&e, r))
            return true;
    return false;
}

static void refresh_file_locked(void);

/* fresh: a new request (state cleared); a loaded record keeps its result. */
static int add_locked(const TransferRequest *r, bool fresh)
{
    if (duplicate_locked(r)) {
        ERROR("Download queue already exist? do not add\n");
        return 0;
    }
    TransferRequest e = *r;
    e.absent = 0;
    if (fresh && e.type == TRANSFER_DOWNLOAD) {
        e.state = 0;
        e.FaultCode = 0;
        e.FaultString[0] = 0;
    }
    queue.push_back(e);
    return 0;
}

static int add(const TransferRequest *r, uint32_t type)
{
    TransferRequest e = *r;
    e.type = type;
    /* Refused before it is queued: a password that cannot be stored would be lost at a restart. */
    uint8_t record[QUEUE_DOWNLOAD_RECORD];
    if (queue_encode_record(&e, record) != 0) {
        ERROR("Password of the %s request does not fit the queue\n", type == TRANSFER_DOWNLOAD ? "download" : "upload");
        return -1;
    }
    pthread_mutex_lock(&queue_mutex);
    size_t before = queue.size();
    add_locked(&e, true);
    if (queue.size() != before && !queue_hold)
        refresh_file_locked();
    pthread_mutex_unlock(&queue_mutex);
    return 0;
}

int queue_add_download(const TransferRequest *r)
{
    return add(r, TRANSFER_DOWNLOAD);
}

int queue_add_upload(const TransferRequest *r)
{
    return add(r, TRANSFER_UPLOAD);
}

int queue_remove(const TransferRequest *r, uint32_t mask)
{
    pthread_mutex_lock(&queue_mutex);
    int removed = 0;
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if ((it->type & mask) && transfer_requests_match(&*it, r)) {
            queue.erase(it);
            removed = 1;
            break;
        }
    }
    if (removed)
        refresh_file_locked();
    pthread_mutex_unlock(&queue_mutex);
    return removed;
}

static bool next(uint32_t type, TransferRequest *out)
{
    pthread_mutex_lock(&queue_mutex);
    const TransferRequest *best = nullptr;
    /* A done download (a firmware image applied, waiting for the reboot it asked for) is only
     * reported at the next start: taken again it would be fetched and applied a second time,
     * fail as "need reboot" and be dropped, and the restart would have nothing to report. */
    if (!queue_hold)
        for (const TransferRequest &e : queue)
            if (e.type == type && !(type == TRANSFER_DOWNLOAD && e.state == 1) &&
                (!best || e.due_time < best->due_time))
                best = &e;
    bool due = best && best->due_time <= (int64_t)time(nullptr);
    if (due) {
        *out = *best;
        INFO("%s [%s]: Start now\n", type == TRANSFER_DOWNLOAD ? "Download" : "Upload", out->CommandKey);
    }
    pthread_mutex_unlock(&queue_mutex);
    return due;
}

bool queue_next_download(TransferRequest *out)
{
    return next(TRANSFER_DOWNLOAD, out);
}

bool queue_next_upload(TransferRequest *out)
{
    return next(TRANSFER_UPLOAD, out);
}

bool queue_find_done_download(TransferRequest *out)
{
    pthread_mutex_lock(&queue_mutex);
    bool found = false;
    for (const TransferRequest &e : queue)
        if (e.type == TRANSFER_DOWNLOAD && e.state == 1) {
            *out = e;
            found = true;
            break;
        }
    pthread_mutex_unlock(&queue_mutex);
    return found;
}

void queue_update_result(const TransferRequest *copy)
{
    pthread_mutex_lock(&queue_mutex);
    for (TransferRequest &e : queue)
        if (e.type == TRANSFER_DOWNLOAD && transfer_requests_match(&e, copy)) {
            e.state = copy->state;
            e.FaultCode = copy->FaultCode;
            snprintf(e.FaultString, sizeof e.FaultString, "%s", copy->FaultString);
            e.complete_time = copy->complete_time;
        }
    refresh_file_locked();
    pthread_mutex_unlock(&queue_mutex);
}

/* Writes every record into a new file beside the queue and renames it over the old one, so a
 * crash leaves either the old queue or the new one whole. */
static void write_file_locked(void)
{
    const char *path = queue_path.c_str();
    if (queue.empty()) {
        INFO("There is no queue to save\n");
        if (unlink(path) != 0 && errno != ENOENT)
            ERROR("Can't remove file %s\n", path);
        return;
    }
    std::string tmp = queue_path + ".new";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        ERROR("Can't open file %s\n", path);
        return;
    }
    int64_t now = time(nullptr);
    bool ok = true;
    for (TransferRequest &e : queue) {
        if (e.DelaySeconds != 0 && e.due_time >= now)
            e.DelaySeconds = (uint32_t)(e.due_time - now);
        uint8_t record[QUEUE_DOWNLOAD_RECORD];
        size_t size = e.type == TRANSFER_DOWNLOAD ? QUEUE_DOWNLOAD_RECORD : QUEUE_UPLOAD_RECORD;
        if (queue_encode_record(&e, record) != 0 || write(fd, record, size) != (ssize_t)size) {
            ok = false;
            break;
        }
    }
    if (ok && fsync(fd) != 0)
        ok = false;
    close(fd);
    if (!ok || rename(tmp.c_str(), path) != 0) {
        ERROR("Can't write queue to file %s\n", path);
        unlink(tmp.c_str());
    }
}

static void refresh_file_locked(void)
{
    if (queue_path.empty())
        return;
    write_file_locked();
    CLIENT_EXEC("save_tessaly.sh");
}

void queue_refresh_file(void)
{
    pthread_mutex_lock(&queue_mutex);
    refresh_file_locked();
    pthread_mutex_unlock(&queue_mutex);
}

void queue_load(const char *path)
{
    pthread_mutex_lock(&queue_mutex);
    queue_path = path;
    FILE *f = fopen(path, "rb");
    if (!f) {
        INFO("There is no saved queue\n");
        pthread_mutex_unlock(&queue_mutex);
        return;
    }
    for (;;) {
        uint8_t record[QUEUE_DOWNLOAD_RECORD];
        if (fread(record, 1, 4, f) != 4)
            break;
        uint32_t type = get_u32(record);
        size_t size;
        if (type == TRANSFER_DOWNLOAD) {
            INFO("Got download queue\n");
            size = QUEUE_DOWNLOAD_RECORD;
        } else if (type == TRANSFER_UPLOAD) {
            INFO("Got upload queue\n");
            size = QUEUE_UPLOAD_RECORD;
        } else {
            ERROR("Unknown type %d\n", (int)type);
            break;
        }
        if (fread(record + 4, 1, size - 4, f) != size - 4)
            break;
        TransferRequest e;
        if (queue_decode_record(type, record, &e) != 0)
            ERROR("Can't decrypt the password of a queued transfer; it is left empty\n");
        e.absent = 0;
        int64_t now = time(nullptr);
        if (now < e.request_time) {
            e.due_time = now + e.DelaySeconds;
            INFO("There is no sinhronization with ntp, download queue will start in %d sec\n", (int)e.DelaySeconds);
        }
        add_locked(&e, false);
    }
    fclose(f);
    pthread_mutex_unlock(&queue_mutex);
}

void queue_set_hold(int on)
{
    pthread_mutex_lock(&queue_mutex);
    queue_hold = on;
    pthread_mutex_unlock(&queue_mutex);
}

size_t queue_size(void)
{
    pthread_mutex_lock(&queue_mutex);
    size_t n = queue.size();
    pthread_mutex_unlock(&queue_mutex);
    return n;
}

void queue_free(void)
{
    pthread_mutex_lock(&queue_mutex);
    queue.clear();
    queue_path.clear();
    queue_hold = 0;
    pthread_mutex_unlock(&queue_mutex);
}

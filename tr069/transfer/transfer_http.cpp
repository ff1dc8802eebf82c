/* HTTP and HTTPS transfers through the SOAP runtime: a GET copied into a file, and a PUT sent
 * alone on a connection of its own. Digest answers a Digest challenge, Basic only a Basic one. */
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <stdint.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "transfer/download_queue.h"
#include "httpda.h"
#include "phone/cloak.h"
#include "stdsoap2.h"
#include "client/trace.h"
#include "transfer/transfer.h"

namespace {

const char user_agent[] = "Halvorin-TR069Stack/1.1";
const int io_timeout = 30; /* seconds */

/* What the transfer keeps beside the runtime: the challenge scheme of the last answer, and for a
 * PUT the file's size. */
struct Exchange {
    int challenge; /* 0 none, 1 Basic, 2 Digest */
    int (*chain_parsehdr)(struct soap *, const char *, const char *);
    int (*chain_fpost)(struct soap *, const char *, const char *, int, const char *, const char *, ULONG64);
    unsigned long long content_length;
};

int parse_header(struct soap *s, const char *key, const char *val)
{
    Exchange *x = (Exchange *)s->user;
    if (!strcasecmp(key, "WWW-Authenticate")) {
        int scheme = !strncasecmp(val, "Digest", 6) ? 2 : !strncasecmp(val, "Basic", 5) ? 1 : 0;
        if (scheme > x->challenge)
            x->challenge = scheme;
    }
    return x->chain_parsehdr(s, key, val);
}

/* The runtime with the digest plug-in and, for https, a verifying TLS context. */
struct soap *open_runtime(Exchange *x, const char *url)
{
    struct soap *s = soap_new1(SOAP_IO_DEFAULT);
    if (!s)
        return nullptr;
    if (soap_register_plugin(s, http_da) != SOAP_OK) {
        soap_free(s);
        return nullptr;
    }
    s->user = x;
    x->chain_parsehdr = s->fparsehdr;
    s->fparsehdr = parse_header;
    s->connect_timeout = s->send_timeout = s->recv_timeout = io_timeout;
    s->http_version = "1.1";
    if (!strncasecmp(url, "https:", 6) &&
        soap_ssl_client_context(s, SOAP_SSL_DEFAULT, nullptr, nullptr, nullptr, nullptr, nullptr)) {
        ERROR("Can't prepare the TLS client context\n");
        soap_free(s);
        return nullptr;
    }
    return s;
}

void close_runtime(struct soap *s)
{
    soap_destroy(s);
    soap_end(s);
    soap_free(s);
}

/* The answer's status: an HTTP status, or the runtime's error as a negative number. */
int answer_status(struct soap *s, int rc)
{
    if (rc == SOAP_OK)
        return s->status >= 200 && s->status < 300 ? s->status : 200;
    if (s->error >= 100 && s->error < 600)
        return s->error;
    return -(s->error ? s->error : 1);
}

void print_fault(struct soap *s)
{
    char text[1024];
    soap_sprint_fault(s, text, sizeof text);
    fprintf(stderr, "%s\n", text);
}

bool write_all(int fd, const char *p, size_t n)
{
    while (n) {
        ssize_t w = write(fd, p, n);
        if (w <= 0)
            return false;
        p += w;
        n -= (size_t)w;
    }
    return true;
}

/* copy_body(): more than the bound came (or was announced). */
const int BODY_TOO_LARGE = -1;

/* Copies the body in blocks of at most 2048 bytes: the runtime's buffer is handed on as it
 * fills. 0, BODY_TOO_LARGE once more than max_bytes (0: no bound) would be written, or the
 * runtime's error. */
int copy_body(struct soap *s, int fd, unsigned long long max_bytes)
{
    unsigned long long left = s->length; /* 0: up to the end of the stream */
    bool counted = s->length > 0 && (s->imode & SOAP_IO) != SOAP_IO_CHUNK;
    if (max_bytes && counted && s->length > max_bytes)
        return BODY_TOO_LARGE;
    unsigned long long room = max_bytes;
    if (s->ahead) {
        char c = (char)s->ahead;
        s->ahead = 0;
        if (max_bytes) {
            if (room == 0)
                return BODY_TOO_LARGE;
            room--;
        }
        if (!write_all(fd, &c, 1))
            return SOAP_EOF;
        if (counted)
            left--;
    }
    while (!counted || left > 0) {
        if (s->bufidx >= s->buflen && soap_recv(s))
            break;
        size_t n = s->buflen - s->bufidx;
        if (n > 2048)
            n = 2048;
        if (counted && n > left)
            n = (size_t)left;
        if (max_bytes) {
            if (n > room)
                return BODY_TOO_LARGE;
            room -= n;
        }
        if (!write_all(fd, s->buf + s->bufidx, n))
            return SOAP_EOF;
        s->bufidx += n;
        if (counted)
            left -= n;
    }
    if (counted && left > 0)
        return SOAP_EOF;
    return SOAP_OK;
}

}  // namespace

int transfer_http_get(const TransferRequest *r, int fd, unsigned long long max_bytes)
{
    Exchange x = {};
    struct soap *s = open_runtime(&x, r->URL);
    if (!s) {
        ERROR("Resources exceeded\n");
        ERROR("Failure while downloading file (%s)\n", r->URL);
        return -1;
    }
    http_da_info info = {};
    bool digest = false, basic = false;
    int status;
    for (int attempt = 0;; attempt++) {
        soap_begin(s);
        if (digest)
            http_da_restore(s, &info);
        if (basic) {
            s->userid = r->Username;
            s->passwd = r->Password;
        }
        x.challenge = 0;
        int rc = soap_GET(s, r->URL, nullptr);
        if (rc == SOAP_OK)
            rc = soap_begin_recv(s);
        status = answer_status(s, rc);
        if (status != 401 || attempt > 0)
            break;
        INFO("401 Unauthorized\n");
        if (!r->Username[0] || !r->Password[0])
            break;
        if (x.challenge == 2 && s->authrealm && s->authrealm[0]) {
            http_da_save(s, &info, s->authrealm, r->Username, r->Password);
            digest = true;
        } else if (x.challenge == 1) {
            basic = true;
        } else {
            break;
        }
        soap_closesock(s);
    }
    if (status < 200 || status >= 300) {
        print_fault(s);
    } else {
        int rc = copy_body(s, fd, max_bytes);
        if (rc == BODY_TOO_LARGE)
            status = TRANSFER_TOO_LARGE;
        else if (rc == SOAP_OK)
            rc = soap_end_recv(s);
        if (rc != SOAP_OK && rc != BODY_TOO_LARGE)
            status = -(rc ? rc : 1);
    }
    soap_closesock(s);
    if (digest)
        http_da_release(s, &info);
    close_runtime(s);
    return status;
}

namespace {

/* True when the server has already answered (or closed) within 10 ms: nothing more is sent. */
bool server_spoke(struct soap *s)
{
    if (s->ssl && SSL_pending(s->ssl) > 0)
        return true;
    struct pollfd p = {s->socket, POLLIN, 0};
    return poll(&p, 1, 10) > 0;
}

/* The PUT head in its own order; the plug-in turns the Authorization line into Digest once it
 * holds a challenge. */
int put_head(struct soap *s, const char *endpoint, const char *host, int port, const char *path, const char *,
             ULONG64)
{
    Exchange *x = (Exchange *)s->user;
    if (server_spoke(s))
        return SOAP_EOF;
    char line[1200];
    snprintf(line, sizeof line, "PUT /%s HTTP/1.1", (*path == '/') ? path + 1 : path);
    int rc = s->fposthdr(s, line, nullptr);
    bool default_port = (port == 80 && !strncasecmp(endpoint, "http:", 5)) ||
                        (port == 443 && !strncasecmp(endpoint, "https:", 6));
    if (default_port)
        snprintf(line, sizeof line, "%s", host);
    else
        snprintf(line, sizeof line, "%s:%d", host, port);
    if (!rc)
        rc = s->fposthdr(s, "Host", line);
    if (!rc)
        rc = s->fposthdr(s, "User-Agent", user_agent);
    if (!rc)
        rc = s->fposthdr(s, "Connection", "keep-alive");
    if (!rc)
        rc = s->fposthdr(s, "Content-Type", "text/xml");
    if (!rc && s->userid && s->passwd && strlen(s->userid) + strlen(s->passwd) <= 760) {
        std::string pair = std::string(s->userid) + ":" + s->passwd;
        char b64[1100];
        if (base64Encode((const unsigned char *)pair.data(), pair.size(), b64, sizeof b64) >= 0) {
            snprintf(line, sizeof line, "Basic %s", b64);
            rc = s->fposthdr(s, "Authorization", line);
        }
        OPENSSL_cleanse(&pair[0], pair.size());
    }
    if (!rc) {
        snprintf(line, sizeof line, "%llu", x->content_length);
        rc = s->fposthdr(s, "Content-Length", line);
    }
    if (!rc)
        rc = s->fposthdr(s, nullptr, nullptr);
    return rc;
}

/* One PUT on a fresh connection: the status of its answer. */
int put_once(struct soap *s, Exchange *x, const char *url, int fd)
{
    x->challenge = 0;
    s->fpost = put_head;
    int rc = soap_connect_command(s, SOAP_PUT, url, nullptr);
    if (rc != SOAP_OK) {
        if (s->socket == SOAP_INVALID_SOCKET)
            return INT32_MIN; /* never reached the server */
        return answer_status(s, soap_begin_recv(s));
    }
    lseek(fd, 0, SEEK_SET);
    char block[512];
    for (;;) {
        ssize_t n = read(fd, block, sizeof block);
        if (n <= 0 || server_spoke(s))
            break;
        if (soap_send_raw(s, block, (size_t)n) != SOAP_OK)
            break;
    }
    soap_end_send(s);
    return answer_status(s, soap_begin_recv(s));
}

}  // namespace

int transfer_http_put(const TransferRequest *r, const char *file, std::string *fault)
{
    int fd = open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ERROR("Can't open file to upload\n");
        *fault = "can not open file";
        return -1;
    }
    struct stat st;
    fstat(fd, &st);
    Exchange x = {};
    x.content_length = (unsigned long long)st.st_size;
    struct soap *s = open_runtime(&x, r->URL);
    if (!s) {
        ERROR("Resources exceeded\n");
        *fault = "SOAP register plugin error";
        close(fd);
        return -1;
    }
    http_da_info info = {};
    bool digest = false;
    soap_begin(s);
    int status = put_once(s, &x, r->URL, fd);
    if (status == 401 && x.challenge == 2 && s->authrealm && s->authrealm[0] && r->Username[0] && r->Password[0]) {
        http_da_save(s, &info, s->authrealm, r->Username, r->Password);
        digest = true;
        soap_closesock(s);
        soap_begin(s);
        http_da_restore(s, &info);
        status = put_once(s, &x, r->URL, fd);
    }
    if (status == INT32_MIN) {
        ERROR("Remote host unreachable\n");
        *fault = "Remote host unreachable";
        status = -1;
    }
    fprintf(stderr, "Reciv status %d\n", status);
    if (status < 200 || status >= 300)
        print_fault(s);
    soap_closesock(s);
    if (digest)
        http_da_release(s, &info);
    close_runtime(s);
    close(fd);
    return status;
}

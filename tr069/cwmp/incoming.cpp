/* The connection-request receiver (see incoming.h). */
#include "cwmp/incoming.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

#include "client/client.h"
#include "cwmp/cwmp.h"
#include "client/periodic.h"
#include "client/trace.h"

namespace {

// Receives connection requests over TCP and UDP and turns an accepted one into a CWMP session. A
// listening thread accepts TCP connections and hands them to detached handler threads, or answers
// 503 itself while two handlers are active. A handler parses the request, checks its Digest
// response against the context's credentials and a nonce issued earlier, replies, closes the
// socket and then runs the session. A datagram goes through the same parser, but is checked by an
// HMAC carried in its URI and gets no reply. The issued nonces and the last accepted UDP request
// are shared between threads, each under its own mutex.
int listen_fd = -1;
pthread_t listen_thread;
bool listening;
// Counts handlers from just before their thread is created until the session that may follow is
// over; listen_loop starts no handler at two.
std::atomic<int> active_handlers{0};
std::atomic<unsigned short> nonce_counter{0};

/* Nonces this receiver issued: each is accepted once, within a minute. */
struct IssuedNonce {
    std::string nonce;
    // Monotonic seconds, so setting the wall clock neither ages nor revives a nonce.
    long issued;
};
std::mutex nonce_mutex;
std::deque<IssuedNonce> issued_nonces;
const long nonce_lifetime = 60;
// The 33rd nonce pushes out the oldest, which bounds the list however many challenges are sent.
const size_t nonce_keep = 32;

/* The last accepted UDP request. */
std::mutex udp_mutex;
std::string last_udp_id;
unsigned long long last_udp_ts;

long monotonic_seconds(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long)ts.tv_sec;
}

uint32_t random32(void)
{
    uint32_t v = 0;
    RAND_bytes((unsigned char *)&v, sizeof v);
    return v;
}

/* A fresh challenge line, its nonce remembered. */
std::string challenge_line(void)
{
    char nonce[32], opaque[16], line[256];
    // 8 hex digits of wall time, 4 of the counter and 8 random ones make 20 characters; the
    // counter separates challenges made within one second.
    snprintf(nonce, sizeof nonce, "%8.8x%4.4hx%8.8x", (unsigned)time(nullptr), (unsigned short)++nonce_counter,
             random32());
    snprintf(opaque, sizeof opaque, "%8.8x", random32());
    snprintf(line, sizeof line,
             "WWW-Authenticate: Digest realm=\"" CONNREQ_REALM "\", domain=\"/\", nonce=\"%s\", qop=\"auth\", "
             "algorithm=MD5, opaque=\"%s\"",
             nonce, opaque);
    // The nonce is stored before the line is sent, so it is known by the time the peer answers.
    // The returned line has no line end; the callers add it.
    std::lock_guard<std::mutex> l(nonce_mutex);
    issued_nonces.push_back({nonce, monotonic_seconds()});
    if (issued_nonces.size() > nonce_keep)
        issued_nonces.pop_front();
    return line;
}

/* True once for a nonce issued here less than a minute ago. */
bool take_nonce(const char *nonce)
{
    std::lock_guard<std::mutex> l(nonce_mutex);
    long now = monotonic_seconds();
    for (auto it = issued_nonces.begin(); it != issued_nonces.end(); ++it) {
        if (it->nonce == nonce) {
            // The entry is erased whether or not it is still fresh, so a second use finds nothing.
            // A nonce issued at second 100 passes up to second 160 and is refused from 161 on.
            bool fresh = now - it->issued <= nonce_lifetime;
            issued_nonces.erase(it);
            return fresh;
        }
    }
    return false;
}

void send_all(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error instead of a SIGPIPE that would end the process. An
        // error ends the sending and the caller is not told.
        ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += (size_t)n;
    }
}

void reply_challenge(int fd)
{
    // The zero length and the lack of a Connection: close header let the peer send its credentials
    // on the same connection.
    send_all(fd, "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n" + challenge_line() + "\r\n\r\n");
}

/* parsed: the reply belongs to a parsed request (it then carries a fresh challenge). */
void reply(int fd, const char *status, bool parsed)
{
    char date[32];
    time_t now = time(nullptr);
    struct tm tm;
    if (!gmtime_r(&now, &tm) || !strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &tm))
        snprintf(date, sizeof date, "1969-12-31T23:59:59Z");
    // The status is matched by its whole text, so a caller that words it differently loses the
    // Connection header.
    bool closes = !strcmp(status, "401 Unauthorized") || !strcmp(status, "200 OK") ||
                  !strcmp(status, "408 Request Time-out");
    std::string text = std::string("HTTP/1.1 ") + status + "\r\nDate: " + date + "\r\nServer: " CONNREQ_REALM "\r\n" +
                       (closes ? "Connection: close\r\n" : "");
    // Even a 200 OK carries a challenge, and its nonce takes a place among the 32 remembered ones.
    if (parsed && strcmp(status, "408 Request Time-out") != 0)
        text += challenge_line();
    send_all(fd, text + "\r\n\r\n");
}

/* How long a peer may stay silent: 10 s. Tests shorten it (TESSALY_TEST_CONNREQ_SILENCE_MS)
 * rather than wait out the whole time for a connection held silent on purpose. */
int silence_ms(void)
{
    static int ms = -1;
    // The environment is read on the first call and the result kept; an unset, zero, negative or
    // non-numeric value gives 10000.
    if (ms < 0) {
        const char *v = getenv("TESSALY_TEST_CONNREQ_SILENCE_MS");
        int t = v ? atoi(v) : 0;
        ms = t > 0 ? t : 10000;
    }
    return ms;
}

/* One line (carriage returns skipped) into out: 1, 0 at the end of the data, -1 when it does
 * not fit or the peer is silent for 10 s. */
int read_line(ConnectionRequestMessage *m, char *out, size_t cap)
{
    // Bytes are taken from m->buf one by one. What follows the line stays there for the next call,
    // so one chunk may hold several lines or the start of a second request.
    size_t len = 0;
    for (;;) {
        if (m->pos >= m->fill) {
            // With close_on_free false, as for UDP, nothing more is received: the end of the
            // buffer is the end of the data.
            if (m->eof || m->fd < 0 || !m->close_on_free) {
                m->eof = true;
                break;
            }
            struct pollfd p = {m->fd, POLLIN, 0};
            if (poll(&p, 1, silence_ms()) <= 0) {
                INFO("no receiv data\n");
                return -1;
            }
            ssize_t n = recv(m->fd, m->buf, sizeof m->buf, 0);
            if (n <= 0) {
                m->eof = true;
                break;
            }
            // A refill overwrites the buffer, so it may happen only once pos has reached fill.
            m->fill = (size_t)n;
            m->pos = 0;
        }
        char c = m->buf[m->pos++];
        // A NUL ends the data: the rest of the buffer is dropped, and eof keeps later calls from
        // receiving more.
        if (c == '\0') {
            m->eof = true;
            m->pos = m->fill;
            break;
        }
        if (c == '\r')
            continue;
        if (c == '\n') {
            out[len] = 0;
            return 1;
        }
        // One place is kept for the terminator: with the 512-byte line of connreq_parse, 511
        // characters fit and one more gives -1.
        if (len + 1 >= cap || len >= 511)
            return -1;
        out[len++] = c;
    }
    // Data that ends without a newline still counts as a line if it holds text.
    out[len] = 0;
    return len ? 1 : 0;
}

/* A quoted value without its quotes; false when it is not quoted or does not fit. */
bool unquote(const char *value, char *out, size_t cap)
{
    size_t n = strlen(value);
    out[0] = 0;
    // A value without both quotes leaves out empty and parsing goes on; check_digest looks for
    // such empty fields later. Only a quoted value too long for out makes the request fail.
    if (n < 2 || value[0] != '"' || value[n - 1] != '"') {
        INFO("This doesn't look like quoted string...\n");
        return true;
    }
    if (n - 2 >= cap)
        return false;
    memcpy(out, value + 1, n - 2);
    out[n - 2] = 0;
    return true;
}

bool copy_value(const char *value, char *out, size_t cap)
{
    if (strlen(value) >= cap)
        return false;
    snprintf(out, cap, "%s", value);
    return true;
}

/* The Authorization header's value: tokens cut at commas and blanks. */
int parse_authorization(ConnectionRequestMessage *m, char *rest)
{
    INFO("Parsing Authorization header\n");
    char *save = nullptr;
    for (char *tok = strtok_r(rest, ", \t", &save); tok; tok = strtok_r(nullptr, ", \t", &save)) {
        if (strlen(tok) <= 2)
            continue;
        char *eq = strchr(tok, '=');
        if (!eq) {
            // Digest is the only token accepted without an equals sign. A Basic header therefore
            // fails here, and the request is answered with 400.
            if (strcmp(tok, "Digest") != 0) {
                INFO("This doesn't look like Digest auth...\n");
                return -1;
            }
            continue;
        }
        *eq = 0;
        // The header's uri replaces the one taken from the request line, and the digest is
        // computed over it. qop and nc are copied as they stand, so a quoted qop keeps its quotes
        // and does not equal auth in check_digest. Unknown names are ignored.
        const char *name = tok, *value = eq + 1;
        bool ok = true;
        if (!strcmp(name, "username"))
            ok = unquote(value, m->username, sizeof m->username);
        else if (!strcmp(name, "response"))
            ok = unquote(value, m->response, sizeof m->response);
        else if (!strcmp(name, "realm"))
            ok = unquote(value, m->realm, sizeof m->realm);
        else if (!strcmp(name, "nonce"))
            ok = unquote(value, m->nonce, sizeof m->nonce);
        else if (!strcmp(name, "cnonce"))
            ok = unquote(value, m->cnonce, sizeof m->cnonce);
        else if (!strcmp(name, "uri"))
            ok = unquote(value, m->uri, sizeof m->uri);
        else if (!strcmp(name, "qop"))
            ok = copy_value(value, m->qop, sizeof m->qop);
        else if (!strcmp(name, "nc"))
            ok = copy_value(value, m->nc, sizeof m->nc);
        if (!ok)
            return -1;
    }
    return 0;
}

void reset_request(ConnectionRequestMessage *m)
{
    // Only the parsed fields are cleared. fd, buf, fill, pos and eof stay, so bytes already
    // received for a second request are not lost.
    m->method = ConnectionRequestMessage::OTHER;
    m->uri[0] = m->username[0] = m->realm[0] = m->nonce[0] = m->qop[0] = m->nc[0] = m->cnonce[0] =
        m->response[0] = 0;
}

}  // namespace

int connreq_parse(ConnectionRequestMessage *m)
{
    reset_request(m);
    char line[512];
    int rc = read_line(m, line, sizeof line);
    int result = -1;
    if (rc == 1) {
        char method[5] = "", proto[11] = "";
        // The widths leave room for the terminators. A method of more than four letters spills
        // into the next field: DELETE / HTTP/1.1 is read as DELE, TE and /, which fails the
        // protocol test.
        if (sscanf(line, "%4s %128s %10s", method, m->uri, proto) == 3) {
            INFO("Method: %s, URI: %s, PROTO: %s\n", method, m->uri, proto);
            if (strcasecmp(proto, "HTTP/1.1") != 0) {
                INFO("This is not HTTP/1.1 request");
            } else {
                if (!strcasecmp(method, "GET"))
                    m->method = ConnectionRequestMessage::GET;
                else if (!strcmp(method, "POST"))
                    m->method = ConnectionRequestMessage::POST;
                result = 0;
                while (result == 0) {
                    rc = read_line(m, line, sizeof line);
                    if (rc < 0) {
                        result = -1;
                        break;
                    }
                    // A blank line ends the headers, and so does the end of the data, which lets a
                    // datagram without a closing blank line pass.
                    if (rc == 0 || strlen(line) < 2)
                        break;
                    char word[33];
                    size_t n = strcspn(line, " \t");
                    // The colon must stand right before the first blank or the end of the line.
                    // Name and colon may take 32 characters, as word has 33 places.
                    if (n == 0 || n > 32 || line[n - 1] != ':') {
                        INFO("Parsing error: incorrect header\n");
                        result = -1;
                        break;
                    }
                    memcpy(word, line, n);
                    word[n] = 0;
                    DEBUG("Parsing header %s\n", word);
                    // A bad Authorization header spoils the whole request; other headers are
                    // checked for their form only.
                    if (!strcasecmp(word, "Authorization:") && parse_authorization(m, line + n) != 0)
                        result = -1;
                }
            }
        }
    }
    INFO("Parsing result = %d\n", result);
    return result;
}

static void md5_hex(const std::string &text, char out[33])
{
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), d, &n, EVP_md5(), nullptr);
    // Each step writes two digits and a terminator that the next step overwrites; the last one
    // lands in out[32].
    for (unsigned i = 0; i < 16; i++)
        snprintf(out + 2 * i, 3, "%02x", d[i]);
}

void connreq_digest(const char *user, const char *realm, const char *password, const char *nonce, const char *nc,
                    const char *cnonce, const char *qop, const char *uri, char out[33])
{
    char ha1[33], ha2[33];
    std::string a1 = std::string(user) + ":" + realm + ":" + password;
    md5_hex(a1, ha1);
    // a1 holds the password in clear, so it is wiped before the string gives its memory back.
    OPENSSL_cleanse(&a1[0], a1.size());
    // The method is fixed to GET, which is why check_digest refuses other methods before it calls
    // this.
    md5_hex(std::string("GET:") + uri, ha2);
    md5_hex(std::string(ha1) + ":" + nonce + ":" + nc + ":" + cnonce + ":" + qop + ":" + ha2, out);
}

/* 0 accepted; else the outcome 1-5 (1: no credentials in the request). */
static int check_digest(const ConnreqCredentials &c, const ConnectionRequestMessage *m)
{
    // Outcome 1 on the first request is the one case in which handle_connection waits for another
    // request; after outcomes 2 to 5 it sends a 401 and closes.
    if (!m->username[0] || !m->response[0] || c.user.empty() || c.password.empty()) {
        DEBUG("No authorization data\n");
        return 1;
    }
    if (c.user != m->username) {
        INFO("Username mismatch '%s' != '%s'\n", m->username, c.user.c_str());
        return 2;
    }
    if (strcmp(m->qop, "auth") != 0) {
        INFO("qop must be auth\n");
        return 3;
    }
    if (m->method != ConnectionRequestMessage::GET || !m->uri[0] || !m->nonce[0] || !m->nc[0] || !m->cnonce[0]) {
        INFO("Incomplete authentication data\n");
        return 4;
    }
    // Computed with the receiver's own realm, not with the one in m->realm, so a response made for
    // another realm does not match.
    char expected[33];
    connreq_digest(m->username, CONNREQ_REALM, c.password.c_str(), m->nonce, m->nc, m->cnonce, m->qop, m->uri,
                   expected);
    // The length is tested first because CRYPTO_memcmp reads 32 bytes whatever they hold; its time
    // does not depend on where the texts differ. expected is in lowercase hex, so the response
    // must be too.
    if (strlen(m->response) != 32 || CRYPTO_memcmp(expected, m->response, 32) != 0) {
        INFO("Wrong password\n");
        return 5;
    }
    /* A response is good once, for a nonce this receiver issued: a captured header replays nothing. */
    if (!take_nonce(m->nonce)) {
        // The nonce is taken last, after the response has proved right, so a wrong password does
        // not use it up.
        INFO("Nonce unknown, expired or used\n");
        return 5;
    }
    INFO("Authentication for connection request succesfull\n");
    return 0;
}

int cwmp_connection_request(CwmpContext *ctx)
{
    INFO("Connection Request received\n");
    PeriodicState p;
    periodic_get(&p);
    // When the periodic time is at most 5 seconds away or already past, the event is only queued
    // and no session runs here. With reference 1000 and interval 300 that holds from second 1295
    // on.
    if (p.enabled && p.interval > 0 && monotonic_seconds() - p.reference >= p.interval - 5) {
        cwmp_session_lock(ctx);
        cwmp_add_event(ctx, EV_CONNECTION_REQUEST, nullptr);
        cwmp_session_unlock(ctx);
        return 0;
    }
    if (cwmp_session_lock(ctx) != 0)
        return -1;
    cwmp_add_event(ctx, EV_CONNECTION_REQUEST, nullptr);
    // Runs on the calling thread, which for TCP is the handler, so its slot in active_handlers
    // stays taken meanwhile.
    int rc = cwmp_run_session(ctx);
    cwmp_session_unlock(ctx);
    return rc;
}

namespace {

// Carries the arguments to a new thread, which copies and deletes it; if the thread cannot be
// created, listen_loop deletes it.
struct Handler {
    CwmpContext *ctx;
    int fd;
};

void *handle_connection(void *arg)
{
    Handler h = *(Handler *)arg;
    delete (Handler *)arg;
    // No one joins a handler, so it detaches itself to have its resources released when it ends.
    pthread_detach(pthread_self());
    if (client_connreq_busy)
        client_sleep(0, 10);
    client_connreq_busy = 1;
    INFO("New connection accepted: sock %d\n", h.fd);
    ConnectionRequestMessage *m = new ConnectionRequestMessage();
    m->fd = h.fd;
    // This lets read_line poll and receive. Deleting m closes nothing, whatever the name says, so
    // the socket is closed by hand below.
    m->close_on_free = true;
    bool session = false;
    CwmpContext *ctx = h.ctx;
    // Two rounds make one Digest exchange: a request without credentials gets a challenge, and the
    // next one brings the response.
    for (int request = 0; request < 2; request++) {
        if (connreq_parse(m) != 0) {
            INFO("Couldn't parse incoming text");
            reply(h.fd, "400 Bad Request", false);
            break;
        }
        int outcome = 0;
        std::shared_ptr<const ConnreqCredentials> credentials = cwmp_connreq_credentials(ctx);
        if (credentials->empty()) {
            INFO("Authorization data for connection request wasn't set. ACS needn't to authenticate\n");
        } else {
            outcome = check_digest(*credentials, m);
        }
        if (outcome == 0) {
            // Reached with another method only when no credentials are set, since check_digest
            // never returns 0 for one.
            if (m->method != ConnectionRequestMessage::GET) {
                INFO("Someone's trying wrong method on connection request handler\n");
                reply(h.fd, "405 Method Not Allowed", true);
            } else {
                INFO("Send 200 OK\n");
                reply(h.fd, "200 OK", true);
                session = true;
            }
            break;
        }
        if (request == 1) {
            reply(h.fd, "401 Unauthorized", true);
            break;
        }
        reply_challenge(h.fd);
        if (outcome != 1)
            break;
    }
    INFO("Close connection: sock %d\n", h.fd);
    shutdown(h.fd, SHUT_RDWR);
    close(h.fd);
    delete m;
    // The session comes last, so the peer has its reply and a closed connection before it starts.
    if (session)
        cwmp_connection_request(ctx);
    client_connreq_busy = 0;
    // fetch_sub gives the count before the subtraction; 0 or less there means the count has gone
    // negative, and it is put back to 0.
    if (active_handlers.fetch_sub(1) <= 0)
        active_handlers = 0;
    return nullptr;
}

void *listen_loop(void *arg)
{
    CwmpContext *ctx = (CwmpContext *)arg;
    /* Cancelled only while waiting, never inside the trace writer or with a lock held. */
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    INFO("Connection Request Thread created\n");
    for (;;) {
        DEBUG("Wait accept\n");
        pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
        int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
        if (fd < 0) {
            // A signal, or a peer that gave up before it was accepted, says nothing against the
            // listening socket, so the loop goes on.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (client_stopping)
                return nullptr;
            ERROR("ACCEPT ERROR: %s[%d]\n", strerror(errno), errno);
            FATAL("don't metter who goes in\n");
            shutdown(listen_fd, SHUT_RDWR);
            return nullptr;
        }
        // Answered on this thread, without a handler. The request is read first, so an unreadable
        // one gets 400 rather than 503.
        if (active_handlers >= 2) {
            FATAL("LISTENER: send server busy\n");
            ConnectionRequestMessage *m = new ConnectionRequestMessage();
            m->fd = fd;
            m->close_on_free = true;
            if (connreq_parse(m) != 0)
                reply(fd, "400 Bad Request", false);
            else
                reply(fd, "503 Service unavailable", true);
            delete m;
            close(fd);
            continue;
        }
        // Counted before the thread exists, because a quick handler could lower the count before a
        // later increment; the failure path takes it back.
        active_handlers++;
        pthread_t t;
        Handler *h = new Handler{ctx, fd};
        int rc = pthread_create(&t, nullptr, handle_connection, h);
        if (rc != 0) {
            ERROR("PROCESS THREAD ERROR: %s\n", strerror(rc));
            delete h;
            close(fd);
            active_handlers--;
            continue;
        }
        // The pause is the second place where cancellation is let in: no lock is held here and fd
        // already belongs to the handler.
        pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
        client_sleep(1, 0);
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    }
    return nullptr;
}

}  // namespace

int cwmp_start_listener(CwmpContext *ctx)
{
    // listening stays true when the loop ends by itself after an accept error, so a new start is
    // refused until cwmp_stop_listener has joined the thread and closed the socket.
    if (listening) {
        ERROR("Listening have been already started\n");
        return -1;
    }
    const char *addr = ctx->connreq_address.c_str();
    int port = ctx->connreq_port;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    // The later steps run only while ok holds, so the first failure skips the rest and a single
    // exit closes the socket.
    bool ok = fd >= 0 && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
    if (ok && inet_pton(AF_INET, addr, &sa.sin_addr) != 1) {
        ERROR("Cannot convert ipv4 addr [%s] to network order\n", addr);
        ok = false;
    }
    if (ok && bind(fd, (struct sockaddr *)&sa, sizeof sa) != 0)
        ok = false;
    if (ok && setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, ctx->interface, 8) != 0) {
        ERROR("Cannot bind to interface %s\n", ctx->interface);
        ok = false;
    }
    if (ok && listen(fd, 1) != 0)
        ok = false;
    if (!ok) {
        ERROR("Couldn't bind to '%s:%d'\n", addr, port);
        if (fd >= 0)
            close(fd);
        return -3;
    }
    DEBUG("Sock %d\n", fd);
    // Set before the thread starts, because listen_loop reads it. ctx is passed on as a pointer
    // and has to outlive the thread.
    listen_fd = fd;
    int rc = pthread_create(&listen_thread, nullptr, listen_loop, ctx);
    if (rc != 0) {
        close(fd);
        listen_fd = -1;
        // A thread failure comes back as the positive error number of pthread_create, unlike the
        // negative codes above.
        return rc;
    }
    listening = true;
    return 0;
}

void cwmp_stop_listener(CwmpContext *)
{
    if (!listening)
        return;
    INFO("Close listen sock %d\n", listen_fd);
    // The shutdown wakes a thread waiting in accept4, and the cancel also ends its pause. The
    // descriptor is closed after the join, so its number cannot be reused while the loop may still
    // use it. Running handlers are not waited for.
    shutdown(listen_fd, SHUT_RDWR);
    INFO("Close listen thread\n");
    pthread_cancel(listen_thread);
    pthread_join(listen_thread, nullptr);
    close(listen_fd);
    listen_fd = -1;
    listening = false;
}

/* A query parameter of the URI: false when absent or too long. */
static bool query_value(const char *uri, const char *name, std::string *out)
{
    const char *q = strchr(uri, '?');
    if (!q)
        return false;
    size_t n = strlen(name);
    for (const char *p = q + 1; *p;) {
        const char *end = strchr(p, '&');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        // The name must match up to the equals sign, and the first match wins. In /?ts=5&id=7 the
        // piece id=7 is 4 long, so with n = 2 the value has 4 - 2 - 1 = 1 character. Nothing is
        // percent-decoded.
        if (len > n && !strncmp(p, name, n) && p[n] == '=') {
            *out = std::string(p + n + 1, len - n - 1);
            return true;
        }
        if (!end)
            break;
        p = end + 1;
    }
    return false;
}

int connreq_udp_valid(const char *uri, const char *user, const char *password)
{
    std::string ts, id, un, cn, sig;
    if (!query_value(uri, "ts", &ts) || !query_value(uri, "id", &id) || !query_value(uri, "un", &un) ||
        !query_value(uri, "cn", &cn) || !query_value(uri, "sig", &sig))
        return 0;
    // SHA-1 gives 20 bytes, hence 40 hex digits. At most 19 decimal digits are allowed, so
    // strtoull cannot overflow 64 bits.
    if (un != user || sig.size() != 40 || ts.empty() || ts.size() > 19 ||
        ts.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    // The signed text is the four values joined in this order, without names or separators; the
    // sender has to join them the same way.
    std::string text = ts + id + un + cn;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int mac_len = 0;
    HMAC(EVP_sha1(), password, (int)strlen(password), (const unsigned char *)text.data(), text.size(), mac, &mac_len);
    char hex[41];
    for (unsigned i = 0; i < 20; i++)
        snprintf(hex + 2 * i, 3, "%02x", mac[i]);
    for (char &c : sig)
        c = (char)tolower((unsigned char)c);
    if (CRYPTO_memcmp(hex, sig.data(), 40) != 0)
        return 0;
    unsigned long long t = strtoull(ts.c_str(), nullptr, 10);
    // Reached only with a matching signature, so a wrongly signed request cannot move the stored
    // id and timestamp. An equal timestamp with a different id still passes.
    std::lock_guard<std::mutex> l(udp_mutex);
    /* Neither the last accepted request again nor one older than it: a captured datagram
     * replays nothing once a newer one was accepted. */
    if (id == last_udp_id || (!last_udp_id.empty() && t < last_udp_ts))
        return 0;
    last_udp_id = id;
    last_udp_ts = t;
    return 1;
}

void cwmp_udp_connection_request(CwmpContext *ctx, int fd)
{
    ConnectionRequestMessage *m = new ConnectionRequestMessage();
    m->fd = fd;
    m->close_on_free = false;
    // Takes one datagram of at most 512 bytes without waiting; if none is there, it ends like an
    // unreadable request.
    ssize_t n = recv(fd, m->buf, sizeof m->buf, MSG_DONTWAIT);
    m->fill = n > 0 ? (size_t)n : 0;
    bool accepted = false;
    if (n <= 0 || connreq_parse(m) != 0) {
        INFO("Couldn't parse incoming text");
    } else if (m->method != ConnectionRequestMessage::GET) {
        INFO("Someone's trying wrong method on connection request handler\n");
    } else if (std::shared_ptr<const ConnreqCredentials> c = cwmp_connreq_credentials(ctx);
               connreq_udp_valid(m->uri, c->user.c_str(), c->password.c_str())) {
        INFO("Send 200 OK\n");
        // Despite the trace text nothing is sent back, and fd stays open for the caller.
        accepted = true;
    } else {
        INFO("UDP connection request refused\n");
    }
    delete m;
    if (accepted)
        cwmp_connection_request(ctx);
}

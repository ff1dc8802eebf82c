// Network daemon stand-in: answers status requests and reports scripted changes.
#include "netd.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "phone/parley.h"
#include "phone/sundry.h"

#include "frame_text.h"

// Keeps one interface's reported state in a netd_state and turns it into status frames on the bus.
// A status request sets the sender's bit in askers and is answered at once; later changes, from a
// control line or from netd_observe, go through announce to the modules whose bit is set. The
// reported values and those last seen are kept apart, so a scripted state stands until the
// interface itself moves. netd_init has to fill the state before the other calls use it.
#define NLOG(level, ...) logWrite(LOG_SINK_DEFAULT, level, "netd", __LINE__, __VA_ARGS__)

namespace {

void put_i32(uint8_t *p, int32_t v)
{
    uint32_t u = static_cast<uint32_t>(v);
    // Lowest byte first whatever the host's order: 1 becomes 01 00 00 00.
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
}

void send_status(const netd_state *st, uint8_t module_id)
{
    uint8_t p[NETD_STATUS_LEN];
    netd_status_payload(st, p);
    // A failed send is logged and nothing more: the asker keeps its bit and is tried again at the
    // next change.
    if (MsgSend(p, module_id, sizeof p) != 0)
        NLOG(LOG_FLAG_WARNING, "status to %s not sent", getStringIpcModule(module_id));
}

void announce(const netd_state *st)
{
    NLOG(LOG_FLAG_INFO, "status now iface %s status %s link %s", st->iface, st->status == 1 ? "ready" : "notReady",
         st->link == 0 ? "up" : "down");
    // Starts at 1 because netd_handle_frame sets bits 1 to 15 and no others.
    for (int m = 1; m < 16; m++)
        if (st->askers & (1u << m))
            send_status(st, static_cast<uint8_t>(m));
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Setting bit 0x20 turns an ASCII capital into its small letter: 'F' (0x46) becomes 'f'
    // (0x66), so 15.
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

int send_hex(const char *args)
{
    char *end = nullptr;
    // Base 0 takes decimal, 0x and octal numbers; "5 8e 00" gives 5 and leaves end at the blank
    // before 8e.
    long dst = strtol(args, &end, 0);
    if (end == args || dst < 0 || dst > 255)
        return -1;
    std::vector<uint8_t> payload;
    for (const char *p = end; *p;) {
        if (*p == ' ' || *p == '\t') {
            p++;
            continue;
        }
        // Blanks may stand between pairs, not inside one: "8 e" and a lone last digit both fail.
        int hi = hex_value(p[0]), lo = p[1] ? hex_value(p[1]) : -1;
        if (hi < 0 || lo < 0)
            return -1;
        payload.push_back(static_cast<uint8_t>(hi << 4 | lo));
        p += 2;
    }
    if (payload.empty())
        return -1;
    return MsgSend(payload.data(), static_cast<uint8_t>(dst), static_cast<uint32_t>(payload.size())) == 0 ? 0 : -1;
}

}  // namespace

void netd_print_frame(FILE *out, uint8_t src, const uint8_t *payload, uint32_t len)
{
    fprintf(out, "frame from module %d: command %d, %u bytes: %s\n", src, len ? payload[0] : 0, len,
            frame_hex(payload, len).c_str());
    // Output to a file is buffered in blocks; without the flush a reader waiting for this line
    // could miss it.
    fflush(out);
}

void netd_init(netd_state *st, const char *iface, int up)
{
    memset(st, 0, sizeof *st);
    snprintf(st->iface, sizeof st->iface, "%s", iface ? iface : "");
    st->status = up ? 1 : 0;
    st->link = up ? 0 : 1;
    st->seen_status = st->status;
    st->seen_link = st->link;
}

void netd_observe(netd_state *st, int32_t status, int32_t link)
{
    // Compared with what was seen, not with what is reported: after a scripted "down", an
    // unchanged interface ends here and the script's state holds.
    if (status == st->seen_status && link == st->seen_link)
        return;
    st->seen_status = status;
    st->seen_link = link;
    NLOG(LOG_FLAG_INFO, "iface %s now link %s%s", st->iface, link == 0 ? "up" : "down",
         status == 1 ? " with an IPv4 address" : (link == 0 ? " without an IPv4 address" : ""));
    // The interface has moved to what is already reported, so the askers have nothing new to hear.
    if (status == st->status && link == st->link)
        return;
    st->status = status;
    st->link = link;
    announce(st);
}

void netd_status_payload(const netd_state *st, uint8_t out[NETD_STATUS_LEN])
{
    memset(out, 0, NETD_STATUS_LEN);
    out[0] = NETD_CMD_STATUS;
    // Copies at most 31 bytes, so out[32] keeps its zero from the memset.
    memcpy(out + 1, st->iface, strnlen(st->iface, NETD_IFACE_LEN - 1));
    put_i32(out + 33, st->status);
    put_i32(out + 37, st->link);
}

void netd_handle_frame(netd_state *st, const uint8_t *frame)
{
    const broker_msg *m = reinterpret_cast<const broker_msg *>(frame);
    uint8_t cmd = m->payload[0];
    if (cmd != NETD_CMD_GET_STATUS) {
        netd_print_frame(stdout, m->src, m->payload, m->len);
        return;
    }
    if (m->src < 1 || m->src > 15)
        return;
    st->askers = static_cast<uint16_t>(st->askers | (1u << m->src));
    NLOG(LOG_FLAG_INFO, "status request from %s", getStringIpcModule(m->src));
    send_status(st, m->src);
}

int netd_control(netd_state *st, const char *line)
{
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r' || l.back() == ' '))
        l.pop_back();
    // Kept for the comparison at the end: a second "up" in a row changes nothing and sends
    // nothing, yet returns 0.
    netd_state before = *st;
    if (l == "up") {
        st->status = 1;
        st->link = 0;
    } else if (l == "down") {
        st->status = 0;
        st->link = 1;
    } else if (l == "link up") {
        st->link = 0;
    } else if (l == "link down") {
        st->link = 1;
    } else if (l.compare(0, 7, "status ") == 0) {
        st->status = atoi(l.c_str() + 7);
    } else if (l.compare(0, 6, "iface ") == 0 && l.size() > 6 && l.size() - 6 < NETD_IFACE_LEN) {
        // Names of 1 to 31 characters get here; a longer one drops through to the warning.
        snprintf(st->iface, sizeof st->iface, "%s", l.c_str() + 6);
    } else if (l.compare(0, 5, "send ") == 0) {
        return send_hex(l.c_str() + 5);
    } else {
        NLOG(LOG_FLAG_WARNING, "control line not understood: %s", l.c_str());
        return -1;
    }
    if (before.status != st->status || before.link != st->link || strcmp(before.iface, st->iface) != 0)
        announce(st);
    return 0;
}

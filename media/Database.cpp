// Stream parameters of a call from the monitoring database.
#include "Database.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <phone/run_root.h>

#include "service/ServiceLog.h"

namespace Mirth {

namespace {
// Looks up one call in the monitoring database and copies its joined row into the caller's
// RtpStreamParams. getStreamInfo gives exec the query, the call id and a Row on its own stack, and
// onRow receives that Row as its argument. onRow matches result columns by name against kColumns,
// whose store functions convert the text. The record count kept in the Row decides between success
// and failure.
const char kLogSource[] = "Database";

// An aggregate without GROUP BY yields a row even when the join matches nothing: the count is then
// 0 and the other columns are NULL, so onRow can tell a missing call.
const char kStreamInfoQuery[] =
    "SELECT COUNT(*) as record_count, RTP.*, Calls.account from RTP JOIN Calls ON RTP.id = Calls.id "
    "where RTP.id = ?1;";

// The decimal integer at the start of text (atoi's reading), clamped to int32.
int32_t decimalPrefix(const char *text)
{
    // Text without digits gives 0, and "20ms" gives 20. strtoll saturates at the long long limits,
    // so even longer numbers still end up clamped below.
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

struct Row {
    RtpStreamParams *params;
    int32_t recordCount;
};

// A column of the result and how its text lands in the record.
struct Column {
    const char *name;
    // A plain function pointer, so the lambdas in kColumns must not capture. text is never null
    // here, because onRow skips NULL columns.
    void (*store)(RtpStreamParams &p, const char *text);
};

const Column kColumns[] = {
    {"account", [](RtpStreamParams &p, const char *t) { p.account = decimalPrefix(t); }},
    {"remote_ip", [](RtpStreamParams &p, const char *t) { p.remoteAddress = t; }},
    {"local_port", [](RtpStreamParams &p, const char *t) { p.localPort = decimalPrefix(t); }},
    {"remote_port", [](RtpStreamParams &p, const char *t) { p.remotePort = decimalPrefix(t); }},
    {"codec_type", [](RtpStreamParams &p, const char *t) { p.codec = decimalPrefix(t); }},
    {"codec_bitrate", [](RtpStreamParams &p, const char *t) { p.codecBitrate = decimalPrefix(t); }},
    {"rtp_pt", [](RtpStreamParams &p, const char *t) { p.payloadType = decimalPrefix(t); }},
    {"pkt_time", [](RtpStreamParams &p, const char *t) { p.packetTime = decimalPrefix(t); }},
    {"rfc2833_pt", [](RtpStreamParams &p, const char *t) { p.telephoneEventPayloadType = decimalPrefix(t); }},
    {"dscp", [](RtpStreamParams &p, const char *t) { p.dscp = decimalPrefix(t); }},
    {"rtp_direction", [](RtpStreamParams &p, const char *t) { p.direction = Database::parseDirection(t); }},
    {"srtp_en", [](RtpStreamParams &p, const char *t) { p.srtpEnabled = decimalPrefix(t); }},
    {"srtp_cs", [](RtpStreamParams &p, const char *t) { p.srtpCryptoSuite = t; }},
    {"srtp_tx_key", [](RtpStreamParams &p, const char *t) { p.srtpTxKey = t; }},
    {"srtp_rx_key", [](RtpStreamParams &p, const char *t) { p.srtpRxKey = t; }},
};

int onRow(void *argument, int count, char **values, char **names)
{
    Row &row = *static_cast<Row *>(argument);
    for (int i = 0; i < count; ++i) {
        // Skipping NULL also leaves params untouched when no row matched.
        if (!values[i] || !names[i])
            continue;
        if (std::strcmp(names[i], "record_count") == 0) {
            row.recordCount = decimalPrefix(values[i]);
            continue;
        }
        for (const Column &c : kColumns) {
            if (std::strcmp(names[i], c.name) == 0) {
                c.store(*row.params, values[i]);
                break;
            }
        }
    }
    // No RTP row, or no Calls row for it: the statement is aborted and the request fails.
    return row.recordCount == 0 ? 1 : 0;
}
}  // namespace

uint8_t Database::parseDirection(const char *text)
{
    // "rxtx" must be tested before "rx", which is a prefix of it; otherwise two-way streams would
    // be read as receive only.
    if (std::strncmp(text, "rxtx", 4) == 0)
        return RTP_DIRECTION_RXTX;
    if (std::strncmp(text, "tx", 2) == 0)
        return RTP_DIRECTION_TX;
    if (std::strncmp(text, "rx", 2) == 0)
        return RTP_DIRECTION_RX;
    return RTP_DIRECTION_NONE;
}

int Database::getStreamInfo(uint32_t callId, RtpStreamParams *params)
{
    // The count starts at 0, so a result without record_count is treated as a missing call.
    Row row{params, 0};
    // Non-zero covers both a database failure and onRow ending the statement.
    if (exec(phone_path(kMonitoringDb), kStreamInfoQuery, {std::to_string(callId)}, onRow, &row) != 0) {
        SLOG_ERROR("%s: SQL exec", "getStreamInfo");
        return -1;
    }
    return 0;
}

}  // namespace Mirth

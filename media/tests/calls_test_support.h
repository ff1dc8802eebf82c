// Test support for calls: the shared status databases laid out in a run root, and the Calls
// and RTP rows that the SIP program writes before it asks for a stream.
#pragma once

#include <sqlite3.h>

#include <string>

#include "testing/SoundPhone.h"

namespace calls_test {

using phone_test::layoutDatabases;

inline std::string monitoringDb(const std::string &root)
{
    return root + "/var/lib/databases/monitoring.db";
}

// Runs statements on the root's monitoring database; "" on success, else the error.
inline std::string sql(const std::string &root, const std::string &statements)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(monitoringDb(root).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string error = db ? sqlite3_errmsg(db) : "open failed";
        sqlite3_close(db);
        return error;
    }
    sqlite3_busy_timeout(db, 2000);
    char *message = nullptr;
    std::string error;
    if (sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
        error = message ? message : "exec failed";
    sqlite3_free(message);
    sqlite3_close(db);
    return error;
}

// A call's rows as the SIP program leaves them for the media engine.
struct CallRows {
    int id = 0;
    int account = 1;
    std::string remoteIp = "127.0.0.1";
    int localPort = 0;
    int remotePort = 0;
    int codec = 1;  // PCMA
    int payloadType = 8;
    int packetTime = 20;
    int rfc2833Pt = 101;
    std::string direction = "rxtx";
    bool srtp = false;
    std::string srtpSuite;
    std::string srtpTxKey;  // base64 texts, as the SIP program stores them
    std::string srtpRxKey;
};

inline std::string addCall(const std::string &root, const CallRows &c)
{
    const std::string id = std::to_string(c.id);
    return sql(root, "INSERT INTO Calls (id, account, status, direction) VALUES (" + id + ", " +
                         std::to_string(c.account) + ", 'talking', 'incoming');"
                         "INSERT INTO RTP (id, remote_ip, local_port, remote_port, codec_type, rtp_pt, pkt_time, "
                         "rfc2833_pt, rtp_direction, srtp_en, srtp_cs, srtp_tx_key, srtp_rx_key) VALUES (" +
                         id + ", '" + c.remoteIp + "', " + std::to_string(c.localPort) + ", " +
                         std::to_string(c.remotePort) + ", " + std::to_string(c.codec) + ", " +
                         std::to_string(c.payloadType) + ", " + std::to_string(c.packetTime) + ", " +
                         std::to_string(c.rfc2833Pt) + ", '" + c.direction + "', " + (c.srtp ? "1" : "0") +
                         ", '" + c.srtpSuite + "', '" + c.srtpTxKey + "', '" + c.srtpRxKey + "');");
}

}  // namespace calls_test

// What the SIP program's targets share: the program configured from the default tree as
// after its start-up (laid-out run root and databases, every log level, the "sip" task bound,
// frames to other programs recorded instead of sent), and SIP messages made by the stack's
// own parser.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sofia-sip/msg.h>
#include <sofia-sip/sip.h>
#include <sofia-sip/sip_header.h>
#include <sqlite3.h>

#include "core/app.h"
#include "core/pbx_itc.h"
#include "init_config/init_config.h"
#include "links/ipc_quillon.h"
#include "links/send_message_to_modules.h"
#include "phone/config_object.h"
#include "phone/config_text.h"
#include "phone/sundry.h"
#include "testing/ChildProcess.h"
#include "testing/Files.h"
#include "fuzz_run_root.h"
#include "log_sink.h"
#include "sqlite_heap.h"

namespace voip_fuzz {

// libparley hands every frame over zero-padded to at least this many payload bytes.
const size_t kParleyMinPayload = 2048;

inline itc_task &sip_task()
{
    static itc_task task = ITC_TASK_INIT("sip");
    return task;
}

// The last payload the recording sender took.
inline std::vector<uint8_t> &sent()
{
    static std::vector<uint8_t> payload;
    return payload;
}

inline int record_send(const void *payload, uint8_t, uint32_t len)
{
    const uint8_t *p = static_cast<const uint8_t *>(payload);
    sent().assign(p, p + len);
    return 0;
}

// One frame from src through the broker link's dispatcher, as the main loop hands it over.
inline void dispatch(uint8_t src, const uint8_t *payload, size_t len)
{
    std::vector<uint8_t> frame(BROKER_HEADER_LEN + std::max(len, kParleyMinPayload), 0);
    broker_msg *h = reinterpret_cast<broker_msg *>(frame.data());
    h->magic[0] = BROKER_MAGIC0;
    h->magic[1] = BROKER_MAGIC1;
    h->src = src;
    h->dst = MODULE_VOIP;
    h->len = static_cast<uint32_t>(len);
    if (len)
        memcpy(frame.data() + BROKER_HEADER_LEN, payload, len);
    config_object *obj = create_config_object(0);
    voip_ipc_dispatch(frame.data(), obj);
    free_config_object(obj);
    // A restart the frame asked for is the main loop's business, not the next frame's.
    stop_flag.store(0);
    // Without a SIP engine the task takes each message and frees what it carries.
    struct pollfd pfd = {sip_task().sock, POLLIN, 0};
    while (poll(&pfd, 1, 0) > 0 && itc_receive_message(&sip_task()) > 0) {
    }
}

// The program opens a database for every statement, and SQLite then reads the whole schema
// again: most of a frame's time. With a shared cache and one connection to each database held
// open for the run, every open finds the schema already read. The held connections never start
// a transaction, so the program's statements meet no lock of theirs.
inline void share_database_schemas(const std::string &dir)
{
    if (sqlite3_enable_shared_cache(1) != SQLITE_OK)
        abort();
    DIR *d = opendir(dir.c_str());
    if (!d)
        abort();
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() < 4 || name.compare(name.size() - 3, 3, ".db") != 0)
            continue;
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2((dir + "/" + name).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
            abort();
    }
    closedir(d);
}

// As after start-up: run root and databases laid out, the network up, the configuration
// answer of the default tree taken.
inline void start()
{
    fuzz::sqlite_heap_outside_sanitizer();
    phone_test::RunRoot &root = fuzz::run_root();
    root.make("/dev");
    phone_test::ChildProcess layout;
    if (!layout.start({"sh", phone_test::sourcePath("sim/db/layout.sh"), root.path()}, "") || layout.exitCode(30000) != 0)
        abort();
    share_database_schemas(root.path("/var/lib/databases"));
    // Every level, so each log line's arguments are formatted from the input.
    logSetOutput(1, "Console");
    logSetLevel(LOG_FLAG_DEBUG | LOG_FLAG_INFO | LOG_FLAG_WARNING | LOG_FLAG_ERROR);
    module_set_send_hook(record_send);
    if (itc_task_init(&sip_task()) != 0)
        abort();

    load_default_config();
    snprintf(voip_cfg.conn.iface, sizeof voip_cfg.conn.iface, "lo");
    voip_cfg.conn.status = 1;
    voip_cfg.conn.link = 0;
    std::ifstream in(phone_test::sourcePath("sim/config/default.conf"));
    std::string tree((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> answer = config_text_to_payload(eResponse, tree);
    if (answer.empty())
        abort();
    dispatch(MODULE_CONFIG, answer.data(), answer.size());
}

// A SIP request from the stack's parser: the head lines given, then Content-Type (when
// type is not empty), Content-Length and the body.
class Request {
public:
    Request(const std::string &head, const std::string &type, const std::string &body)
    {
        std::string text = head;
        if (!type.empty())
            text += "Content-Type: " + type + "\r\n";
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        m_msg = msg_make(sip_default_mclass(), 0, text.data(), static_cast<isize_t>(text.size()));
    }
    ~Request() { msg_destroy(m_msg); }
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;
    // Null when the stack's parser refused the message.
    sip_t const *sip() const { return m_msg ? sip_object(m_msg) : nullptr; }

private:
    msg_t *m_msg = nullptr;
};

}  // namespace voip_fuzz

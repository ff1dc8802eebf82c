// A phone of the voice tests on this machine: its device with the media engine on a sound
// device made of files, the network daemon, the SIP program and the test as its UI program;
// and the multi-window measure of a tone at whatever records what it hears.
#ifndef VOIP_VOICE_PHONE_H
#define VOIP_VOICE_PHONE_H

#include <sys/stat.h>

#include <cmath>
#include <ctime>

#include "sip_account_tree.h"
#include "testing/BusRecorder.h"
#include "testing/Ports.h"
#include "testing/SoundPhone.h"
#include "testing/Tone.h"

namespace glue {

const int kRate = 16000;
const double kMicA = 1000;
const double kMicB = 1600;
const double kMicC = 2400;
const double kHeard = 1000; // well above what leaks between frequencies through G.711
const double kSilent = 250;
const double kNever = 1e9;  // a level strongest() never reaches: it measures every window
enum key { KEY_HOLD = 3, KEY_TRANSFER = 4, KEY_ANSWER = 6, KEY_MAKE_CALL = 7, KEY_END_CALL = 8 };

inline std::vector<uint8_t> sine(double freq, int seconds)
{
    std::vector<uint8_t> out(2 * (size_t)kRate * seconds);
    for (size_t i = 0; i < out.size() / 2; ++i) {
        int16_t v = (int16_t)std::lround(6000 * std::sin(2 * M_PI * freq * (double)i / kRate));
        out[2 * i] = (uint8_t)(v & 0xff);
        out[2 * i + 1] = (uint8_t)((uint16_t)v >> 8);
    }
    return out;
}

inline double amplitude(const std::vector<int16_t> &x, double freq)
{
    return phone_test::toneAmplitude(x.data(), x.size(), freq, kRate);
}

// How strongly freq sounds in what listen(ms) records: the best of up to `windows` windows of
// ms, stopping once it reaches enough. A scheduling stall on a loaded machine spoils a window;
// a fault spoils them all. With enough unreachable it is the loudest of all windows, for
// checking that something stays silent.
template <typename Listen>
double strongest(Listen listen, double freq, int rate, double enough, int windows = 8, int ms = 500)
{
    double best = 0;
    for (int i = 0; i < windows && best < enough; ++i) {
        std::vector<int16_t> heard = listen(ms);
        best = std::max(best, phone_test::toneAmplitude(heard.data(), heard.size(), freq, rate));
    }
    return best;
}

// One phone: the device with its media engine, the network daemon, the SIP program and the
// test as its UI program.
struct voice_phone {
    phone_test::SoundPhone device{"voice-phone"};
    phone_test::BusRecorder ui{MODULE_PHONE};
    int port = phone_test::freeUdpTcpPort();

    // Registers number at registrar with password; mic: the microphone's tone. Everything
    // else is as the phone ships.
    std::string start(const std::string &number, const std::string &registrar, const std::string &password,
                      double mic)
    {
        std::string tree = register_tree(port, "udp", registrar, password);
        tree = tree_set(tree, "config.VoIP.Accounts.Account1.Common Number", number);
        tree = tree_set(tree, "config.VoIP.Accounts.Account1.SIP.Common AuthUsername", number);
        tree = tree_set(tree, "config.UserInterface.Audio.EchoCancellation Enable", "false");
        // Other tests' phones share the host: the whole range is reserved, as the program steps
        // four ports a call; a port left out may be another test's, and a stream cannot bind it.
        int rtp = phone_test::freeUdpPortPairs(6);
        if (rtp < 0)
            return "RTP ports";
        tree = tree_set(tree, "config.VoIP.Accounts.Account1.RTP.Common LocalPortMin", std::to_string(rtp));
        tree = tree_set(tree, "config.VoIP.Accounts.Account1.RTP.Common LocalPortMax", std::to_string(rtp + 10));
        std::string why = device.start(tree, sine(mic, 60));
        if (!why.empty())
            return why;
        // The password was encrypted under this process's device key.
        mkdir(device.path("/etc/cloak").c_str(), 0700);
        phone_test::writeFile(device.path("/etc/cloak/device.key"),
                              phone_test::readFile(core_test::root() + "/etc/cloak/device.key"));
        why = device.startNetworkDaemon();
        if (!why.empty())
            return why;
        static const std::vector<uint8_t> ui_groups = {0x80, 0x8A, 0x89, 0x85, 0x8B, 0x81, 0x96, 0x97, 0xFE};
        if (!ui.start(device.brokerSocket(MODULE_PHONE), ui_groups))
            return "UI stand-in";
        return device.startProgram("voip", {"voip/voip"}, true);
    }

    std::string query(const std::string &db, const std::string &statement)
    {
        std::string path = db == "history.db" ? device.path("/mnt/nand/phone_data/call_history/history.db")
                                              : device.path("/var/lib/databases/" + db);
        std::string out = device.path("/var/log/sqlite.out");
        phone_test::ChildProcess q;
        // The program writes these files too: wait for its locks as it waits for ours.
        q.start({"sqlite3", "-cmd", ".timeout 2000", path, statement}, out);
        q.exitCode(kCommandLimitMs);
        std::string v = phone_test::readFile(out);
        unlink(out.c_str());
        while (!v.empty() && v.back() == '\n')
            v.pop_back();
        return v;
    }

    bool registered()
    {
        return waitFor([&] {
            return query("monitoring.db", "SELECT registration FROM Accounts WHERE account_id = 1;") == "done";
        }, 15000, 100);
    }

    bool key(int ev, int32_t call_id)
    {
        return ui.send(MODULE_VOIP, payload(80).i32(ev).i32(call_id).i32(0).pad_to(530).bytes);
    }

    // The blind transfer key: call_id to number.
    bool transfer(int32_t call_id, const std::string &number)
    {
        return ui.send(MODULE_VOIP, payload(80).i32(KEY_TRANSFER).i32(call_id).i32(-1).text(number, 256).pad_to(530).bytes);
    }

    // The attended transfer key: call_id handed over to the party of call target.
    bool transfer_to_call(int32_t call_id, int32_t target)
    {
        return ui.send(MODULE_VOIP, payload(80).i32(KEY_TRANSFER).i32(call_id).i32(target).text("", 256).pad_to(530).bytes);
    }

    // Dials number as the UI program does: the Calls row first, then the key; the call id.
    int dial(const std::string &number)
    {
        int id = std::stoi("0" + query("monitoring.db", "INSERT INTO Calls (account, number, direction, status) "
                                                        "VALUES (1, '" + number + "', 'outgoing', 'trying'); "
                                                        "SELECT last_insert_rowid();"));
        return id > 0 && key(KEY_MAKE_CALL, id) ? id : 0;
    }

    // The call id of IPC cmd to the UI (the first from the from-th frame on), 0 when none came.
    uint32_t ui_call(uint8_t cmd, int timeout_ms = 15000, size_t from = 0)
    {
        std::vector<uint8_t> p;
        return ui.waitCommand(cmd, &p, timeout_ms, from) && p.size() >= 5 ? (uint32_t)i32_at(p, 1) : 0;
    }

    // What the speaker got during the next ms milliseconds.
    std::vector<int16_t> listen(int ms)
    {
        size_t from = device.speakerSamples();
        usleep(ms * 1000);
        std::vector<int16_t> all = device.speaker();
        return from < all.size() ? std::vector<int16_t>(all.begin() + (long)from, all.end()) : std::vector<int16_t>();
    }

    // How strongly freq sounds at the speaker (see strongest()).
    double hears(double freq, double enough)
    {
        return strongest([this](int ms) { return listen(ms); }, freq, kRate, enough);
    }

    // True when freq falls silent at the speaker within a few windows and stays silent for
    // two more: what was in the jitter buffer may still play at first.
    bool falls_silent(double freq)
    {
        for (int i = 0; i < 8; ++i)
            if (amplitude(listen(500), freq) < kSilent)
                return strongest([this](int ms) { return listen(ms); }, freq, kRate, kNever, 2) < kSilent;
        return false;
    }

    // The Calls rows as "number|direction|status" lines, by id.
    std::string calls() { return query("monitoring.db", "SELECT number, direction, status FROM Calls ORDER BY id;"); }

    std::string log() const
    {
        return device.output("voip") + phone_test::readFile(device.path("/var/log/voip.trace")) + device.log();
    }
};


// Waits for the clock to reach its next second: call times are kept to the second, and calls
// that a test orders by time must not share one.
inline void next_second()
{
    time_t now = time(nullptr);
    waitFor([&] { return time(nullptr) != now; }, 2000);
}

}  // namespace glue

#endif

// Stand-in for up to six expansion modules on the phone's RS-422 line: a pty pair whose
// slave the run root's /dev/ttyS11 points at, and the power device /dev/ext_con. Each module
// powers up in boot mode, answers the monitoring group (CMD 0) and the settings group
// (CMD 2, whose values it keeps), takes file transfers (CMD 3 pictures, CMD 1 firmware and
// boot loader) with scriptable losses, and speaks first in the event group (CMD 4): key
// events, repeated until answered, and log records. Received files are kept under
// <root>/tmp/sim-consoles/module<A>/. Tests drive it in-process; sim-consoles runs it for
// ./run.sh.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim_frame.h"

namespace consolesim {

// One key as the module shows it.
struct KeyView {
    std::string label;  // up to the field's first zero byte
    int image = -1;
    int led = -1;
};

struct ModuleState {
    bool plugged = false;
    std::string serial;
    std::string hardware = "KM40-B";
    std::string name = "Expansion module";
    std::string software = "2.1.7";
    std::string bootloader = "BL 1.4";
    bool firmwareFlag = false;
    int state = 0;  // 0 boot mode, 1 application
    int answerDelayMs = 0;
    int dropFrames = 0;
    int dropOnceRunning = 0;
    bool breakCrc = false;
    // Settings the phone sent (-1 until sent).
    std::map<int, KeyView> keys;
    int brightness = -1;
    int logLevel = -1;
    int screensaver = -1;
    Bytes screensaverBlock;
    int transparency = -1;
    // Each settings request once, in order (a repeated transmission is not listed again).
    std::vector<Tlv> settingsRequests;
    // What it saw: frames per (CMD, OP) and the last value of each.
    std::map<std::pair<int, int>, int> counts;
    std::map<std::pair<int, int>, Bytes> last;
    // File transfers: how the start is answered (status, or an empty value), the flash
    // result, the chunk indices in the order they arrived (since the last start), status
    // requests (a repeated transmission is not counted again), completed files (name -> size).
    int startStatus = 0;
    bool emptyStart = false;
    int flashResult = 0;
    std::vector<int> chunkOrder;
    // Image numbers of the picture transfers started, in order.
    std::vector<int> imageStarts;
    int statusRequests = 0;
    int retransmitRequests = 0;
    std::map<std::string, size_t> files;
    // Key events: the next toggle, events sent and answers the phone gave.
    uint8_t toggle = 0;
    uint8_t eventNum = 0;
    int keyEventsSent = 0;
    int keyFrames = 0;
    int keyAnswers = 0;
    Bytes lastKeyAnswer;
    uint32_t goodFromPhone = 0;
    uint32_t bytesFromPhone = 0;
    uint32_t framesToPhone = 0;
    uint32_t bytesToPhone = 0;
};

class Simulator {
public:
    static constexpr int kModules = 6;

    // Opens the pty, points runRoot's /dev/ttyS11 at its slave (replacing only a symlink),
    // writes /dev/ext_con ("OK" and a line break), plugs modules 1..count with serials
    // "KM4000000N" and starts the line thread. ok() tells whether all of that worked.
    Simulator(const std::string &runRoot, int count = 0);
    ~Simulator();
    bool ok() const { return m_ok; }
    std::string slaveName() const { return m_slaveName; }

    // Controls; the module address is 1..6.
    void plug(int address, const std::string &serial = "");
    void unplug(int address);
    void setSerial(int address, const std::string &serial);
    void setFirmwareFlag(int address, bool set);
    // What the module reports running; an empty boot-loader text answers an empty version.
    void setVersions(int address, const std::string &software, const std::string &bootloader);
    void answerLate(int address, int delayMs);
    void dropNext(int address, int frames);
    // Drops frames frames from the first one after the module has told the phone that its
    // application runs: what the phone sends on that news (its configuration) goes unanswered.
    void dropOnceRunning(int address, int frames);
    void breakNextCrc(int address);
    // How long OP 2 takes to start the application (1 s by default).
    void setStartDelay(int ms);
    // Writes the status text and signals the pid the phone registered (40 down, 41 up).
    // Returns false when no pid is registered.
    bool power(bool up);
    // Closes the pty's master side: the phone's end of the line hangs up.
    void hangUp();
    // Loss scripts of the file transfers: drop chunk i once; drop every chunk from i; answer
    // chunk i (its first arrival) by asking for everything from n again; stop answering.
    void dropChunkOnce(int address, int index);
    void dropChunksFrom(int address, int index);
    void retransmitAt(int address, int index, int from);
    void silence(int address, bool silent);
    void clearLosses(int address);
    // How the next starts are answered: status 0 accepts; empty answers with no value.
    void answerStart(int address, int status, bool empty = false);
    void setFlashResult(int address, int code);
    // The file a module kept ("image-<num>", "firmware", "bootloader"); empty when none.
    Bytes receivedFile(int address, const std::string &name) const;
    // An image file with version text in its version field (fw at 264; bl at 1728 for
    // revision 0, 1536 for revision 1), size bytes of a fixed pattern otherwise.
    static Bytes makeImage(bool firmware, int revision, const std::string &version, size_t size = 20000);
    // Writes raw bytes to the phone.
    void sendRaw(const Bytes &bytes);
    // A key event (release: OP 1, else OP 0) with a new toggle, or with the given one;
    // repeated with the same toggle every 200 ms, at most repeats times, until answered.
    void keyEvent(int address, int keyIndex, bool release, int toggle = -1, int repeats = 3);
    // A log record: id, time stamp (ms since the simulator started unless given), arguments.
    void logRecord(int address, uint8_t id, const Bytes &args, int64_t timeMs = -1);
    // Arguments of a log record from words: a number (decimal or 0x hex) packs as 4 bytes
    // little-endian, anything else (or "s:" and any text) as a string with its zero byte.
    static Bytes logArguments(const std::vector<std::string> &words);
    // One control line as the program's FIFO takes them ("unplug 2", "power down", ...).
    bool control(const std::string &line);

    ModuleState module(int address) const;
    // Good frames on the line for the address, whether a module is plugged there or not.
    int framesOnLine(int address) const;
    int count(int address, int cmd, int op) const;
    Bytes lastValue(int address, int cmd, int op) const;
    // Called after each change of what the modules saw or are (any thread).
    void onChange(std::function<void()> callback);
    // The modules as JSON.
    std::string json() const;

private:
    struct Pending {
        long long dueMs;
        Bytes bytes;
    };
    // The transfer in progress at one module (line thread).
    struct Transfer {
        int count = 0;
        Bytes params;
        std::vector<Bytes> chunks;
        std::vector<bool> received;
        int contiguous = -1;
        int askedFrom = -1;
        int lastStatusNum = -1;
        bool complete = false;
        std::set<int> dropOnce;
        int dropFrom = -1;
        int retransmitChunk = -1;
        int retransmitFrom = -1;
        bool silent = false;
    };
    // A key event waiting for its answer.
    struct KeyEvent {
        int address;
        uint8_t num;
        int sendsLeft;
        long long dueMs;
        Bytes frame;
    };

    void run();
    void handleFrame(int address, const Bytes &payload);
    void answer(int address, ModuleState &m, const Tlv &request, std::vector<Pending> &out);
    Bytes infoAnswer(const ModuleState &m) const;
    bool monitoring(ModuleState &m, int address, const Tlv &request, Tlv &reply);
    static void settings(ModuleState &m, const Tlv &request);
    bool transfer(int address, ModuleState &m, const Tlv &request, Tlv &reply);
    Bytes acknowledgement(Transfer &t, bool ask);
    std::string moduleDir(int address) const;
    void changed();
    ModuleState *at(int address);

    mutable std::mutex m_mutex;
    std::array<ModuleState, kModules> m_modules;
    std::vector<Pending> m_pending;
    std::vector<KeyEvent> m_keyEvents;
    std::array<Transfer, kModules> m_transfers;
    long long m_startMs = 0;
    std::array<int, 256> m_lineFrames{};
    // Application starts waiting for their delay: due time and address.
    std::vector<std::pair<long long, int>> m_starts;
    int m_startDelayMs = 1000;
    bool m_powered = true;
    int m_pid = 0;  // registered by the phone in /dev/ext_con
    std::function<void()> m_onChange;

    std::string m_root;
    std::string m_slaveName;
    int m_master = -1;
    int m_slave = -1;
    int m_wake[2] = {-1, -1};
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_hangUp{false};
    std::thread m_thread;
    FrameDecoder m_decoder;
};

}  // namespace consolesim

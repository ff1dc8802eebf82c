// Configuration manager: requests, responses, notices and subscriptions.
#include "configmanager/ConfigManager.h"

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <phone/config_object.h>

#include "configmanager/ConfigData.h"
#include "configmanager/ObserverRegistry.h"
#include "configmanager/RConfiguration.h"
#include "configmanager/RequestRepeater.h"
#include "configmanager/StartupGate.h"
#include "console/ExtConsoleManager.h"
#include "ipcmessagequeue/MQVocabulary.h"
#include "ipcmessagequeue/ObserverKeys.h"
#include "ipcmessagequeue/PackageBuffer.h"
#include "log/Log.h"
#include "log/QuillonLog.h"
#include "sockethandler/FrameStash.h"

namespace {

// Moves settings between the configuration daemon and the program. Packages from one queue are
// dispatched by type: answers and notices are walked entry by entry into the RConfiguration store,
// and a notice is then regrouped into one cmNotify per observer; cmSet becomes a save request, and
// cmAttach and cmDetach change subscriptions. waitForLog and run are two loops over the same
// receive and processMessage, and they share the queue, so one has to end before the other begins.
// Start-up requests are repeated by a RequestRepeater until the awaited settings arrive.
const char kLogSource[] = "configmanager/ConfigManager";
// Both the last console number that serveOne asks for and the one whose Display node marks the
// console settings as received.
const int kConsoles = 6;
std::atomic<int> g_repeatMs{3000};

// "config.Trace" stays in the list so that the joint request covers it, while inMainSection leaves
// it out of the match.
const char *const kSections[] = {"config.Version", "config.Network", "config.VoIP", "config.System",
                                 "config.UserInterface", "config.Trace", "config.Features"};

struct ConfigObjectDeleter {
    // release is called through the object itself, so it has to run before free_config_object ends
    // the object's life.
    void operator()(config_object *obj) const
    {
        obj->release(obj);
        free_config_object(obj);
    }
};
using ConfigObjectPtr = std::unique_ptr<config_object, ConfigObjectDeleter>;

// Builds the request in an object of its own and uses no member, so run can hand it to its
// repeater without capturing the manager. A null object ends the call with nothing sent.
void sendGet(const std::vector<std::string> &nodes)
{
    ConfigObjectPtr obj(create_config_object(0));
    if (!obj)
        return;
    obj->begin(obj.get(), 1, eGet);
    for (const std::string &node : nodes)
        obj->add(obj.get(), node.c_str(), nullptr, nullptr);
    obj->send(obj.get());
}

std::vector<std::string> sectionList()
{
    return std::vector<std::string>(std::begin(kSections), std::end(kSections));
}

// Whether node lies in one of the main subtrees other than "config.Trace", which is asked for
// on its own before them.
bool inMainSection(const std::string &node)
{
    for (const char *section : kSections) {
        const size_t n = strlen(section);
        // After the prefix the path must end or go on with a dot: "config.System.Time" counts,
        // "config.Systems" does not. A node shorter than the section already fails compare, so
        // node[n] stays within the text.
        if (strcmp(section, "config.Trace") != 0 && node.compare(0, n, section) == 0 &&
            (node.size() == n || node[n] == '.'))
            return true;
    }
    return false;
}

// The index of a list entry is the decimal number that ends its path; the base is the text
// before it. False when the path ends in no digit.
bool splitListEntry(const std::string &node, std::string *base, int *index)
{
    size_t start = node.size();
    while (start > 0 && node[start - 1] >= '0' && node[start - 1] <= '9')
        start--;
    // At most nine digits are accepted, which keeps the number within an int for atoi (999999999
    // at most). A path ending in "Network12" gives a base ending in "Network" and index 12.
    if (start == node.size() || node.size() - start > 9)
        return false;
    *base = node.substr(0, start);
    *index = atoi(node.c_str() + start);
    return true;
}

// The changes of one notice for one observer, in the notice's order.
struct ObserverChanges {
    ObserverToken observer;
    std::string text;
};

// Gathers the text per observer in the order in which observers are first met; the map holds
// positions, which stay valid while the vector grows. With "a,x;" for observer 7 and then "b,y;"
// for 3 and 7, the result is 7 with "a,x;b,y;" followed by 3 with "b,y;".
class NoticeCollector {
public:
    void add(const ObserverList &observers, const std::string &entry)
    {
        // An observer that stands in the list twice gets the entry twice, and so does one attached
        // to both the node and the parameter; nothing is merged here.
        for (ObserverToken o : observers) {
            auto it = m_index.find(o);
            if (it == m_index.end()) {
                // The size before push_back is the position that the new element is about to take.
                it = m_index.emplace(o, m_changes.size()).first;
                m_changes.push_back({o, std::string()});
            }
            m_changes[it->second].text += entry;
        }
    }
    const std::vector<ObserverChanges> &changes() const { return m_changes; }

private:
    std::map<ObserverToken, size_t> m_index;
    std::vector<ObserverChanges> m_changes;
};

}  // namespace

void ConfigManager::setRepeatPeriod(int ms)
{
    g_repeatMs = ms;
}

ConfigManager::ConfigManager() = default;

void ConfigManager::sendRequest(const std::string &node)
{
    sendGet({node});
}

void ConfigManager::requestNode(const std::string &node)
{
    sendRequest(node);
}

void ConfigManager::requestSections()
{
    sendGet(sectionList());
}

void ConfigManager::waitForLog()
{
    QuillonLog &log = QuillonLog::instance();
    if (!log.isReady()) {
        // Declared before the repeater, and so destroyed after it, because the callback reads it
        // by reference.
        std::atomic<bool> answered{false};
        RequestRepeater repeater(
            [&] {
                // The warning waits for an answer: until one has come, the log is not ready simply
                // because the daemon has not replied, and asking again is enough.
                if (answered)
                    ULOG_WARNING("Log settings not applied yet: \"config.Trace.Common\" needs Enable and Mode");
                sendRequest("config.Trace");
            },
            g_repeatMs);
        // Handling a package can apply the common trace settings through walkFrame, so readiness
        // is tested again after each one. Other packages that arrive meanwhile are handled as
        // well, not dropped.
        while (!log.isReady()) {
            const MQPackage *package = receive();
            if (!package)
                continue;
            if (package->type == MQType::configResponse)
                answered = true;
            processMessage(package);
        }
    }
    ULOG_INFO("Log is ready");
}

void ConfigManager::run()
{
    requestSections();
    // Held by pointer so that the repeating can be ended in the middle of the loop, as soon as the
    // main subtrees have been answered.
    std::unique_ptr<RequestRepeater> repeater(new RequestRepeater([] { sendGet(sectionList()); }, g_repeatMs));
    m_stop.begin();
    while (!m_stop.stopping()) {
        serveOne();
        // A late answer to a repeated "config.Trace" may come first: ask again until an
        // answer brings the main subtrees.
        if (repeater && m_sectionsAnswered)
            repeater.reset();
    }
    // Needed when stop() ends the loop before the main subtrees were answered; the repeating is
    // over before m_stop.end() is called.
    repeater.reset();
    m_stop.end();
}

void ConfigManager::stop()
{
    m_stop.stop();
}

const MQPackage *ConfigManager::receive()
{
    return m_queue.receive(mqConfigManager) ? m_queue.data() : nullptr;
}

void ConfigManager::serveOne()
{
    // A package can be received after the stop was asked for; the second test leaves it unhandled,
    // and run then sees the stop in its loop condition.
    const MQPackage *package = receive();
    if (!package || m_stop.stopping())
        return;
    processMessage(package);
    // The window is built once the gate opens and reads its settings then (a call ringing
    // already is looked up in the directory at once): a late answer to a repeated
    // "config.Trace" or a change notice coming first must not open it.
    if (!m_gateOpened && m_sectionsAnswered) {
        // m_sectionsAnswered stays true from now on, so this flag is what keeps the gate from
        // being opened again with each later package.
        m_gateOpened = true;
        openStartupGate();
    }
    // Each package handled here, whatever its type, releases one more request: Console1 after the
    // first, Console6 after the sixth, then none. This spreads the console requests out instead of
    // sending them together. Packages served by waitForLog do not count, as they go straight to
    // processMessage.
    if (m_nextConsole <= kConsoles) {
        requestNode("config.Console.Console" + std::to_string(m_nextConsole));
        m_nextConsole++;
    }
}

void ConfigManager::processMessage(const MQPackage *package)
{
    const uint8_t *payload = package->payload;
    uint32_t length = package->length;
    // Lives at function level because payload may point into it until the switch is done; in an
    // inner block the pointer would dangle.
    std::optional<std::vector<uint8_t>> stashed;
    uint64_t token;
    // A large frame does not travel in the queue: the package then holds only a reference, and the
    // bytes come from FrameStash. If they cannot be had, the package is dropped, as there is
    // nothing to parse.
    if ((package->type == MQType::configResponse || package->type == MQType::configNotify) &&
        FrameStash::readReference(package, &token)) {
        stashed = FrameStash::instance().take(token);
        if (!stashed) {
            ULOG_WARNING("Large configuration frame %llu is gone", static_cast<unsigned long long>(token));
            return;
        }
        payload = stashed->data();
        length = static_cast<uint32_t>(stashed->size());
    }

    switch (package->type) {
    case MQType::configResponse:
        processResponse(payload, length);
        // Console6 is the last subtree that serveOne asks for, so its Display node in the store is
        // taken as the end of the console settings. The flag keeps later answers from setting the
        // mark again.
        if (!m_consoleConfigReceived &&
            RConfiguration::instance().hasNode("config.Console.Console" + std::to_string(kConsoles) + ".Display")) {
            m_consoleConfigReceived = true;
            // Only the mark: the manager itself is made on the main thread.
            ExtConsole::ExtConsoleManager::setConfigReceived();
        }
        break;
    case MQType::configOk:
        ULOG_DEBUG("Params applied");
        break;
    case MQType::configError:
        ULOG_WARNING("Params are not applied");
        break;
    case MQType::configNotify:
        processNotify(payload, length);
        break;
    // The three cm types read the package itself, since a stashed frame is looked up only for
    // answers and notices.
    case MQType::cmSet:
        sendNewData(package);
        break;
    case MQType::cmAttach:
        attach(package);
        break;
    case MQType::cmDetach:
        detach(package);
        break;
    default:
        break;
    }
}

void ConfigManager::walkFrame(const uint8_t *payload, uint32_t length, const Step &step)
{
    ConfigObjectPtr obj(create_config_object(0));
    if (!obj)
        return;
    obj->release(obj.get());
    // A frame that fails to load is given up before the first step, so it changes neither the
    // store nor the log settings.
    if (obj->load(obj.get(), payload, length) != 0) {
        ULOG_ERROR("Malformed configuration frame (%u bytes)", length);
        return;
    }
    obj->postLoad(obj.get());
    const int nodes = obj->nodeCount(obj.get());
    for (int i = 0; i < nodes; i++) {
        std::string node = obj->nodeAt(obj.get(), i);
        const int params = obj->paramCount(obj.get(), i);
        // A node without parameters is still reported, with both pointers null; processNotify
        // reads this as the removal of a list entry.
        if (params == 0)
            step(node, nullptr, nullptr);
        for (int k = 0; k < params; k++) {
            const char *param = nullptr;
            const char *value = nullptr;
            if (obj->paramAt(obj.get(), i, k, &param, &value) == 0)
                step(node, param, value);
        }
    }
    // Applied after the last step, when both callers have put the frame's values into the store.
    // The node may be named with or without the leading "config.".
    if (obj->hasNode(obj.get(), "config.Trace.Quillon") || obj->hasNode(obj.get(), "Trace.Quillon"))
        QuillonLog::instance().applyLevels();
    if (obj->hasNode(obj.get(), "config.Trace.Common") || obj->hasNode(obj.get(), "Trace.Common"))
        QuillonLog::instance().applyCommon();
}

void ConfigManager::processResponse(const uint8_t *payload, uint32_t length)
{
    RConfiguration &store = RConfiguration::instance();
    bool sections = false;
    walkFrame(payload, length, [&](const std::string &node, const char *param, const char *value) {
        if (param && value)
            store.setValue(node, param, value);
        // An entry without a value is not stored but still counts as an answer, so an empty main
        // subtree also ends the repeating. An answer with nothing but "config.Trace.Common" leaves
        // the flag false.
        sections = sections || inMainSection(node);
    });
    // Only an answer counts: a notice carries just the nodes that changed.
    if (sections)
        m_sectionsAnswered = true;
}

void ConfigManager::processNotify(const uint8_t *payload, uint32_t length)
{
    RConfiguration &store = RConfiguration::instance();
    NoticeCollector notices;
    walkFrame(payload, length, [&](const std::string &node, const char *param, const char *value) {
        const std::string name = param ? param : "";
        const std::string entry = node + "," + name + ";";
        // Storing comes before the lookups below: setValue also attaches the subscriptions that
        // were waiting for this node or parameter, so they are told of the very change that
        // created it.
        if (param && value)
            store.setValue(node, param, value);
        ObserverList observers;
        if (store.getObservers(node, observers))
            notices.add(observers, entry);
        if (store.getObservers(node, name, observers))
            notices.add(observers, entry);
        if (!RConfiguration::isListNode(node))
            return;
        std::string base;
        int index = 0;
        if (!splitListEntry(node, &base, &index))
            return;
        // Observers of a whole list are attached to the path without its number. A change of SSID
        // in entry 3 reaches them as a path ending in "Network3,SSID;", a removal as one ending in
        // "Network3,;".
        if (store.getObservers(base, observers))
            notices.add(observers, param && value ? entry : node + ",;");
        if (param && value)
            return;
        // Removal comes last because it drops or renumbers the node whose observers were just
        // looked up. Dynamic lists close the gap, the other lists keep it.
        if (RConfiguration::isDynamicNode(node))
            store.removeDynamicNode(base, index);
        else
            store.removeNode(node);
    });
    // Sent only after the whole frame is in the store, so an observer that reads back its settings
    // finds all changes of the notice. An observer without changes gets no package.
    for (const ObserverChanges &c : notices.changes()) {
        std::vector<uint8_t> keys = writeObserverKeys(c.observer, ';', c.text);
        std::vector<uint8_t> package = makePackage(mqMenuManager, MQModule::configManager, MQModule::menuManager,
                                                   MQType::cmNotify, keys.data(), keys.size());
        m_queue.send(asPackage(package), package.size());
    }
}

void ConfigManager::attach(const MQPackage *package)
{
    ObserverToken observer = readObserverToken(package->payload, package->length);
    // One token serves all keys of the package. A key with an empty parameter subscribes to the
    // whole node.
    for (const auto &key : parseObserverKeys(package->payload, package->length))
        RConfiguration::instance().attachObserver(std::get<0>(key), std::get<1>(key), observer);
}

void ConfigManager::detach(const MQPackage *package)
{
    ObserverToken observer = readObserverToken(package->payload, package->length);
    for (const auto &key : parseObserverKeys(package->payload, package->length))
        RConfiguration::instance().detachObserver(std::get<0>(key), std::get<1>(key), observer);
}

void ConfigManager::sendNewData(const MQPackage *package)
{
    ConfigData data(package->payload, package->length);
    data.dump();
    const std::vector<ConfigItem> items = data.getItems();
    // Without items there is nothing to save, so no request goes out.
    if (items.empty()) {
        ULOG_WARNING("%s(): data is empty", "sendNewData");
        return;
    }
    ConfigObjectPtr obj(create_config_object(0));
    if (!obj)
        return;
    // All items travel in one request. The store is left as it is: in this class new values enter
    // it through processResponse and processNotify.
    obj->begin(obj.get(), 1, eSetAndSave);
    for (const ConfigItem &item : items)
        obj->add(obj.get(), item.node.c_str(), item.param.c_str(), item.value.c_str());
    obj->send(obj.get());
}

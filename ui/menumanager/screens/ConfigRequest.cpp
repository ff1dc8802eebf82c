// Direct configuration requests.
#include "menumanager/screens/ConfigRequest.h"

#include <phone/config_object.h>

#include "log/Log.h"

namespace {
// Builds and sends requests to the configuration daemon, one client object per request. The public
// functions only shape the entry list; one helper creates the object, fills it, sends it and frees
// it, so cleanup and the failure log sit in one place.
const char kLogSource[] = "menumanager/screens/ConfigRequest";
const uint8_t kConfigDaemon = 1;
bool failForTest = false;

// The entries never reach the log: saved networks carry encrypted passwords.
bool sendRequest(int type, const std::vector<ConfigRequest::Entry> &entries, bool withValues)
{
    config_object *obj = create_config_object(0);
    if (!obj) {
        ULOG_ERROR("%s(): no configuration client", "sendRequest");
        return false;
    }
    // The first failing step turns ok false and the later ones are skipped, but control still
    // reaches release and free below.
    bool ok = obj->begin(obj, kConfigDaemon, type) == 0;
    for (const auto &e : entries)
        ok = ok && obj->add(obj, e.node.c_str(), withValues ? e.param.c_str() : nullptr,
                            withValues ? e.value.c_str() : nullptr) == 0;
    ok = ok && !failForTest && obj->send(obj) == 0;
    obj->release(obj);
    free_config_object(obj);
    if (!ok)
        ULOG_ERROR("%s(): request %d for %s not sent", "sendRequest", type,
                   entries.empty() ? "" : entries.front().node.c_str());
    return ok;
}
}  // namespace

bool ConfigRequest::setAndSave(const std::vector<Entry> &entries)
{
    return sendRequest(eSetAndSave, entries, true);
}

void ConfigRequest::setFailForTest(bool fail)
{
    failForTest = fail;
}

bool ConfigRequest::deleteNode(const std::string &node)
{
    // Only the node name goes into a delete; parameter and value are passed as null, not as empty
    // strings.
    return sendRequest(eDelete, {{node, std::string(), std::string()}}, false);
}

bool ConfigRequest::deleteNodes(const std::vector<std::string> &nodes)
{
    // Deletes sent before a failure are not taken back.
    for (const std::string &node : nodes)
        if (!deleteNode(node))
            return false;
    return true;
}

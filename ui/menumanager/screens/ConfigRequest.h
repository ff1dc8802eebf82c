// Single requests of the configuration-object client to the configuration daemon, for the
// screens that write their lists directly (saved Wi-Fi networks and Bluetooth devices)
// rather than through a configuration event. Sent without waiting for the answer; the
// outcome comes back as configuration notices. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace ConfigRequest {

struct Entry {
    std::string node;
    std::string param;
    std::string value;
};

// One eSetAndSave with the entries in order; false when it could not be sent.
bool setAndSave(const std::vector<Entry> &entries);
// One eDelete of the node (and everything below it); false when it could not be sent.
bool deleteNode(const std::string &node);
// One eDelete per node in order, stopping at the first that could not be sent (false).
bool deleteNodes(const std::vector<std::string> &nodes);

// While set, no request is sent and each reports false as a lost bus would.
void setFailForTest(bool fail);

}  // namespace ConfigRequest

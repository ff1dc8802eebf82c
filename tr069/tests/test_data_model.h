// A DataModel table over a map of values, for tests of the engine without the real model.
#ifndef TR069_TESTS_TEST_DATA_MODEL_H
#define TR069_TESTS_TEST_DATA_MODEL_H

#include <map>
#include <string>

#include "cwmp/cwmp.h"
#include "model/datamodel.h"

namespace tr069_test {

struct TestDataModel {
    DataModel table{};
    // Full parameter names and values; a name missing here cannot be read.
    std::map<std::string, std::string> values;
    // Tables ("InternetGatewayDevice.LANDevice.") and their instance counts (numbered 1..N).
    std::map<std::string, int> tables;
    int gets = 0;

    TestDataModel();
    TestDataModel(const TestDataModel &) = delete;
    TestDataModel &operator=(const TestDataModel &) = delete;
};

}  // namespace tr069_test

#endif

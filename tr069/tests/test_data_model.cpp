// The test DataModel: values from a map, tables with instances 1..N.
#include "test_data_model.h"

#include <stddef.h>
#include <string.h>

#include "cwmp/cwmp.h"

namespace tr069_test {

// The model's callbacks are handed only the DataModel, so the owner comes back through spare,
// which the constructor sets. A copied table would still point at the first owner, hence the
// deleted copies in the header.
static TestDataModel *self(DataModel *dm)
{
    return static_cast<TestDataModel *>(dm->spare);
}

// A name missing from values still returns 0, with an empty string in *value: the failure shows
// only as fault 9005 in the context. Failed reads count in gets too.
static int get_value(DataModel *dm, const char *path, unsigned, char **value)
{
    TestDataModel *t = self(dm);
    t->gets++;
    auto it = t->values.find(path);
    if (it == t->values.end()) {
        cwmp_set_fault(dm->context, 9005, "Invalid parametr", 0);
        *value = cwmp_temp_strdup(dm->context, "");
        return 0;
    }
    *value = cwmp_temp_strdup(dm->context, it->second.c_str());
    return 0;
}

// The table path of an instance path: "A.B.3." -> "A.B.", 3.
static bool split_instance(const std::string &path, std::string *table, int *n)
{
    if (path.size() < 2 || path.back() != '.')
        return false;
    // The search starts before the closing dot: in "A.B.3." it finds index 3, leaving "3" as the
    // number and "A.B." as the table.
    size_t dot = path.rfind('.', path.size() - 2);
    if (dot == std::string::npos)
        return false;
    std::string num = path.substr(dot + 1, path.size() - dot - 2);
    if (num.empty() || num.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *table = path.substr(0, dot + 1);
    *n = atoi(num.c_str());
    return true;
}

static int exists(DataModel *dm, const char *path, unsigned)
{
    std::string table;
    int n;
    // A path without an instance number counts as existing, whatever tables holds.
    if (!split_instance(path, &table, &n))
        return 1;
    auto it = self(dm)->tables.find(table);
    return it != self(dm)->tables.end() && n >= 1 && n <= it->second;
}

static int count(DataModel *dm, const char *path, unsigned)
{
    auto it = self(dm)->tables.find(path);
    return it == self(dm)->tables.end() ? 0 : it->second;
}

TestDataModel::TestDataModel()
{
    table.spare = this;
    table.getParameterValue = get_value;
    table.objectExists = exists;
    table.countObjects = count;
    // Instances run 1..N without gaps, so the count is also the last number.
    table.lastObjectId = count;
}

}  // namespace tr069_test

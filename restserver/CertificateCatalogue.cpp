// Certificate catalogue look-ups, with bound values.
#include "CertificateCatalogue.h"

#include <cstdio>

#include <phone/run_root.h>

#include "service/BaseDatabase.h"

namespace Verano {

namespace {
const char kCatalogue[] = "/etc/certificates/certs.db";

struct Lookup {
    size_t limit;
    std::string value;
    bool found = false;
};

int onRow(void *argument, int columns, char **values, char **)
{
    auto *lookup = static_cast<Lookup *>(argument);
    // Keeps the first non-null value, cut to the limit, and ignores later rows.
    if (!lookup->found && columns > 0 && values[0]) {
        lookup->value = std::string(values[0]).substr(0, lookup->limit);
        lookup->found = true;
    }
    return 0;
}

// column comes from the fixed list only; the value is bound.
std::string find(const std::string &column, const char *key, const std::string &value)
{
    // A column name cannot be bound as a parameter and is joined into the query text, so anything
    // outside this list is turned away first. key is joined in as well and must stay a literal
    // from the two callers.
    if (column != "id" && column != "name" && column != "path" && column != "usage")
        return {};
    Lookup lookup{column == "path" ? 4095u : 255u, {}};
    const std::string query =
        "SELECT " + column + " FROM Trusted WHERE " + key + " = ?1 AND " + column + " IS NOT NULL LIMIT 1;";
    // A failed query is printed but still returns the value, normally empty, so callers cannot
    // tell it from a missing row.
    if (BaseDatabase::exec(phone_path(kCatalogue), query, {value}, onRow, &lookup) != 0) {
        std::printf("Error execute request: %s\n", query.c_str());
        std::fflush(stdout);
    }
    return lookup.value;
}
}  // namespace

std::string findCertificateByName(const std::string &column, const std::string &name)
{
    return find(column, "name", name);
}

std::string findCertificateById(const std::string &column, int id)
{
    return find(column, "id", std::to_string(id));
}

}  // namespace Verano

// Reading the device facts from monitoring.db.
#include "FactoryParams.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include <phone/run_root.h>
#include <phone/sundry.h>

#include "service/BaseDatabase.h"
#include "service/ServiceLog.h"

namespace Pellam {

namespace {
const char kLogSource[] = "Database";
const char kMonitoringDb[] = "/var/lib/databases/monitoring.db";

// A text shorter than the prefix compares as unequal, so short column names need no length check.
bool startsWith(const std::string &text, const char *prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// One row: every column is taken first, then the active bank's version, so the order of
// the columns does not matter.
int onInformationRow(void *argument, int columns, char **values, char **names)
{
    // The argument is the address of the facts object in readFactoryParams, so each row writes
    // straight into the result and a later row overwrites an earlier one.
    auto *facts = static_cast<FactoryParams *>(argument);
    std::map<std::string, const char *> row;
    for (int c = 0; c < columns; ++c)
        row[names[c]] = values[c];
    const char *bank1 = nullptr;
    const char *bank2 = nullptr;
    // The map walks the columns in name order, so when several names share a prefix, the last one
    // in that order wins.
    for (const auto &[name, value] : row) {
        // This test comes before the null check because a NULL here has a meaning: it becomes -1,
        // which matches neither bank.
        if (name == "ActiveImage") {
            facts->activeImage = value ? std::atoi(value) : -1;
            continue;
        }
        // A NULL column leaves its field as it was, since a std::string must not be built from a
        // null pointer.
        if (!value)
            continue;
        if (startsWith(name, "BoardType")) {
            char product[64] = "";
            std::string raw = std::string(value).substr(0, 31);
            convertBoardType(raw.c_str(), product, sizeof(product));
            facts->boardType = product;
        } else if (startsWith(name, "FactoryBaseMac")) {
            facts->mac = value;
        } else if (startsWith(name, "FactorySerialNumber")) {
            facts->serialNumber = value;
        } else if (startsWith(name, "HWRevision")) {
            facts->hwRevision = value;
        } else if (startsWith(name, "HWPlatform")) {
            facts->hwPlatform = value;
        } else if (startsWith(name, "FirmwareVersionBank1")) {
            bank1 = value;
        } else if (startsWith(name, "FirmwareVersionBank2")) {
            bank2 = value;
        }
    }
    // The choice waits until the loop has ended, when the bank number and both versions are known.
    // With ActiveImage 2 the text of bank 2 is taken; with any other number than 1 or 2,
    // firmwareVersion stays as it was.
    if (facts->activeImage == 1 && bank1)
        facts->firmwareVersion = bank1;
    else if (facts->activeImage == 2 && bank2)
        facts->firmwareVersion = bank2;
    return 0;
}
}  // namespace

FactoryParams readFactoryParams()
{
    FactoryParams facts;
    if (BaseDatabase::exec(phone_path(kMonitoringDb), "SELECT * from Information;", {}, onInformationRow, &facts) !=
        0) {
        SLOG_ERROR("%s: SQL exec", "getInformationTable");
        // A fresh object is returned so that facts from rows read before the failure are dropped.
        return FactoryParams();
    }
    // A query that yields no row also counts as valid; activeImage is then -1 and the strings are
    // empty.
    facts.valid = true;
    // "2.1.0 build7" becomes "2.1.0". Without a space find returns npos and the whole text is
    // kept.
    facts.firmwareVersion = facts.firmwareVersion.substr(0, facts.firmwareVersion.find(' '));
    return facts;
}

}  // namespace Pellam

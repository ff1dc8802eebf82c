// Monitoring: network and device status (PHY, Accounts, DHCPOptions, LAN, WiFiNetworks,
// BLUETOOTH) and the expansion modules' rows in Consoles.
#include <QSqlError>
#include <QVariant>

#include "database/DBQuery.h"
#include "database/Monitoring.h"
#include "database/MonitoringLog.h"

// Reads network and device status and updates the Consoles rows, using three connections:
// m_monitoring, m_bluetooth and m_console. Each method that runs a statement locks the mutex for
// its connection and holds it until the rows are copied out. Failures are logged and returned as a
// value (-1, 1, false or empty results) instead of being thrown. Single-value reads leave their
// output arguments alone on failure, except getLanAddress, which clears them first because
// isLanConfigured relies on that.
int Monitoring::getPhyState(const QString &iface, int &link, int &speed, QString &duplex)
{
    std::lock_guard<std::mutex> lock(getDatabaseMutex(m_monitoring.get()));
    DBQuery query(m_monitoring.get());
    query.prepare("SELECT * FROM PHY WHERE iface = :iface;");
    query.bindValue(":iface", iface);
    if (!query.exec()) {
        MLOG(LOG_FLAG_ERROR, "SQLite: %s", qPrintable(query.lastError().text()));
        return -1;
    }
    if (!query.next()) {
        MLOG(LOG_FLAG_WARNING, "SQLite: Value is -1!!!");
        // A missing row and a failed statement look the same to the caller: -1, with link, speed
        // and duplex unchanged.
        return -1;
    }
    link = query.value("link").toInt();
    speed = query.value("speed").toInt();
    duplex = query.value("duplex").toString();
    return 0;
}

int Monitoring::hasRegistrationError()
{
    // Without a link every account counts as failing; the file is not read.
    if (!m_network.linkUp)
        return 1;
    std::lock_guard<std::mutex> lock(getDatabaseMutex(m_monitoring.get()));
    DBQuery query(m_monitoring.get());
    query.prepare("SELECT COUNT(*) from Accounts where registration = 'failed'");
    if (!query.exec()) {
        MLOG(LOG_FLAG_ERROR, "SQLite: %s", qPrintable(query.lastError().text()));
        // A failed read is reported as an error, like a missing link, and not as 0.
        return 1;
    }
    // COUNT(*) without GROUP BY gives one row even when nothing matches, so "no failed account"
    // arrives as a row holding 0.
    if (!query.next()) {
        MLOG(LOG_FLAG_WARNING, "SQLite: Value is 1!!!");
        return 1;
    }
    const int count = query.value(0).toInt();
    if (count == 1)
        MLOG(LOG_FLAG_WARNING, "SQLite: Value is 1!!!");
    // This is a count and not a flag: three failed accounts give 3, so callers should test for
    // nonzero.
    return count;
}

bool Monitoring::getDHCPOption(int option, QString &value)
{
    std::lock_guard<std::mutex> lock(getDatabaseMutex(m_monitoring.get()));
    DBQuery query(m_monitoring.get());
    query.prepare("SELECT value from DHCPOptions WHERE optId = :optId;");
    query.bindValue(":optId", option);
    if (!query.exec()) {
        MLOG(LOG_FLAG_ERROR, "Error: %s", qPrintable(query.lastError().text()));
        return false;
    }
    // False means that the option has no row; a row with an empty value gives true and an empty
    // string.
    if (!query.next()) {
        MLOG(LOG_FLAG_WARNING, "SQLite: Value not set!!!");
        return false;
    }
    value = query.value(0).toString();
    return true;
}

void Monitoring::getLanAddress(QString &address, QString &netmask)
{
    // Clearing first means that a failed read or an empty table cannot leave an old address
    // behind.
    address.clear();
    netmask.clear();
    std::lock_guard<std::mutex> lock(getDatabaseMutex(m_monitoring.get()));
    DBQuery query(m_monitoring.get());
    query.prepare("SELECT IPAddress, Netmask FROM LAN;");
    if (!query.exec()) {
        MLOG(LOG_FLAG_ERROR, "Can't get voip-app iface IP - address. Error: %s", qPrintable(query.lastError().text()));
        return;
    }
    // The statement has no WHERE or ORDER BY; the first row returned is the one used.
    if (query.next()) {
        address = query.value(0).toString();
        netmask = query.value(1).toString();
    }
}

bool Monitoring::isLanConfigured()
{
    QString address, netmask;
    // No lock is taken here, because getLanAddress locks the same non-recursive mutex and would
    // deadlock. A failed read counts as not configured, since both strings stay empty.
    getLanAddress(address, netmask);
    return !address.isEmpty() && !netmask.isEmpty();
}

QList<WiFiNetworkRecord> Monitoring::getWiFiNetworks(unsigned offset, unsigned count)
{
    QList<WiFiNetworkRecord> networks;
    std::lock_guard<std::mutex> lock(getDatabaseMutex(m_monitoring.get()));
    DBQuery query(m_monitoring.get());
    // Strongest signal first; offset 20 with count 10 gives the 21st to 30th rows. Each page is a
    // statement of its own, so networks can move between pages when levels change, and equal
    // levels have no fixed order.
    query.prepare("SELECT id,SSID,SignalLevel,SecurityMode,CipherType FROM WiFiNetworks ORDER BY SignalLevel DESC "
                  "LIMIT :count OFFSET :offset;");
    query.bindValue(":count", count);
    query.bindValue(":offset", offset);
    if (!query.exec()) {
        MLOG(LOG_FLAG_ERROR, "Can't get records from WiFiNetworks. Error: %s", qPrintable(query.lastError().text()));
        // The caller sees an empty list here as well as for an offset past the last row.
        return networks;
    }
    // Values are read by position, so the SELECT list and the field order of WiFiNetworkRecord
    // must change together.
    while (query.next())
        networks.append({query.value(0).toInt(), query.value(1).toString(), query.value(2).toInt(),
                         query.value(3).toString(), query.value(4).toString()});
    return networks;
}

QList<BluetoothDeviceRecord> Monitoring::getBluetoothDevices(unsigned offset, unsigned count)
{
    QList<BluetoothDeviceRecord> devices;
    std::lock_guard<std::mutex> lock(getDatabaseMutex(m_bluetooth.get()));
    DBQuery query(m_bluetooth.get());
    // Rows with Class 0 are dropped before LIMIT and OFFSET apply, so offsets count only the
    // devices that can be returned. The highest id comes first.
    query.prepare("SELECT id,Name,Address,Alias,RSSI,Class,Connected FROM BLUETOOTH WHERE Class != 0 ORDER BY id DESC "
                  "LIMIT :count OFFSET :offset;");
    query.bindValue(":count", count);
    query.bindValue(":offset", offset);
    if (!query.exec()) {
        MLOG(LOG_FLAG_ERROR, "Can't get records from BLUETOOTH. Error: %s", qPrintable(query.lastError().text()));
        return devices;
    }
    // Positions follow the SELECT list and the fields of BluetoothDeviceRecord. Connected is
    // stored as text: only the exact "true" counts, so "1" or "TRUE" reads as not connected.
    while (query.next())
        devices.append({query.value(0).toInt(), query.value(1).toString(), query.value(2).toString(),
                        query.value(3).toString(), query.value(4).toInt(), query.value(5).toInt(),
                        query.value(6).toString() == QLatin1String("true")});
    return devices;
}

bool Monitoring::updateConsole(int id, const QString &serial, const QString &hwVersion, const QString &displayName,
                               const QString &swVersion, const QString &state)
{
    std::lock_guard<std::mutex> lock(getDatabaseMutex(m_console.get()));
    DBQuery query(m_console.get());
    // Overwrites these five columns together, so callers must pass the current value of each;
    // bootloader_ver has its own setter. Nothing is inserted, so the row for id must already
    // exist.
    query.prepare("UPDATE Consoles SET serial_nmb=:serial,hardware_ver=:hwVersion,display_name=:displayName,"
                  "software_ver=:swVersion,state=:state WHERE id=:id;");
    query.bindValue(":serial", serial);
    query.bindValue(":hwVersion", hwVersion);
    query.bindValue(":displayName", displayName);
    query.bindValue(":swVersion", swVersion);
    query.bindValue(":state", state);
    query.bindValue(":id", id);
    // An update that changes no row is a failure too: the module's row is missing.
    if (!query.exec() || query.numRowsAffected() < 1) {
        // When the statement succeeded but matched no row, lastError is not valid, so the text
        // names the id instead.
        MLOG_EXT(LOG_FLAG_ERROR, "Can't add new console. Error: %s",
                 qPrintable(query.lastError().isValid() ? query.lastError().text() : QString("no row %1").arg(id)));
        return false;
    }
    return true;
}

bool Monitoring::setConsoleBootloaderVersion(int id, const QString &version)
{
    std::lock_guard<std::mutex> lock(getDatabaseMutex(m_console.get()));
    DBQuery query(m_console.get());
    query.prepare("UPDATE Consoles SET bootloader_ver=:blVersion WHERE id=:id;");
    query.bindValue(":blVersion", version);
    query.bindValue(":id", id);
    // numRowsAffected is asked only after a successful exec. SQLite counts matched rows, so
    // writing the same version again still returns true.
    if (!query.exec() || query.numRowsAffected() < 1) {
        MLOG_EXT(LOG_FLAG_ERROR, "Can't add console %d bootloader version. Error: %s", id,
                 qPrintable(query.lastError().isValid() ? query.lastError().text() : QString("no row")));
        return false;
    }
    return true;
}

// The program's access to the shared status databases: which file holds which table, one
// mutex per file, and one operation per question. Reads fail soft (logged, an empty or -1
// result); the call-row writes the call flow depends on and the BLF reads throw
// Monitoring::Exeception. No operation calls another while it holds a mutex.
#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <mutex>

#include "calls/CallEntity.h"
#include "database/BaseDatabase.h"
#include "database/KeptConnection.h"
#include "database/MonitoringRecords.h"

class Monitoring {
public:
    class Exeception {
    public:
        explicit Exeception(const QString &name) : m_name(name) {}
        QString message() const { return "Param not found: " + m_name; }

    private:
        QString m_name;
    };

    // Made before the program's threads start (the first call is guarded as well).
    static Monitoring &instance();

    // The database of a table of the map; null after "Database not found. Table: %s".
    BaseDatabase *getDatabase(const QString &table);
    static std::mutex &getDatabaseMutex(const BaseDatabase *database);
    NetworkState &getNetworkState() { return m_network; }

    // Generic reads. Tables only from the map, names only plain identifiers, values bound.
    // filter: "" or comparisons joined by AND ("account_id = 1").
    QString getValue(const QString &table, const QString &column, const QString &filter);
    QString getValueById(const QString &table, int id, const QString &column);
    // A column of monitoring.db's tables, without condition.
    QString getColumn(const QString &table, const QString &column);

    // Every Calls row in the database's order. ok (when given) is false after a failed read,
    // which is not an empty table.
    QList<CallEntity> getCalls(bool *ok = nullptr);
    // Inserts the row of an outgoing call ('outgoing', 'trying'); its row id is the call id.
    // The row is in conference when the number is the account's enabled remote-conference
    // number. Throws with "number" for an empty number or a failed insert.
    int addOutgoingCall(const QString &number, int account, const QString &confServerAddr, int confServerPort,
                        const QString &contactName);
    void setCallContactName(int callId, const QString &name);
    // Where addOutgoingCall learns an account's enabled remote-conference number (the call
    // control, which this library does not link, sets it); without one no call is in one.
    using ConferenceNumberLookup = QString (*)(int account);
    static void setConferenceNumberLookup(ConferenceNumberLookup lookup);
    // Throws with "hiddenCallType" when the update fails.
    void setCallHiddenType(int callId, int hiddenType);

    // System table: microphone mute and audio mode. The getters give 0 without a row and
    // -1 after a failed read.
    void setMute(int mute);
    int getMute();
    void setAudioMode(int mode);
    int getAudioMode();

    // BLF rows (monitoring_blf.db); a failed statement throws.
    QString getBLFValue(int callId, const QString &column);
    QString getBLFValueByNumber(const QString &column, const QString &number, int account);
    void readBLFs(std::vector<BLFSubscription> &out);
    bool readBLF(int callId, BLFSubscription &out);
    bool readBLFDialog(int dialogId, BLFDialog &out);
    QList<BLFDialog> getBLFDialogs(int subscriptionId);

    // Network and devices.
    int getPhyState(const QString &iface, int &link, int &speed, QString &duplex);
    int hasRegistrationError();
    bool getDHCPOption(int option, QString &value);
    void getLanAddress(QString &address, QString &netmask);
    bool isLanConfigured();
    QList<WiFiNetworkRecord> getWiFiNetworks(unsigned offset, unsigned count);
    QList<BluetoothDeviceRecord> getBluetoothDevices(unsigned offset, unsigned count);
    // False (with the error line) when the update fails or changes no row.
    bool updateConsole(int id, const QString &serial, const QString &hwVersion, const QString &displayName,
                       const QString &swVersion, const QString &state);
    bool setConsoleBootloaderVersion(int id, const QString &version);

private:
    Monitoring();

    std::unique_ptr<BaseDatabase> m_monitoring;
    // The System table's writes, made at nearly every screen change.
    std::unique_ptr<KeptConnection> m_systemWrites;
    std::unique_ptr<BaseDatabase> m_blf;
    std::unique_ptr<BaseDatabase> m_console;
    std::unique_ptr<BaseDatabase> m_bluetooth;
    NetworkState m_network;
};

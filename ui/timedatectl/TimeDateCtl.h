// Keeps the system time zone in line with the configuration (NTP mode: the configured zone,
// or UTC when the DHCP server's time offset has priority) and sets the clock from the
// settings screen in manual mode. The commands run by argument vector, never by a shell.
// Main thread only.
#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include "configmanager/IObserver.h"

class TimeDateCtl : public QObject, public IObserver {
    Q_OBJECT
public:
    // Made (and subscribed to its three keys) on first use, never freed.
    static TimeDateCtl &instance();

    // Sets the system's zone as the configuration asks, then makes this program's local
    // time follow the system's zone (also in manual mode, where that is left as it is).
    void applyTimezone();
    // "hh:mm:ss" as the settings screen makes it. False when refused (NTP mode, a bad
    // form); the command's own result is logged by it.
    bool setTime(const QString &time);
    // "dd.mm.yyyy"; the current time of day is kept. False as for setTime.
    bool setDate(const QString &date);
    void configNotify(const ObserverKeyList &keys) override;

    // Filled by the time-zone settings screen.
    QMap<QString, QString> &zones() { return m_zones; }

private:
    TimeDateCtl();
    void setSystemZone();
    // The parameter equals value; a missing parameter is logged and is no match.
    static bool isParam(const char *node, const char *param, const char *value);
    static bool dhcpOffsetValid();

    QMap<QString, QString> m_zones;
    bool m_applyTimezone = false;
};

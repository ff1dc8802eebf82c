// The time-zone chooser of one country: one row per zone of the system's zone database,
// labelled with its offset from UTC at the time the screen is built and a short name,
// ordered from the largest negative offset to the largest positive one. A choice is written
// to "config.System.Time.NTP" "Timezone" at once; the time and date control applies it.
// Main thread only.
#pragma once

#include <QDateTime>
#include <QString>

#include <string>
#include <vector>

#include "menumanager/screens/MenuState.h"

class QButtonGroup;

class RadioButtonTimeZoneScreen : public MenuState {
    Q_OBJECT
public:
    struct Zone {
        QString label;
        QString id;
    };

    RadioButtonTimeZoneScreen(MenuConfig::MenuScreen *config, MenuWindow *window);
    ~RadioButtonTimeZoneScreen() override;

    // The rows for country (the English name without blanks, as "UnitedStates") with the
    // offsets at the local time now, in list order. Only zones whose file is in the run
    // root's /usr/share/zoneinfo count. Zones that would share a label get the last part of
    // their identifier added, so each keeps a row of its own.
    static std::vector<Zone> zonesOf(const QString &country, const QDateTime &now);
    // "+hh:mm" or "-hh:mm": the zone's offset at the wall-clock time now.
    static QString utcOffsetText(const QString &zone, const QDateTime &now);
    // The second part of the identifier when it has two or more, else the identifier.
    static QString shortZoneName(const QString &zone);
    // Checks the row of zone (no write) and returns its index; 0 when no row has it.
    int selectTimeZone(const QString &zone);

public slots:
    // Checks and selects the stored zone, then shows the screen (also without a stored one).
    void show(ScreenMsg *msg) override;

private:
    void fillTimeZones();
    void addZoneButton(int index, const QString &label, const QString &zone);

    std::string m_node;
    std::string m_param;
    QString m_country;
    QButtonGroup *m_group;
};

// Time-zone chooser.
#include "menumanager/screens/RadioButtonTimeZoneScreen.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>

#include <map>

#include <phone/run_root.h>

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/customwidgets/RadioButtons.h"
#include "menumanager/menuconfig/ScreenConfigs.h"

namespace {
// Builds the zone rows of one country and puts the check on the stored zone. The constructor reads
// the country, and zonesOf() filters Qt's zone list, makes the labels and sorts them into rows.
// Each row becomes a button that is both in the exclusive group and in the visible list under the
// same index. show() reads the configuration again each time, while the rows and their offsets
// stay as they were built.
const char kLogSource[] = "menumanager/screens/RadioButtonTimeZoneScreen";

bool inZoneDatabase(const QByteArray &zone)
{
    return QFileInfo::exists(QString::fromStdString(phone_path("/usr/share/zoneinfo/" + zone.toStdString())));
}

QString lastPart(const QString &zone)
{
    // "America/Indiana/Knox" gives "Knox"; an identifier without a slash comes back whole.
    return zone.section('/', -1, -1, QString::SectionSkipEmpty);
}
}  // namespace

RadioButtonTimeZoneScreen::RadioButtonTimeZoneScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : MenuState(config, window), m_node("config.System.Time.NTP"), m_param("Timezone"),
      m_group(new QButtonGroup(this))
{
    // Must come before fillTimeZones(), which selects the zones by this country.
    if (auto *zones = dynamic_cast<MenuConfig::TimeZoneScreen *>(config))
        m_country = QString::fromUtf8(zones->country().c_str());
    m_group->setExclusive(true);
    fillTimeZones();
}

RadioButtonTimeZoneScreen::~RadioButtonTimeZoneScreen() = default;

QString RadioButtonTimeZoneScreen::utcOffsetText(const QString &zone, const QDateTime &now)
{
    // The same wall-clock time read in the zone and in UTC: the zone's instant comes first
    // east of Greenwich.
    const QDateTime inZone(now.date(), now.time(), QTimeZone(zone.toUtf8()));
    const QDateTime inUtc(now.date(), now.time(), Qt::UTC);
    const qint64 offset = inZone.secsTo(inUtc);
    const qint64 seconds = offset < 0 ? -offset : offset;
    return QString("%1%2:%3")
        .arg(offset < 0 ? '-' : '+')
        .arg(seconds / 3600, 2, 10, QChar('0'))
        .arg(seconds % 3600 / 60, 2, 10, QChar('0'));
}

QString RadioButtonTimeZoneScreen::shortZoneName(const QString &zone)
{
    const QStringList parts = zone.split('/', Qt::SkipEmptyParts);
    // "Europe/Berlin" gives "Berlin", but "America/Indiana/Knox" gives "Indiana", so several zones
    // can end up with the same short name. zonesOf() deals with that.
    return parts.size() >= 2 ? parts[1] : zone;
}

std::vector<RadioButtonTimeZoneScreen::Zone> RadioButtonTimeZoneScreen::zonesOf(const QString &country,
                                                                              const QDateTime &now)
{
    // Label to the zones that give it, in the database's order.
    std::map<QString, QStringList> byLabel;
    for (const QByteArray &id : QTimeZone::availableTimeZoneIds()) {
        if (!inZoneDatabase(id))
            continue;
        // Qt's country name is compared without its blanks: "United States" becomes
        // "UnitedStates".
        if (QLocale::countryToString(QTimeZone(id).country()).remove(' ') != country)
            continue;
        const QString zone = QString::fromUtf8(id);
        byLabel[utcOffsetText(zone, now) + ' ' + shortZoneName(zone)].append(zone);
    }
    std::map<QString, QString> plus, minus;
    for (const auto &entry : byLabel) {
        for (const QString &zone : entry.second) {
            // A label with one zone stays as it is. When several zones share "-05:00 Indiana",
            // each gets its last part, as in "-05:00 Indiana Knox", because equal labels would
            // overwrite each other in the maps below.
            const QString label = entry.second.size() == 1 ? entry.first : entry.first + ' ' + lastPart(zone);
            (label.startsWith('-') ? minus : plus)[label] = zone;
        }
    }
    std::vector<Zone> rows;
    // Labels sort as text, so "-05:00" comes before "-08:00". Walking the negative ones backwards
    // puts -08:00 first; the positive ones are already in rising order.
    for (auto it = minus.rbegin(); it != minus.rend(); ++it)
        rows.push_back({it->first, it->second});
    for (const auto &entry : plus)
        rows.push_back({entry.first, entry.second});
    return rows;
}

void RadioButtonTimeZoneScreen::fillTimeZones()
{
    int index = 0;
    for (const Zone &zone : zonesOf(m_country, QDateTime::currentDateTime()))
        addZoneButton(index++, zone.label, zone.id);
    m_fields->updateCount(index);
}

void RadioButtonTimeZoneScreen::addZoneButton(int index, const QString &label, const QString &zone)
{
    auto *button = new CustomWidgets::TimeZoneRadioButton(label, zone, m_fields);
    m_group->addButton(button, index);
    m_fields->insertWidget(index, button);
}

int RadioButtonTimeZoneScreen::selectTimeZone(const QString &zone)
{
    // The buttons were added to the group in row order, so the position found here also serves as
    // the row index in the list.
    const QList<QAbstractButton *> buttons = m_group->buttons();
    for (int i = 0; i < buttons.size(); ++i) {
        auto *button = qobject_cast<CustomWidgets::TimeZoneRadioButton *>(buttons[i]);
        if (!button) {
            ULOG_ERROR("Button is nullptr");
            return 0;
        }
        if (button->timeZone() == zone) {
            button->setChecked(true);
            ULOG_DEBUG("Current time zone: %s, button ianaId: %s", qPrintable(button->text()),
                       qPrintable(button->timeZone()));
            return i;
        }
    }
    return 0;
}

void RadioButtonTimeZoneScreen::show(ScreenMsg *msg)
{
    // Without a stored zone the list is still shown, nothing checked, so one can be chosen.
    int index = 0;
    // A failed read throws before index is assigned, so it stays 0 and the first row gets the
    // cursor without being checked.
    try {
        index = selectTimeZone(QString::fromStdString(RConfiguration::instance().getString(m_node, m_param)));
    } catch (const RConfiguration::Exeception &e) {
        ULOG_ERROR("%s", e.message().c_str());
    }
    m_fields->setCurrentIndex(index);
    BaseScreen::show(msg);
}

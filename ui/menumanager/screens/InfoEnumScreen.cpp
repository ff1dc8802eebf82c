// Information screen.
#include "menumanager/screens/InfoEnumScreen.h"

#include <sys/sysinfo.h>

#include <QStringList>
#include <QTimer>

#include "configmanager/RConfiguration.h"
#include "database/Monitoring.h"
#include "log/Log.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/StyleManager.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/menuconfig/ScreenConfigs.h"

namespace {
// Shows a configured list of read-only rows, each a label and a value taken from the monitoring
// database or the configuration. show() first builds the rows with empty values and then fills
// them, and a timer repeats only the filling when a refresh period is set. The two steps are tied
// by object names: addRow() names a row after its label and updateItemRows() finds it by that
// name. A value passes through fetchValue(), which may turn it into remaining time or into a
// localized text.
const char kLogSource[] = "menumanager/screens/InfoEnumScreen";

// A key's text; a key without one shows as written, without its "loc." prefix.
QString keyText(const QString &key)
{
    if (const std::string *text = Localization::instance().value(key.toStdString()))
        return QString::fromStdString(*text);
    // The prefix is four characters long, so "loc.Model" without a translation shows as "Model".
    return key.startsWith("loc.") ? key.mid(4) : key;
}

long uptimeSeconds()
{
    // A failed call gives 0, and expiresText() then subtracts nothing.
    struct sysinfo info {};
    return sysinfo(&info) == 0 ? info.uptime : 0;
}
}  // namespace

// The cast gives null when the configuration is missing or of another type; buildRows() and
// updateParams() then leave the list empty. The timer has no parent, so the destructor deletes it.
InfoEnumScreen::InfoEnumScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : Screen(config, window),
      m_head(new Label(config ? config->label() : nullptr, window ? window->getTopWidget() : nullptr)),
      m_fields(new ButtonFieldsWidget(0, window ? window->getMainWidget() : nullptr)),
      m_config(dynamic_cast<MenuConfig::InfoEnumCfgObj *>(config)), m_timer(new QTimer)
{
    setTopWidget(m_head);
    setMainWidget(m_fields);
    StyleManager &style = StyleManager::instance();
    m_fields->setSpacers(style.fieldButtonMenuSpacerLeft(), style.fieldButtonMenuSpacerRight());
    m_fields->setFitToHeight(true);
    connect(m_timer, &QTimer::timeout, this, &InfoEnumScreen::updateParams);
}

InfoEnumScreen::~InfoEnumScreen()
{
    delete m_timer;
}

bool InfoEnumScreen::refreshing() const
{
    return m_timer->isActive();
}

void InfoEnumScreen::show(ScreenMsg *msg)
{
    // A period of 0 or less means no refresh: the values are read once for each show.
    if (m_refreshPeriodMs > 0)
        m_timer->start(m_refreshPeriodMs);
    // The rows must exist before updateParams() looks them up by name.
    buildRows();
    updateParams();
    BaseScreen::show(nullptr);
    delete msg;
}

void InfoEnumScreen::actionBack()
{
    if (m_refreshPeriodMs > 0)
        m_timer->stop();
    m_fields->selectFirstField();
    ScreenStack::instance().exitScreen(nullptr);
}

void InfoEnumScreen::moveUp()
{
    m_fields->selectPreviousField();
}

void InfoEnumScreen::moveDown()
{
    m_fields->selectNextField();
}

QString InfoEnumScreen::rowText(const QString &label, const QString &value)
{
    return keyText(label) + ": " + value;
}

void InfoEnumScreen::buildRows()
{
    m_fields->removeAllFields();
    int count = 0;
    if (m_config) {
        for (const MenuConfig::InfoButtonConfig &item : m_config->items()) {
            // One item may stand for several rows, its label naming them with commas. An item at
            // row 2 labelled "loc.A,loc.B" fills rows 2 and 3, so the item after it has to be
            // configured from row 4 on.
            const QStringList pieces = QString::fromStdString(item.label()).split(',');
            for (int i = 0; i < pieces.size(); ++i)
                addRow(item.row() + i, pieces[i], QString());
            count += pieces.size();
        }
    }
    m_fields->updateCount(count);
}

void InfoEnumScreen::addRow(int index, const QString &label, const QString &value)
{
    auto *row = new CWInfoButton(rowText(label, value).toStdString(), m_fields);
    // The name uses the label as configured, not its translation. updateItemRows() searches for
    // exactly this string, so both places must change together.
    row->setObjectName("button" + label);
    m_fields->insertWidget(index, row);
}

void InfoEnumScreen::updateParams()
{
    if (!m_config)
        return;
    for (const MenuConfig::InfoButtonConfig &item : m_config->items())
        updateItemRows(item, QString::fromStdString(item.label()));
}

void InfoEnumScreen::updateItemRows(const MenuConfig::InfoButtonConfig &item, const QString &label)
{
    // A label without commas is found here and takes the whole value, even one that contains
    // commas. A label with commas has no row of its own, as buildRows() split it, and goes on to
    // the pieces below.
    if (auto *row = m_fields->findChild<FieldButton *>("button" + label)) {
        row->setText(rowText(label, fetchValue(item)));
        return;
    }
    const QStringList pieces = label.split(',');
    const QString value = fetchValue(item);
    const QStringList parts = value.split(',');
    for (int i = 0; i < pieces.size(); ++i) {
        auto *row = m_fields->findChild<FieldButton *>("button" + pieces[i]);
        if (!row) {
            ULOG_DEBUG("Not found button %s", qPrintable(label));
            return;
        }
        // Pieces and parts are matched by position: "loc.A,loc.B" with "10,20" shows 10 and 20. A
        // piece without a part of its own shows the whole value, so "10" alone appears in both
        // rows.
        row->setText(rowText(pieces[i], i < parts.size() ? parts[i] : value));
    }
}

QString InfoEnumScreen::fetchValue(const MenuConfig::InfoButtonConfig &item)
{
    QString value;
    const QString table = QString::fromStdString(item.dataTable());
    if (!table.isEmpty()) {
        QString filter = QString::fromStdString(item.dataFilter());
        // The screen's default filter replaces the word "null" and also an empty filter, if there
        // is a default to use.
        if (filter == "null" || (filter.isEmpty() && !m_defaultFilter.isEmpty()))
            filter = m_defaultFilter;
        value = Monitoring::instance().getValue(table, QString::fromStdString(item.dataColumn()), filter);
    } else {
        try {
            value = QString::fromStdString(RConfiguration::instance().getString(item.configNode(), item.configParam()));
        } catch (const RConfiguration::Exeception &e) {
            // The failure is logged and the value stays empty, so the row shows only its label.
            ULOG_ERROR("%s", e.message().c_str());
        }
    }
    // This column holds a moment counted in seconds since the system started, so it is turned into
    // the time left before it is shown.
    if (item.dataColumn() == "Expires" && item.dataTable() == "Accounts") {
        value = expiresText(value, uptimeSeconds());
        ULOG_DEBUG("Registration expires in %s", qPrintable(value));
    }
    return applyValueOptions(item, value);
}

QString InfoEnumScreen::expiresText(const QString &value, long uptime)
{
    bool number = false;
    const long expiry = value.toLong(&number);
    // With "5000" and an uptime of 1339 seconds, 3661 are left and the text is 01:01:01. A moment
    // already past, or a value that is not a number, gives 00:00:00. Hours are padded to two
    // digits but not cut, so 100 hours show as 100.
    const long rest = std::max(0L, (number ? expiry : 0L) - uptime);
    return QString("%1:%2:%3")
        .arg(rest / 3600, 2, 10, QChar('0'))
        .arg(rest / 60 % 60, 2, 10, QChar('0'))
        .arg(rest % 60, 2, 10, QChar('0'));
}

QString InfoEnumScreen::applyValueOptions(const MenuConfig::InfoButtonConfig &item, const QString &value)
{
    if (value.isEmpty())
        return QString();
    if (item.valueOpts().empty())
        return value;
    // Options and keys are paired by position: with "0,1" and "loc.Off,loc.On" the value "1" shows
    // the text of "loc.On". A value outside the options, or an option without a key, gives an
    // empty text instead of the raw value.
    const QStringList options = QString::fromStdString(item.valueOpts()).split(',');
    const QStringList keys = QString::fromStdString(item.valueLocale()).split(',');
    for (int i = 0; i < options.size(); ++i)
        if (options[i] == value)
            return i < keys.size() ? keyText(keys[i]) : QString();
    return QString();
}

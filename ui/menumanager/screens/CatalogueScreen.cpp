// Catalogue choosers: rows from a catalogue database.
#include "menumanager/screens/CatalogueScreen.h"

#include <QSqlError>
#include <QSqlRecord>

#include <phone/sundry.h>

#include "database/BaseDatabase.h"
#include "database/DBQuery.h"
#include "log/Log.h"
#include "menumanager/MessageSender.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/customwidgets/ImageName.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/screens/WatchedSetting.h"

namespace {
// Fills a list with one radio row per name read from a catalogue database and keeps the checked
// row in step with one configuration parameter. fillRows() runs the statement and hands each name
// to addRow(), which also records the row in m_buttons, where configNotify() later finds it by the
// new value. A press by the user takes another path, through nextCheckState(), which runs the
// row's choice and takes the check back when that fails.
const char kLogSource[] = "menumanager/screens/CatalogueScreen";
// The unpacking runs on the main thread each time a chooser opens.
const int kUnpackLimitMs = 30000;
}  // namespace

// m_plain is worked out from m_name, so m_name has to stay declared before it in the class.
CatalogueRow::CatalogueRow(const QString &name, QWidget *parent)
    : CustomWidgets::RadioButton(name, parent), m_name(name.toStdString()), m_plain(isImageFileName(m_name))
{
}

bool CatalogueRow::usable(const char *what) const
{
    if (!m_plain)
        ULOG_ERROR("%s refused: \"%s\" is not a plain file name", what, m_name.c_str());
    return m_plain;
}

// Pressing the row that is already checked ends at the first test, so its choice is not run a
// second time.
void CatalogueRow::nextCheckState()
{
    if (isChecked() || !usable("Choice"))
        return;
    // Looked up before the new check is set: afterwards this row would itself be found among the
    // checked ones.
    CatalogueRow *before = nullptr;
    if (QWidget *list = parentWidget())
        for (CatalogueRow *row : list->findChildren<CatalogueRow *>(QString(), Qt::FindDirectChildrenOnly))
            if (row->isChecked())
                before = row;
    setChecked(true);
    // A row without a choice simply keeps its check.
    if (!m_choice || m_choice())
        return;
    // The check shows what is stored, not what was asked for.
    if (before)
        before->setChecked(true);
    else
        uncheck();
}

CatalogueScreen::CatalogueScreen(MenuConfig::MenuScreen *config, MenuWindow *window, const char *databasePath,
                                 int databaseId)
    : MenuState(config, window), m_database(new BaseDatabase(QString::fromLatin1(databasePath), databaseId))
{
    if (config) {
        m_node = config->configNode();
        m_param = config->configParam();
    }
    m_keys.push_back(m_node + "," + m_param);
}

CatalogueScreen::~CatalogueScreen()
{
    // Detaching is tied to subscribe(), with the same key list, as a screen may close without
    // having subscribed.
    if (m_subscribed)
        MessageSender::instance().cmDetach(*this, m_keys);
    m_database->removeConnection();
}

void CatalogueScreen::unpack(const char *what)
{
    const char *const argv[] = {"control", what, "unpack", nullptr};
    const int status = runExec(argv, kUnpackLimitMs);
    if (status != 0)
        ULOG_ERROR("control %s unpack ended with %d", what, status);
}

bool CatalogueScreen::fillRows(const QString &statement, const QMap<QString, QVariant> &bindings,
                               const std::string &current, const std::function<void(CatalogueRow *)> &setAction)
{
    // A catalogue that cannot be opened would end the program inside DBQuery: checked first.
    if (!m_database->open()) {
        ULOG_ERROR("Catalogue %s cannot be opened: %s", qPrintable(m_database->path()),
                   qPrintable(m_database->lastError().text()));
        m_fields->updateCount(0);
        return false;
    }
    DBQuery query(m_database.get());
    bool ok = query.prepare(statement);
    // Values are bound only to a statement that was prepared; a failure of either step ends in the
    // same error branch below.
    if (ok) {
        for (auto it = bindings.begin(); it != bindings.end(); ++it)
            query.bindValue(it.key(), it.value());
        ok = query.exec();
    }
    if (!ok) {
        ULOG_ERROR("SQLite: %s", qPrintable(query.lastError().text()));
        m_fields->updateCount(0);
        return false;
    }
    const int column = query.record().indexOf("name");
    while (query.next())
        addRow(query.value(column).toString(), current, setAction);
    return true;
}

void CatalogueScreen::addRow(const QString &name, const std::string &current, const std::function<void(CatalogueRow *)> &setAction)
{
    auto *row = new CatalogueRow(name, m_fields);
    setAction(row);
    // setChecked() does not pass through nextCheckState(), so marking the stored name does not run
    // the action just set.
    if (row->name() == current)
        row->setChecked(true);
    m_fields->insertWidget(m_fields->count(), row);
    m_buttons.insert(row->name(), row);
    m_fields->updateCount(m_fields->count());
}

void CatalogueScreen::subscribe()
{
    MessageSender::instance().cmAttach(*this, m_keys);
    m_subscribed = true;
}

CatalogueRow *CatalogueScreen::currentRow(const char *caller) const
{
    auto *row = dynamic_cast<CatalogueRow *>(m_fields->currentField());
    if (!row)
        ULOG_ERROR("%s(): Button is null", caller);
    return row;
}

void CatalogueScreen::configNotify(const ObserverKeyList &keys)
{
    // A value without a row gives null from the map, and the present check stays.
    if (const std::optional<std::string> value = watchedValue(keys, m_node, m_param, kLogSource))
        if (CatalogueRow *row = m_buttons.value(*value))
            row->setChecked(true);
}

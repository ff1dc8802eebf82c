// The common part of the ring-tone and image choosers: one radio row per file name of a
// catalogue database that the `control` tool fills, the stored choice checked, and changes of
// the screen's parameter followed while it is open. Main thread only.
#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>
#include <list>
#include <memory>
#include <string>

#include "menumanager/customwidgets/RadioButtons.h"
#include "menumanager/screens/MenuState.h"

class BaseDatabase;

// A catalogue row. Names come from a database written outside the program and become file
// paths and single command arguments: a name that is no plain file name is listed but can be
// neither chosen nor previewed.
class CatalogueRow : public CustomWidgets::RadioButton {
public:
    CatalogueRow(const QString &name, QWidget *parent);
    const std::string &name() const { return m_name; }
    // False, with an error line naming what, for a name that is no plain file name.
    bool usable(const char *what) const;
    // Run when the user checks the row; false (it failed) puts the check back where it was.
    void setChoice(std::function<bool()> choice) { m_choice = std::move(choice); }

protected:
    void nextCheckState() override;

private:
    std::string m_name;
    bool m_plain;
    std::function<bool()> m_choice;
};

class CatalogueScreen : public MenuState {
    Q_OBJECT
public:
    // databasePath: the device path of the catalogue, also its connection name.
    CatalogueScreen(MenuConfig::MenuScreen *config, MenuWindow *window, const char *databasePath, int databaseId);
    ~CatalogueScreen() override;

    void configNotify(const ObserverKeyList &keys) override;
    // The catalogue's rows by file name; the rows belong to the list.
    const QMap<std::string, CatalogueRow *> &rows() const { return m_buttons; }

protected:
    // Runs "control <what> unpack" with a time limit: a stuck tool may not hold the screen.
    static void unpack(const char *what);
    // Builds one row per name the statement selects (column "name"), checks the one equal to
    // current and gives each its action. A catalogue that cannot be opened or read gives no
    // rows and an error line (and false); the screen still opens.
    bool fillRows(const QString &statement, const QMap<QString, QVariant> &bindings, const std::string &current,
                  const std::function<void(CatalogueRow *)> &setAction);
    // One more row after those of the catalogue, checked when it is current.
    void addRow(const QString &name, const std::string &current, const std::function<void(CatalogueRow *)> &setAction);
    // Subscribes to the screen's parameter (after the rows exist).
    void subscribe();
    // The highlighted row; null with "<caller>(): Button is null".
    CatalogueRow *currentRow(const char *caller) const;

    std::string m_node;
    std::string m_param;

private:
    std::unique_ptr<BaseDatabase> m_database;
    std::list<std::string> m_keys;
    QMap<std::string, CatalogueRow *> m_buttons;
    bool m_subscribed = false;
};

// The persistent BLF pickup screen: the calls now ringing at monitored lines, kept from the
// SIP program's dialog notices (a SIPDialogs row id, or -1 for all gone). It comes up by
// itself over the idle screen while it has entries, and OK picks the selected call up:
// directed when the ringing line is the monitored number, else as a group pickup.
#pragma once

#include <QList>
#include <QString>

#include <list>
#include <string>

#include "menumanager/screens/Screen.h"

class DynamicFields;
class FieldButton;
class Label;
struct BLFDialog;

// A dialog of a watched line that a pickup can take: not started by the line (direction 1)
// and still trying, proceeding or early (states 2 to 4).
bool isPickupDialog(int direction, int state);

struct PickupDialog {
    int dialogId = -1;
    QString localName;
    QString localNumber;
    QString remoteName;
    QString remoteNumber;
    // The local phonebook's name for the ringing line.
    QString contactName;
    QString monitoredNumber;
};

class BLFPickupScreen : public Screen {
    Q_OBJECT
public:
    enum DisplayMethod { Name = 0, Number = 1, NameNumber = 2, NumberName = 3 };

    // window: the main window, or any widget its areas are placed in (tests).
    BLFPickupScreen(MenuConfig::ScreenConfig *config, QWidget *window);
    ~BLFPickupScreen() override;

    void moveUp() override;
    void moveDown() override;
    void configNotify(const ObserverKeyList &keys) override;

    // payload of NotifyDialog: dialog id (i32) first; null does nothing.
    void process(const uint8_t *payload);
    // Over the idle screen: comes up while there are entries; on top: redrawn, or closed
    // when none is left.
    void refresh();
    // True when the list changed.
    bool addOrUpdate(const BLFDialog &dialog);
    bool remove(int dialogId);
    void saveFocus();
    void readDisplayMethod();

    // "<monitored side> <- <other party>" for the display method; the placeholder stands for
    // an empty side.
    static QString rowText(const PickupDialog &entry, int method, const QString &placeholder);

    const QList<PickupDialog> &dialogs() const { return m_dialogs; }
    int focusedDialog() const { return m_focus; }
    int displayMethod() const { return m_displayMethod; }
    DynamicFields *list() const { return m_list; }

public slots:
    // A message, when given, is deleted unread.
    void show(ScreenMsg *msg) override;
    void hide() override;
    void actionOk() override;
    void actionBack() override;
    void actionConference() override;

private:
    void buildRow(FieldButton *row, int index);
    // A row read failure counts as a missing row.
    bool readDialog(int dialogId, BLFDialog &out);

    MenuWindow *m_window;
    Label *m_head;
    DynamicFields *m_list;
    QList<PickupDialog> m_dialogs;
    int m_focus = -1;
    // Name until a valid setting is read.
    int m_displayMethod = Name;
    std::list<std::string> m_keys;
};

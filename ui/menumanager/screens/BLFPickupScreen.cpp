// BLF pickup screen.
#include "menumanager/screens/BLFPickupScreen.h"

#include <cstring>
#include <map>

#include "audio/Audio.h"
#include "calls/CallsManager.h"
#include "configmanager/RConfiguration.h"
#include "database/Monitoring.h"
#include "log/Log.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/MessageSender.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/DynamicFields.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/menuconfig/ScreenConfigs.h"
#include "menumanager/menuconfig/Localization.h"
#include "phonebook/LocalPhoneBook.h"
#include "phonebook/PhoneBookManager.h"

namespace {
// Keeps the dialogs at monitored lines that can be picked up and shows a row for each. process()
// takes a dialog id, reads its record through Monitoring and adds, replaces or removes the entry;
// if the list changed, refresh() raises, redraws or leaves the screen. Rows are built on demand
// from m_dialogs by index, so the list's count has to follow m_dialogs, while the selection is
// remembered by dialog id in m_focus because indexes shift. actionOk() reads the record again and
// turns the selected entry into an outgoing call followed by a pickup request.
const char kLogSource[] = "menumanager/screens/BLFPickupScreen";
const char kNode[] = "config.Features.Pickup.Notification";
const char kParam[] = "DisplayMethod";
enum PickupKind { kDirectedPickup = 1, kGroupPickup = 2 };

// The lookup is exact, including case: "name" is not found, and readDisplayMethod() then keeps the
// method it had.
const std::map<std::string, int> &methodNames()
{
    static const std::map<std::string, int> names = {{"Name", BLFPickupScreen::Name},
                                                     {"Number", BLFPickupScreen::Number},
                                                     {"NameNumber", BLFPickupScreen::NameNumber},
                                                     {"NumberName", BLFPickupScreen::NumberName}};
    return names;
}

// Hands back a reference to one of its arguments, so both must outlive the result; a temporary
// passed here would dangle once the statement ends.
const QString &firstOf(const QString &a, const QString &b)
{
    return a.isEmpty() ? b : a;
}

// Two parts joined by a blank when both are there; the placeholder when both are empty.
QString joined(const QString &a, const QString &b, const QString &placeholder)
{
    if (a.isEmpty() && b.isEmpty())
        return placeholder;
    // One part is empty here, so a + b is just the other one, without a stray blank.
    if (a.isEmpty() || b.isEmpty())
        return a + b;
    return a + " " + b;
}
}  // namespace

bool isPickupDialog(int direction, int state)
{
    // Direction 0 in state 3 gives true; direction 1 in state 3, or direction 0 in state 5, gives
    // false, and process() then drops the entry.
    return direction != 1 && state >= 2 && state <= 4;
}

BLFPickupScreen::BLFPickupScreen(MenuConfig::ScreenConfig *config, QWidget *window)
    : Screen(config, qobject_cast<MenuWindow *>(window)), m_window(qobject_cast<MenuWindow *>(window))
{
    m_head = new Label(config ? config->label() : nullptr, m_window ? m_window->getTopWidget() : window);
    m_list = new DynamicFields(m_window ? m_window->getMainWidget() : window);
    setTopWidget(m_head);
    setMainWidget(m_list);
    m_list->setTextBuilder([this](FieldButton *row, int index) { buildRow(row, index); });
    m_list->hide();
    // Node and parameter are joined with a comma. The list is a member because the destructor has
    // to detach with the same keys.
    m_keys.push_back(std::string(kNode) + "," + kParam);
    MessageSender::instance().cmAttach(*this, m_keys);
    readDisplayMethod();
}

BLFPickupScreen::~BLFPickupScreen()
{
    MessageSender::instance().cmDetach(*this, m_keys);
}

void BLFPickupScreen::readDisplayMethod()
{
    try {
        const std::string value = RConfiguration::instance().getString(kNode, kParam);
        auto it = methodNames().find(value);
        // An unknown text, like a failed read, leaves the current method in place.
        if (it != methodNames().end())
            m_displayMethod = it->second;
    } catch (const RConfiguration::Exeception &e) {
        ULOG_ERROR("%s", e.message().c_str());
    }
}

void BLFPickupScreen::configNotify(const ObserverKeyList &keys)
{
    for (const auto &key : keys) {
        ULOG_DEBUG("Node: %s; Param: %s", std::get<0>(key).c_str(), std::get<1>(key).c_str());
        // Only the parameter name is compared, and the value is read afresh from the configuration
        // rather than taken from the notice.
        if (std::get<1>(key) == kParam)
            readDisplayMethod();
    }
}

bool BLFPickupScreen::readDialog(int dialogId, BLFDialog &out)
{
    try {
        return Monitoring::instance().readBLFDialog(dialogId, out);
    } catch (const Monitoring::Exeception &e) {
        ULOG_ERROR("Dialog id=%d not read: %s", dialogId, e.message().toUtf8().constData());
        return false;
    }
}

void BLFPickupScreen::process(const uint8_t *payload)
{
    if (!payload)
        return;
    int32_t dialogId = 0;
    // Copied bytewise because the payload need not be aligned for an int32_t; it must hold at
    // least four bytes.
    memcpy(&dialogId, payload, sizeof dialogId);
    if (dialogId == -1) {
        if (m_dialogs.isEmpty())
            return;
        ULOG_DEBUG("%s(): Removing dialogs size=%d", "process", int(m_dialogs.size()));
        m_dialogs.clear();
        refresh();
        return;
    }
    BLFDialog dialog;
    if (!readDialog(dialogId, dialog)) {
        ULOG_DEBUG("Dialog with id=%d not found", dialogId);
        // No record means a listed entry is stale. The screen is touched only if an entry really
        // went.
        if (remove(dialogId))
            refresh();
        return;
    }
    // One dialog passes through here repeatedly: a notice in state 3 adds it, and a later one in
    // state 5 removes it.
    const bool changed = isPickupDialog(dialog.direct, dialog.state) ? addOrUpdate(dialog) : remove(dialogId);
    if (changed)
        refresh();
}

bool BLFPickupScreen::addOrUpdate(const BLFDialog &dialog)
{
    // With neither number there is nothing to look up in the phonebook.
    if (dialog.local_number.isEmpty() && dialog.monitored_number.isEmpty())
        return false;
    for (int i = 0; i < m_dialogs.size(); ++i) {
        const PickupDialog &entry = m_dialogs[i];
        if (entry.dialogId != dialog.id)
            continue;
        // A repeated notice with the same four texts reports no change, which spares a redraw.
        if (entry.localName == dialog.local_name && entry.remoteName == dialog.remote_name &&
            entry.localNumber == dialog.local_number && entry.remoteNumber == dialog.remote_number)
            return false;
        ULOG_DEBUG("Record (id=%d number=%s) has been updated from pickup list, remove old", dialog.id,
                   dialog.monitored_number.toUtf8().constData());
        // This invalidates the entry reference and shifts the indexes, so the loop must stop at
        // once. The fresh entry is appended below and becomes the last row: ids 5, 6, 7 with an
        // update of 5 become 6, 7, 5.
        m_dialogs.removeAt(i);
        break;
    }
    const QString &lookup = firstOf(dialog.local_number, dialog.monitored_number);
    QString contactName;
    if (LocalPhoneBook *book = PhoneBookManager::instance().getLocalPhoneBook()) {
        const QList<Contact> found = book->searchContacts(lookup, 0, PhoneBook::ByCaller);
        if (!found.isEmpty())
            contactName = found.first().getName();
    }
    // The values are matched to PickupDialog's fields by position. Six of them are strings, so a
    // swapped pair would still compile.
    m_dialogs.append({dialog.id, dialog.local_name, dialog.local_number, dialog.remote_name, dialog.remote_number,
                      contactName, dialog.monitored_number});
    ULOG_DEBUG("Add (dialog id=%d number=%s) to pickup list", dialog.id, lookup.toUtf8().constData());
    return true;
}

bool BLFPickupScreen::remove(int dialogId)
{
    bool removed = false;
    // Runs backwards so that a removal does not shift the entries still to be visited.
    for (int i = m_dialogs.size() - 1; i >= 0; --i) {
        if (m_dialogs[i].dialogId != dialogId)
            continue;
        m_dialogs.removeAt(i);
        ULOG_DEBUG("Remove dialog (id=%d) from pickup list", dialogId);
        removed = true;
    }
    return removed;
}

void BLFPickupScreen::refresh()
{
    ScreenStack &stack = ScreenStack::instance();
    // If neither the root screen is on top nor this list visible, nothing is shown; the entries
    // stay and a later refresh() can bring them up.
    if (stack.isRootOnTop()) {
        if (!m_dialogs.isEmpty())
            stack.showBLFPickup(nullptr);
    } else if (m_list->isVisible()) {
        if (m_dialogs.isEmpty())
            stack.exitScreen(nullptr);
        else
            show(nullptr);
    }
}

void BLFPickupScreen::show(ScreenMsg *msg)
{
    delete msg;
    int index = 0;
    // Finds the row of the remembered dialog. With ids 4, 7, 9 and m_focus 7 the index is 1; if 7
    // has gone it stays 0, the first row.
    for (int i = 0; i < m_dialogs.size(); ++i)
        if (m_dialogs[i].dialogId == m_focus)
            index = i;
    m_list->hide();
    // The count goes before the index, which was worked out for the new number of rows.
    m_list->setCount(m_dialogs.size());
    m_list->setCurrentIndex(index);
    m_list->show();
    Screen::show(nullptr);
}

void BLFPickupScreen::hide()
{
    saveFocus();
    Screen::hide();
}

void BLFPickupScreen::moveUp()
{
    m_list->selectPrevious();
    saveFocus();
}

void BLFPickupScreen::moveDown()
{
    m_list->selectNext();
    saveFocus();
}

void BLFPickupScreen::saveFocus()
{
    // The list's index is checked against m_dialogs, since entries may have gone since the rows
    // were set. A focus of -1 makes show() start from the first row.
    const int index = m_list->currentIndex();
    if (!m_dialogs.isEmpty() && index >= 0 && index < m_dialogs.size()) {
        m_focus = m_dialogs[index].dialogId;
        ULOG_DEBUG("Save focus (dialog id=%d)", m_focus);
    } else {
        m_focus = -1;
    }
}

QString BLFPickupScreen::rowText(const PickupDialog &e, int method, const QString &placeholder)
{
    // A phonebook name wins over the name in the dialog, and the line's own number over the
    // monitored one.
    const QString &name = firstOf(e.contactName, e.localName);
    const QString &number = firstOf(e.localNumber, e.monitoredNumber);
    QString monitored;
    QString other;
    switch (method) {
    case Name:
        monitored = firstOf(name, placeholder);
        other = firstOf(e.remoteName, placeholder);
        break;
    case Number:
        monitored = firstOf(number, placeholder);
        other = firstOf(e.remoteNumber, placeholder);
        break;
    case NameNumber:
        monitored = joined(name, number, placeholder);
        other = joined(e.remoteName, e.remoteNumber, placeholder);
        break;
    case NumberName:
        monitored = joined(number, name, placeholder);
        other = joined(e.remoteNumber, e.remoteName, placeholder);
        break;
    default: return QString();
    }
    // The two-argument arg() fills both places in one pass, so a name that itself contains "%1" is
    // not expanded. By number, 200 and 300 give "200 <- 300".
    return QString("%1 <- %2").arg(monitored, other);
}

void BLFPickupScreen::buildRow(FieldButton *row, int index)
{
    if (index < 0 || index >= m_dialogs.size())
        return;
    const PickupDialog &entry = m_dialogs[index];
    if (m_displayMethod < Name || m_displayMethod > NumberName) {
        ULOG_ERROR("Unknown display method id=%d, method=%d", entry.dialogId, m_displayMethod);
        return;
    }
    const std::string *unknown = Localization::instance().value("loc.UnknownName");
    const QString placeholder = unknown ? QString::fromStdString(*unknown) : QString();
    // The row draws plain text: names come from other parties' notices.
    row->setScrollText(rowText(entry, m_displayMethod, placeholder));
}

void BLFPickupScreen::actionOk()
{
    const int index = m_list->currentIndex();
    if (index < 0 || index >= m_dialogs.size())
        return;
    // A copy, so the entry stays valid whatever happens to m_dialogs while the calls below run.
    const PickupDialog entry = m_dialogs[index];
    ULOG_DEBUG("Process (dataIndex=%d dialog id=%d number=%s)", index, entry.dialogId,
               entry.monitoredNumber.toUtf8().constData());
    BLFDialog dialog;
    // Read again because the dialog may have changed since it was listed, and because the account
    // is not kept in the entry.
    if (!readDialog(entry.dialogId, dialog)) {
        ULOG_ERROR("Dialog id=%d not found", entry.dialogId);
        return;
    }
    int kind = kDirectedPickup;
    QString number = entry.monitoredNumber;
    QString text;
    // With monitored number 200 and local number 31, the call goes to 31 as a group pickup with
    // 200 as its text. If the local number is empty or also 200, it is a directed pickup of 200
    // with no text.
    if (!dialog.local_number.isEmpty() && dialog.local_number != entry.monitoredNumber) {
        kind = kGroupPickup;
        number = dialog.local_number;
        text = entry.monitoredNumber;
        ULOG_DEBUG("Perform call pickup from group, number: %s", number.toUtf8().constData());
    }
    CallsManager &calls = CallsManager::getInstance();
    // Done before any change of audio or screen, so a refusal (-1) leaves the user where they
    // were.
    const int callId = calls.addOutgoingCall(number, dialog.account);
    if (callId == -1) {
        ULOG_ERROR("Aborted (callId=%d)", callId);
        return;
    }
    ULOG_DEBUG("Added call (callId=%d number=%s account=%d)", callId, number.toUtf8().constData(), dialog.account);
    // A device is chosen only from standby; one already in use is kept.
    if (Audio::getInstance().isStandby())
        Audio::getInstance().selectCallDevice();
    ScreenStack::instance().switchToCall(callId, nullptr);
    calls.pickupCall(callId, kind, text.toStdString());
}

void BLFPickupScreen::actionBack()
{
    // Cleared before leaving: otherwise the next refresh() over the root screen would bring the
    // dismissed entries straight back.
    m_dialogs.clear();
    m_focus = -1;
    ScreenStack::instance().exitScreen(nullptr);
}

void BLFPickupScreen::actionConference()
{
    ULOG_DEBUG("%s(): Ignore", "actionConference");
}

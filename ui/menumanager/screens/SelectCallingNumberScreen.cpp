// Number choice.
#include "menumanager/screens/SelectCallingNumberScreen.h"

#include <QFontMetrics>
#include <QLabel>

#include "log/Log.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/DynamicFields.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/menuconfig/ScreenConfigs.h"
#include "menumanager/screens/SearchContactScreen.h"
#include "phonebook/PhoneBookManager.h"

namespace {
// Lists the numbers of one contact and calls the chosen one. The contact and its numbers are taken
// once in the constructor; show makes a row for each number, and every move of the selection is
// followed by selectNumber, which refreshes m_selected. The audio and call keys go to m_keys,
// which holds callbacks to callSelectedNumber and actionBack.
const char kLogSource[] = "menumanager/screens/SelectCallingNumberScreen";
}

// m_numbers is read from m_contact, so m_contact must stay declared before it in the class:
// members are initialised in declaration order, not in the order of this list.
SelectCallingNumberScreen::SelectCallingNumberScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : Screen(config, window),
      m_title(new Label(config ? config->label() : nullptr, window ? window->getTopWidget() : nullptr)),
      m_rows(new DynamicFields(window ? window->getMainWidget() : nullptr)),
      m_contact(PhoneBookManager::instance().getCurrentContact()), m_numbers(m_contact.getNumbers(true)),
      m_keys({nullptr, [this] { callSelectedNumber(); }, [this] { actionBack(); }})
{
    setTopWidget(m_title);
    setMainWidget(m_rows);
    // value() gives an empty text for an index outside the list, where at() would assert.
    m_rows->setTextBuilder([this](FieldButton *row, int index) { row->setText(m_numbers.value(index)); });
}

void SelectCallingNumberScreen::show(ScreenMsg *message)
{
    ULOG_DEBUG("Amount of contact numbers: %d", m_numbers.size());
    m_rows->setCount(m_numbers.size());
    updateSoftkeys();
    // The base gets null because the message stays with this method, which deletes it at the end.
    BaseScreen::show(nullptr);
    // Needs the rows made by setCount, since it reads the current index.
    selectNumber();
    QLabel *label = m_title->mainLabel();
    // The name is cut to the label's width at this moment, so it is measured after the screen is
    // shown. A later change of width does not cut it anew.
    label->setText(QFontMetrics(label->font()).elidedText(m_contact.getName(), Qt::ElideRight, label->width()));
    delete message;
}

void SelectCallingNumberScreen::updateSoftkeys()
{
    setSoftkey(3, m_numbers.isEmpty() ? QString() : QString("buttonMakeCall"));
}

void SelectCallingNumberScreen::selectNumber()
{
    // With no current row, for example index -1 in an empty list, value() yields an empty string,
    // which the call methods test for.
    m_selected = m_numbers.value(m_rows->currentIndex());
}

void SelectCallingNumberScreen::moveUp()
{
    m_rows->selectPrevious();
    selectNumber();
}

void SelectCallingNumberScreen::moveDown()
{
    m_rows->selectNext();
    selectNumber();
}

void SelectCallingNumberScreen::callSelectedNumber()
{
    // Checked here as well as in actionMakeCall, because m_keys can call this method for other
    // keys without passing that check.
    if (m_selected.isEmpty()) {
        ULOG_ERROR("Number not found. Can't call!");
        return;
    }
    SearchContactScreen::makeCall(m_selected);
}

bool SelectCallingNumberScreen::actionOffhook(BaseScreen *)
{
    // Like the other three audio keys, this answers true whatever m_keys did with the key.
    m_keys.offhook();
    return true;
}

bool SelectCallingNumberScreen::actionOnhook()
{
    m_keys.onhook();
    return true;
}

bool SelectCallingNumberScreen::actionSpeaker(BaseScreen *)
{
    m_keys.speaker();
    return true;
}

bool SelectCallingNumberScreen::actionHeadset(BaseScreen *)
{
    m_keys.headset();
    return true;
}

void SelectCallingNumberScreen::actionMakeCall()
{
    // Nothing to call: not even the audio device changes.
    if (m_selected.isEmpty()) {
        ULOG_ERROR("Number not found. Can't call!");
        return;
    }
    m_keys.makeCall();
}

void SelectCallingNumberScreen::actionOk()
{
    actionMakeCall();
}

void SelectCallingNumberScreen::actionBack()
{
    ScreenStack::instance().exitScreen(nullptr);
}

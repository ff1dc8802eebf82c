// Group form.
#include "menumanager/screens/AddGroupScreen.h"

#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/customwidgets/TypedInputWidgets.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/menuconfig/ScreenConfigs.h"
#include "phonebook/PhoneBookManager.h"

// Shows one name line and adds a group with that name to the local phonebook. show empties the
// line and sets its hint, typed keys go to the line, and the softkeys switch between the default
// and the editing set as text appears or is erased. OK and back both leave through the screen
// stack, but only OK carries an id.
AddGroupScreen::AddGroupScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : Screen(config, window),
      m_title(new Label(config ? config->label() : nullptr, window ? window->getTopWidget() : nullptr)),
      m_line(new InputNameWidget(window ? window->getMainWidget() : nullptr, QString()))
{
    setTopWidget(m_title);
    setMainWidget(m_line);
    connect(m_line, &InputNameWidget::changeKeyboardLayout, this, &BaseScreen::changeKeyboardLayout);
}

void AddGroupScreen::show(ScreenMsg *message)
{
    m_line->setText(QString());
    const Localization &texts = Localization::instance();
    // Built from two texts, which give "Enter the name" when the fallbacks are used.
    m_line->setPlaceholderText(QString::fromStdString(texts.text("loc.enterThe", "Enter the") + " " +
                                                      texts.text("loc.name", "name")));
    m_line->setFocus();
    BaseScreen::show(message);
}

void AddGroupScreen::setEditingSoftkeys()
{
    setSoftkey(1, "buttonEraseSymbol");
    setSoftkey(3, "buttonOk");
}

void AddGroupScreen::inputKey(char key)
{
    m_line->inputKey(key);
    // A key may leave the line empty, and then the default softkeys stay.
    if (!m_line->isEmpty())
        setEditingSoftkeys();
}

void AddGroupScreen::pressDigit(char digit)
{
    inputKey(digit);
}

void AddGroupScreen::actionBackspace()
{
    m_line->backspace();
    // The editing keys stay until the last symbol is gone.
    if (m_line->isEmpty())
        setDefaultSoftkeys();
}

void AddGroupScreen::moveLeft()
{
    m_line->moveCursorLeft();
}

void AddGroupScreen::moveRight()
{
    m_line->moveCursorRight();
}

void AddGroupScreen::actionChangeKeyboardLayout(Softkey *)
{
    m_line->switchKeyboardLayout();
}

void AddGroupScreen::leaveWith(int id)
{
    ScreenStack::instance().exitScreen(new QuestionResponseMsg(1, id));
}

void AddGroupScreen::actionOk()
{
    // The book's answer goes on unchecked, so the form also closes on a refusal, with -1 as the
    // id.
    leaveWith(PhoneBookManager::instance().getLocalPhoneBook()->addGroup(m_line->text()));
}

void AddGroupScreen::actionBack()
{
    ScreenStack::instance().exitScreen(nullptr);
}

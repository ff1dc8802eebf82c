// Search screen base.
#include "menumanager/screens/SearchContactScreen.h"

#include "calls/CallsManager.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/customwidgets/SearchWidget.h"
#include "menumanager/menuconfig/ScreenConfigs.h"

// Passes the keys shared by the search screens to m_search and starts calls through CallsManager.
// The constructor makes only the title; m_search stays null until a subclass sets it, and the key
// handlers use it unchecked, so it must be set before any key arrives. Digits go through the
// virtual inputKey, where a subclass can step in.
SearchContactScreen::SearchContactScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : Screen(config, window), m_title(new Label(config ? config->label() : nullptr, nullptr))
{
    setTopWidget(m_title);
}

void SearchContactScreen::inputKey(char key)
{
    m_search->inputKey(key);
}

void SearchContactScreen::pressDigit(char digit)
{
    inputKey(digit);
}

void SearchContactScreen::moveUp()
{
    m_search->selectPrevious();
}

void SearchContactScreen::moveDown()
{
    m_search->selectNext();
}

void SearchContactScreen::moveLeft()
{
    // Replaces the Left key of Screen, which would go back when the bar has a back key.
    m_search->moveCursorLeft();
}

void SearchContactScreen::moveRight()
{
    m_search->moveCursorRight();
}

void SearchContactScreen::actionChangeKeyboardLayout(Softkey *)
{
    m_search->switchKeyboardLayout();
}

void SearchContactScreen::actionBack()
{
    ScreenStack::instance().exitScreen(nullptr);
}

bool SearchContactScreen::updateLineSoftkeys()
{
    if (!m_search->isInputMode())
        return false;
    if (m_search->text().isEmpty()) {
        setDefaultSoftkeys();
        return true;
    }
    // Only positions 1 to 3 change; position 0 keeps the key it has. The null name empties
    // position 3 while text is being typed.
    setSoftkey(1, "buttonEraseSymbol");
    setSoftkey(2, "buttonChangeKeyboard");
    setSoftkey(3, QString());
    return true;
}

void SearchContactScreen::makeCall(const QString &number)
{
    CallsManager::getInstance().processMakeCall(number.toStdString());
}

void SearchContactScreen::makeCall(const QString &number, int account)
{
    CallsManager::getInstance().commonProcessMakeCall(number.toStdString(), account);
}

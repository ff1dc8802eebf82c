// Credentials of a scanned Wi-Fi network.
#include "menumanager/screens/WiFiAvailableNetworkInputScreen.h"

#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/EditLinesFieldsWidget.h"
#include "menumanager/customwidgets/InputWidget.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/menuconfig/Localization.h"

// Creates its input rows at the first show from the ask flags, edits them key by key and hands the
// texts to the scan list when OK closes the screen. m_loginRow and m_passwordRow hold the row
// positions, -1 for a row that was not asked for. Handlers that change a text or the selection
// finish with updateSoftkeys(), since the erase key depends on the current row and the OK key on
// the asked rows.
WiFiAvailableNetworkInputScreen::WiFiAvailableNetworkInputScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : Screen(config, window),
      m_head(new Label(config ? config->label() : nullptr, window ? window->getTopWidget() : nullptr)),
      m_fields(new EditLinesFieldsWidget(0, window ? window->getMainWidget() : nullptr))
{
    setTopWidget(m_head);
    setMainWidget(m_fields);
    connect(m_fields, &EditLinesFieldsWidget::changeKeyboardLayout, this, &BaseScreen::changeKeyboardLayout);
}

void WiFiAvailableNetworkInputScreen::buildRows()
{
    Localization &loc = Localization::instance();
    if (m_askLogin) {
        m_loginRow = 0;
        m_head->setText(loc.text("loc.login", "Login"));
        if (BaseInputWidget *row = m_fields->insertInputWidget(m_loginRow, BaseInputWidget::Text, QString()))
            row->setPlaceholderKey("loc.enterTheLogin");
    }
    if (m_askPassword) {
        // With both rows asked for, login is row 0 and password row 1; a password alone takes row
        // 0. The heading set by the login branch is then replaced by the joint one.
        m_passwordRow = m_askLogin ? 1 : 0;
        m_head->setText(m_askLogin ? loc.text("loc.LoginAndPassword", "Login and password")
                                   : loc.text("loc.password", "Password"));
        if (BaseInputWidget *row = m_fields->insertInputWidget(m_passwordRow, BaseInputWidget::Password, QString()))
            row->setPlaceholderKey("loc.enterThePassword");
    }
}

void WiFiAvailableNetworkInputScreen::show(ScreenMsg *msg)
{
    // Shown again (from under an error box, say) the rows stay as typed.
    if (m_fields->count() == 0) {
        // The flags are read here, so setNeedLogin() and setNeedPassword() must come before the
        // first show; once rows exist, later changes to the flags add none.
        buildRows();
        m_fields->selectFirstField();
    }
    BaseScreen::show(msg);
}

std::string WiFiAvailableNetworkInputScreen::rowText(int index) const
{
    // An index of -1, meaning a row not asked for, gives an empty text, as does a missing widget.
    BaseInputWidget *row = index >= 0 ? m_fields->inputWidget(index) : nullptr;
    return row ? row->text().toStdString() : std::string();
}

void WiFiAvailableNetworkInputScreen::updateSoftkeys()
{
    BaseInputWidget *current = m_fields->currentInputWidget();
    setSoftkey(1, current && !current->isEmpty() ? "buttonEraseSymbol" : "");
    bool complete = true;
    // Rows at -1 are left out, so a password-only screen offers OK as soon as the password has
    // text.
    for (int row : {m_loginRow, m_passwordRow})
        if (row >= 0 && rowText(row).empty())
            complete = false;
    setSoftkey(3, complete ? "buttonOk" : "");
}

void WiFiAvailableNetworkInputScreen::moveUp()
{
    m_fields->selectPreviousField();
    updateSoftkeys();
}

void WiFiAvailableNetworkInputScreen::moveDown()
{
    m_fields->selectNextField();
    updateSoftkeys();
}

void WiFiAvailableNetworkInputScreen::moveLeft()
{
    m_fields->moveCursorLeft();
}

void WiFiAvailableNetworkInputScreen::moveRight()
{
    m_fields->moveCursorRight();
}

void WiFiAvailableNetworkInputScreen::pressDigit(char digit)
{
    if (BaseInputWidget *row = m_fields->currentInputWidget())
        row->inputKey(digit);
    // The key may have filled the last empty row, so OK is worked out again after each digit.
    updateSoftkeys();
}

void WiFiAvailableNetworkInputScreen::actionBackspace()
{
    if (BaseInputWidget *row = m_fields->currentInputWidget())
        row->backspace();
    updateSoftkeys();
}

void WiFiAvailableNetworkInputScreen::actionChangeKeyboardLayout(Softkey *)
{
    m_fields->switchKeyboardLayout();
}

void WiFiAvailableNetworkInputScreen::actionOk()
{
    // A field that was not asked for is sent empty; takeCredentials() in the scan list ignores it
    // and keeps the saved value.
    ScreenStack::instance().exitScreen(new WiFiCredentialsMsg(m_askLogin ? rowText(m_loginRow) : std::string(),
                                                              m_askPassword ? rowText(m_passwordRow) : std::string()));
}

void WiFiAvailableNetworkInputScreen::actionBack()
{
    // Without a message the scan list starts no connection and drops the pending network.
    ScreenStack::instance().exitScreen(nullptr);
}

// Input screen.
#include "menumanager/screens/InputScreen.h"

#include <phone/cloak.h>

#include <vector>

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/ConfigEvent.h"
#include "menumanager/ForwardSetting.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/EditLinesFieldsWidget.h"
#include "menumanager/customwidgets/InputWidget.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/customwidgets/SoftkeyWidget.h"
#include "menumanager/customwidgets/TimeEditWidget.h"
#include "menumanager/menuconfig/ScreenConfigs.h"
#include "timedatectl/TimeDateCtl.h"

namespace {
// Edits one value in a single input line whose kind follows from the screen's type. The
// constructor looks the type up in a table and inserts the matching widget, show() fills it from
// the configuration or the clock, and the keypad methods change it and then refresh the soft keys.
// OK leads to the system clock for a date or time, to encryption and then the configuration for a
// password, and straight to the configuration for the rest. An unlisted type leaves m_input null,
// so the methods that touch the line check it first.
const char kLogSource[] = "menumanager/screens/InputScreen";
// Room for the encrypted form of a password (base64 of nonce, text and tag).
const size_t kSealedSize = 1024;

// Ties a screen type to the input widget it needs and to the extra wiring the constructor does for
// it: layoutRelay passes on keyboard layout changes, regexp applies the pattern from the screen's
// configuration.
struct InputKind {
    int screenType;
    int inputType;
    bool layoutRelay;
    bool regexp;
};

// A screen type missing here gets no input line at all, so a new input kind needs a row as well as
// its type constant.
const InputKind kKinds[] = {
    {MenuConfig::kScreenInputIP, BaseInputWidget::Ip, false, false},
    {MenuConfig::kScreenInputDomainName, BaseInputWidget::DomainName, true, false},
    {MenuConfig::kScreenInputText, BaseInputWidget::Text, true, false},
    {MenuConfig::kScreenInputLatinAndDigit, BaseInputWidget::LatinAndDigit, true, true},
    {MenuConfig::kScreenInputNumber, BaseInputWidget::Number, true, true},
    {MenuConfig::kScreenInputPassword, BaseInputWidget::Password, true, false},
    {MenuConfig::kScreenInputDate, BaseInputWidget::Date, false, false},
    {MenuConfig::kScreenInputTime, BaseInputWidget::Time, false, false},
};

// Returns a pointer into the static table, which callers must not free, or null for a type that is
// not listed.
const InputKind *kindOf(int screenType)
{
    for (const InputKind &kind : kKinds)
        if (kind.screenType == screenType)
            return &kind;
    return nullptr;
}
}  // namespace

// Both arguments may be null: the title and the line list are then made without a label or a
// parent.
InputScreen::InputScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : Screen(config, window),
      m_head(new Label(config ? config->label() : nullptr, window ? window->getTopWidget() : nullptr)),
      m_inputs(new EditLinesFieldsWidget(0, window ? window->getMainWidget() : nullptr))
{
    auto *input = dynamic_cast<MenuConfig::InputScreenConfig *>(config);
    const std::string typeName = config ? config->typeName() : std::string("unknown");
    if (input) {
        m_node = QString::fromStdString(input->configNode());
        m_param = QString::fromStdString(input->configParam());
    } else {
        ULOG_ERROR("Not supported type: %s", typeName.c_str());
    }
    // Set before the checks below can return early, so a screen without a usable line still has
    // its title and an empty body.
    setTopWidget(m_head);
    setMainWidget(m_inputs);
    const InputKind *kind = config ? kindOf(config->type()) : nullptr;
    if (!kind) {
        // When the cast above failed, the same message has been logged already; this keeps it to
        // one entry.
        if (input)
            ULOG_ERROR("Not supported type: %s", typeName.c_str());
        return;
    }
    m_inputType = kind->inputType;
    m_input = m_inputs->insertInputWidget(0, kind->inputType, QString());
    if (!m_input)
        return;
    // The pattern comes from the input configuration, so a screen of another class keeps the
    // widget's own rules.
    if (kind->regexp && input)
        m_input->setRegExp(input->regexp());
    if (kind->inputType == BaseInputWidget::Password)
        m_input->setPlaceholderKey("loc.enterNewPassword");
    if (kind->layoutRelay)
        connect(m_inputs, &EditLinesFieldsWidget::changeKeyboardLayout, this, &BaseScreen::changeKeyboardLayout);
    // Every kind gets this same object name, not just the address line.
    m_input->setObjectName("InputIpWidget");
}

// The value is read again on each show, so text typed earlier and not saved is replaced. A
// parameter that is not set gives an empty line.
void InputScreen::show(ScreenMsg *msg)
{
    BaseScreen::show(msg);
    if (!m_input) {
        updateSoftkeys();
        return;
    }
    // A stored password is never shown: the line starts empty and OK on it keeps the secret.
    // The date and the time are the clock's, not a parameter's.
    QString value;
    if (auto *clock = dynamic_cast<TimeEditWidget *>(m_input))
        value = clock->currentValue();
    else if (m_inputType != BaseInputWidget::Password)
        value = QString::fromStdString(
            RConfiguration::optionalString(m_node.toStdString(), m_param.toStdString()).value_or(std::string()));
    m_input->setText(value);
    updateSoftkeys();
}

void InputScreen::updateSoftkeys()
{
    if (!m_input) {
        ULOG_ERROR("Input Widget is nullptr");
        return;
    }
    // An empty line has nothing to erase, so it gets the menu's own keys instead of the editing
    // ones.
    if (m_input->isEmpty()) {
        setDefaultSoftkeys();
        return;
    }
    setSoftkey(0, "buttonBack");
    setSoftkey(1, "buttonEraseSymbol");
    setSoftkey(2, "buttonChangeKeyboard");
    // Keeps the wording of the menu: a bar configured with "buttonOk" shows OK here, any other
    // shows Save. actionSave() calls actionOk(), so both names lead to the same work.
    setSoftkey(3, getSoftkeys()->softkeys().contains("buttonOk") ? "buttonOk" : "buttonSave");
}

// The soft keys are refreshed after the key is taken, because the first character turns the line
// from empty to filled and so changes the whole bar.
void InputScreen::inputKey(char key)
{
    if (m_input)
        m_input->inputKey(key);
    updateSoftkeys();
}

void InputScreen::pressDigit(char digit)
{
    inputKey(digit);
}

// Erasing the last character brings the default keys back through updateSoftkeys().
void InputScreen::actionBackspace()
{
    if (m_input)
        m_input->backspace();
    updateSoftkeys();
}

void InputScreen::moveLeft()
{
    if (m_input)
        m_input->moveCursorLeft();
}

void InputScreen::moveRight()
{
    if (m_input)
        m_input->moveCursorRight();
}

// Goes to the list rather than to the line; the list exists even when no line could be made, so no
// null check is needed.
void InputScreen::actionChangeKeyboardLayout(Softkey *)
{
    m_inputs->switchKeyboardLayout();
}

void InputScreen::actionBack()
{
    ScreenStack::instance().exitScreen(nullptr);
}

void InputScreen::actionSave()
{
    actionOk();
}

// Each path leaves the screen only after its value was accepted; a refusal or an error returns
// early and keeps the typed text for another try.
void InputScreen::actionOk()
{
    if (!m_input)
        return;
    const int type = m_inputType;
    if (type == BaseInputWidget::Date || type == BaseInputWidget::Time) {
        if (setClock(type))
            actionBack();
        return;
    }
    if (type == BaseInputWidget::Password) {
        const std::string typed = m_input->text().toStdString();
        if (typed.empty()) {
            actionBack();
            return;
        }
        std::vector<char> sealed(kSealedSize, '\0');
        // The text needs a closing zero inside the buffer: 1023 characters still pass this check,
        // 1024 are refused.
        if (typed.size() >= sealed.size()) {
            ScreenStack::instance().showInternalError();
            return;
        }
        typed.copy(sealed.data(), typed.size());
        // Encrypts in place: the buffer holds the typed text before the call and the text to store
        // after it, which is why it is larger than the password and filled with zeros first.
        const int result = encryptConfigurationParameter(1, sealed.data(), sealed.size());
        if (result != 0) {
            ULOG_ERROR("%s(): the password could not be encrypted: %s", "actionOk", getCryptoAPIError(result));
            ScreenStack::instance().showInternalError();
            return;
        }
        // The string is built up to the first zero byte, so the unused rest of the buffer is not
        // written.
        writeValue(sealed.data());
        actionBack();
        return;
    }
    const std::string value = m_input->text().toStdString();
    // Refused, the screen stays with the typed text under the error.
    if (ForwardSetting::refused(m_node.toStdString(), m_param.toStdString(), value))
        return;
    writeValue(value);
    actionBack();
}

// An entry the editor finds invalid returns false without an error box; the box appears only when
// the clock itself refuses the change.
bool InputScreen::setClock(int type)
{
    auto *editor = dynamic_cast<TimeEditWidget *>(m_input);
    if (!editor || !editor->isValid())
        return false;
    TimeDateCtl &clock = TimeDateCtl::instance();
    const bool set = type == BaseInputWidget::Date ? clock.setDate(m_input->text()) : clock.setTime(m_input->text());
    if (!set)
        ScreenStack::instance().showError("loc.TimeFromNTP", "The time is set by NTP");
    return set;
}

void InputScreen::writeValue(const std::string &value)
{
    ConfigEvent::sendOne(m_node.toStdString(), m_param.toStdString(), value);
}

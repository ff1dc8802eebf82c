// Access check screen.
#include "menumanager/screens/CheckAccessScreen.h"

#include <phone/cloak.h>

#include <string.h>

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/EditLinesFieldsWidget.h"
#include "menumanager/customwidgets/InfoBanner.h"
#include "menumanager/customwidgets/InputWidget.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/customwidgets/TypedInputWidgets.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/screens/ScreenMsg.h"

namespace {
// Asks for the PIN or the administrator password and, after a correct entry, replaces itself with
// the wanted settings screen. show() picks the mode from the configuration, and from then on the
// key handlers work on whatever currentInput() returns. actionOk() first looks at the wait, then
// lets matches() compare the entry and count a failure, and openTarget() ends the visit. The
// failure count and the end of the wait are shared by all instances, so closing and reopening the
// screen does not clear them.
const char kLogSource[] = "menumanager/screens/CheckAccessScreen";
const char kSystemSettings[] = "Settings.System";
const char kCheckScreen[] = "Settings.CheckAccess";
const char kAccessNode[] = "config.System.Access.Menu";
const char kPinNode[] = "config.System.PIN";
const char kPasswordsNode[] = "config.System.Passwords";
// Decrypted in place: room for the encrypted text and the clear one.
const size_t kSecretSize = 1024;
const int kBannerMargin = 40;

using SteadyClock = std::chrono::steady_clock;
int g_failures = 0;
// As long as no failure has set it, this is the clock's epoch, which lies in the past, so
// secondsToWait() gives 0.
SteadyClock::time_point g_waitUntil;
int g_waitStepMs = CheckAccessScreen::kWaitStepMs;
std::function<SteadyClock::time_point()> g_clock = SteadyClock::now;

// Compares the whole buffers whatever they hold, so the time taken tells nothing of where
// the texts differ.
bool sameSecret(const char *a, const char *b, size_t size)
{
    // Gathers the differing bits of all the bytes without leaving the loop early: 'a' against 'b'
    // leaves 3 in diff, and later equal bytes cannot clear it.
    unsigned char diff = 0;
    for (size_t i = 0; i < size; ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Seconds left of the wait after repeated failures; 0 when none.
int secondsToWait()
{
    // Rounded up, so a wait still running is not shown as 0 s: 1 ms left gives 1, 5000 ms gives 5
    // and 5001 ms gives 6. A time already past is negative and gives 0.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(g_waitUntil - g_clock()).count();
    return left > 0 ? static_cast<int>((left + 999) / 1000) : 0;
}

QString waitText(int seconds)
{
    return QString::fromStdString(Localization::instance().text("loc.AccessWait", "Try again in %1 s"))
        .replace("%1", QString::number(seconds));
}
}  // namespace

CheckAccessScreen::CheckAccessScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : Screen(config, window),
      m_banner(new InfoBanner(getSoftkeys(), window)),
      m_head(new Label(config ? config->label() : nullptr, window ? window->getTopWidget() : nullptr)),
      m_inputs(new EditLinesFieldsWidget(0, window ? window->getMainWidget() : nullptr)),
      m_bannerTimer(new QTimer(this))
{
    // One timer, restarted by each refusal, so a second one stays its full time.
    m_bannerTimer->setSingleShot(true);
    // Each refuse() starts this interval anew; the timeout only hides the banner, which is kept
    // for the next refusal.
    m_bannerTimer->setInterval(kFailureShownMs);
    connect(m_bannerTimer, &QTimer::timeout, m_banner, &QWidget::hide);
    setTopWidget(m_head);
    setMainWidget(m_inputs);
    // Both inputs are made once, here; show() hides the one that the mode does not use.
    m_password = m_inputs->insertInputWidget(0, BaseInputWidget::Password, QString());
    m_pin = new InputPINWidget(m_inputs, QString());
    m_inputs->insertWidget(1, m_pin);
    m_password->setObjectName("InputIpWidget");
    m_pin->setObjectName("InputIpWidget");
    connect(m_inputs, &EditLinesFieldsWidget::changeKeyboardLayout, this, &BaseScreen::changeKeyboardLayout);
    // The area is mapped to window coordinates because the banner is made with the window, and
    // then narrowed on both sides: a body 320 wide at x 0 gives a banner 240 wide at x 40.
    if (QWidget *body = window ? window->getMainWidget() : nullptr)
        m_banner->fitTo(QRect(body->mapTo(window, QPoint(0, 0)), body->size()).adjusted(kBannerMargin, 0, -kBannerMargin, 0));
}

CheckAccessScreen::~CheckAccessScreen()
{
    // The banner was created with the window and not with this screen, so it is deleted here
    // explicitly.
    delete m_banner;
}

bool CheckAccessScreen::guards(const std::string &name)
{
    // The length leaves out the terminating zero. The prefix must be followed by the end or a dot:
    // "Settings.System.Network" is guarded, "Settings.Systems" is not. A name shorter than the
    // prefix already fails the compare, so name[length] is not read for it.
    const size_t length = sizeof kSystemSettings - 1;
    return name.compare(0, length, kSystemSettings) == 0 && (name.size() == length || name[length] == '.');
}

bool CheckAccessScreen::passed()
{
    const QList<BaseScreen *> screens = ScreenStack::instance().screens();
    return std::any_of(screens.begin(), screens.end(), [](BaseScreen *s) { return s && guards(s->getName()); });
}

bool CheckAccessScreen::required()
{
    // A missing or mistyped value asks.
    return RConfiguration::optionalString(kAccessNode, "Password").value_or(std::string()) != "false";
}

BaseScreen *CheckAccessScreen::createFor(const std::string &name)
{
    // A null screen fails the cast as well and is returned as null, so the caller has to check the
    // result.
    ScreenFactory &factory = ScreenFactory::instance();
    BaseScreen *screen = factory.createByConfig(factory.getConfigObject(kCheckScreen));
    if (auto *check = dynamic_cast<CheckAccessScreen *>(screen))
        check->setTarget(QString::fromStdString(name));
    return screen;
}

void CheckAccessScreen::setTarget(const QString &name)
{
    // A refused name leaves the earlier target in place.
    if (guards(name))
        m_target = name;
    else
        ULOG_ERROR("%s(): not a system settings screen: %s", "setTarget", qPrintable(name));
}

void CheckAccessScreen::resetFailures()
{
    g_failures = 0;
    g_waitUntil = SteadyClock::time_point();
    g_waitStepMs = kWaitStepMs;
    g_clock = SteadyClock::now;
}

void CheckAccessScreen::setWaitStepForTest(int ms)
{
    g_waitStepMs = ms;
}

void CheckAccessScreen::setClockForTest(std::function<std::chrono::steady_clock::time_point()> clock)
{
    g_clock = std::move(clock);
}

BaseInputWidget *CheckAccessScreen::currentInput() const
{
    // Before show() has chosen a mode the password input is returned, with an error line, so
    // callers always get one of the two inputs.
    if (m_mode == Pin)
        return m_pin;
    if (m_mode != Password)
        ULOG_ERROR("Unknown type of verification, using a password");
    return m_password;
}

void CheckAccessScreen::show(ScreenMsg *msg)
{
    // The target is taken first, because the message is deleted or handed on below. A message with
    // other text leaves the target as it was.
    if (msg && guards(msg->getText()))
        m_target = msg->getText();
    if (!required()) {
        // BaseScreen::show() is not reached on this path, so the message is released here.
        delete msg;
        openTarget();
        return;
    }
    // Both a missing and an empty PIN lead to the password; only the missing one is logged.
    const std::optional<std::string> code = RConfiguration::optionalString(kPinNode, "Code");
    if (!code)
        ULOG_ERROR("%s", RConfiguration::Exeception("Code").message().c_str());
    // The mode must be set before showPrompt(), currentInput() and the softkeys, which all depend
    // on it.
    m_mode = code && !code->empty() ? Pin : Password;
    BaseScreen::show(msg);
    const bool pin = m_mode == Pin;
    showPrompt();
    (pin ? m_password : m_pin)->hide();
    (pin ? m_pin : m_password)->show();
    currentInput()->setFocus();
    setSoftkey(2, pin ? QString() : QString("buttonChangeKeyboard"));
    updateSoftkeys();
}

void CheckAccessScreen::showPrompt()
{
    // A language change may come before the first show(); without a mode there is no prompt to
    // choose yet.
    if (m_mode != Unset)
        m_head->setText(Localization::instance().value(m_mode == Pin ? "loc.enterThePIN" : "loc.enterThePassword"));
}

void CheckAccessScreen::updateLanguage()
{
    Screen::updateLanguage();
    showPrompt();
}

void CheckAccessScreen::updateSoftkeys()
{
    if (currentInput()->isEmpty()) {
        setSoftkey(1, QString());
        return;
    }
    setSoftkey(1, "buttonEraseSymbol");
    setSoftkey(3, "buttonOk");
}

void CheckAccessScreen::moveLeft()
{
    currentInput()->moveCursorLeft();
}

void CheckAccessScreen::moveRight()
{
    currentInput()->moveCursorRight();
}

void CheckAccessScreen::pressDigit(char key)
{
    currentInput()->inputKey(key);
    updateSoftkeys();
}

void CheckAccessScreen::actionBackspace()
{
    currentInput()->backspace();
    updateSoftkeys();
}

// Only the password has layouts to switch; show() leaves the key blank in PIN mode to agree with
// this.
void CheckAccessScreen::actionChangeKeyboardLayout(Softkey *)
{
    if (m_mode == Password)
        m_password->switchKeyboardLayout();
}

void CheckAccessScreen::actionBack()
{
    ScreenStack::instance().exitScreen(nullptr);
}

void CheckAccessScreen::actionOk()
{
    // An empty entry is ignored and does not count as a failure.
    const QString typed = currentInput()->text();
    if (typed.isEmpty())
        return;
    // During the wait the entry is neither compared nor counted, so pressing OK does not lengthen
    // the wait. The typed text stays in the input.
    if (const int wait = secondsToWait()) {
        refuse(waitText(wait));
        return;
    }
    if (!matches(typed))
        return;
    // Only the count needs clearing: the end of the wait was found to be past a few lines above.
    g_failures = 0;
    ULOG_INFO("Correct password was entered");
    openTarget();
}

// Decrypts the stored value and compares it with the entry in two buffers of equal, fixed size. A
// mismatch is dealt with here too: it is counted, may set a wait, shows the banner and clears the
// input, so the caller only has to return.
bool CheckAccessScreen::matches(const QString &typed)
{
    const bool pin = m_mode == Pin;
    const char *node = pin ? kPinNode : kPasswordsNode;
    const char *param = pin ? "Code" : "AdminPassword";
    const Localization &loc = Localization::instance();
    QString text = QString::fromStdString(pin ? loc.text("loc.PINError", "Invalid PIN")
                                              : loc.text("loc.AuthError", "Password incorrect"));
    // A reference that cannot be read or decrypted refuses like a wrong entry.
    bool equal = false;
    const std::optional<std::string> stored = RConfiguration::optionalString(node, param);
    if (!stored) {
        ULOG_ERROR("%s", RConfiguration::Exeception(param).message().c_str());
    } else {
        // Both buffers start zeroed, so equal texts are equal over the whole size. The copy takes
        // at most 1023 bytes, which leaves a terminating zero.
        char reference[kSecretSize] = {};
        char entry[kSecretSize] = {};
        stored->copy(reference, kSecretSize - 1);
        const int result = decryptConfigurationParameter(1, reference, kSecretSize);
        if (result != 0) {
            ULOG_ERROR("%s(): the stored value could not be decrypted: %s", "actionOk", getCryptoAPIError(result));
        } else {
            // The clear text is shorter than the encrypted one it overwrote: drop the rest.
            const size_t length = strnlen(reference, kSecretSize);
            memset(reference + length, 0, kSecretSize - length);
            QByteArray utf8 = typed.toUtf8();
            // A longer entry cannot match: it is not copied, so the compare sees a difference.
            if (static_cast<size_t>(utf8.size()) < kSecretSize)
                memcpy(entry, utf8.constData(), utf8.size());
            else
                entry[0] = static_cast<char>(~reference[0]);
            explicit_bzero(utf8.data(), utf8.size());
            equal = sameSecret(reference, entry, kSecretSize);
        }
        // Wiped on the decryption error path as well. explicit_bzero() is used because a plain
        // memset() of a buffer that is not read again may be optimised away.
        explicit_bzero(reference, sizeof reference);
        explicit_bzero(entry, sizeof entry);
    }
    if (equal)
        return true;
    ULOG_INFO("Incorrect password was entered");
    // With the default step the first two failures set no wait. The third gives 5000 * (3 - 3 +
    // 1), which is 5 s, the fourth 10 s and the fifth 15 s, until a correct entry resets the
    // count.
    if (++g_failures >= kFreeFailures)
        g_waitUntil = g_clock() + std::chrono::milliseconds(g_waitStepMs * (g_failures - kFreeFailures + 1));
    if (const int wait = secondsToWait())
        text += "\n" + waitText(wait);
    refuse(text);
    clearEntry();
    return false;
}

void CheckAccessScreen::refuse(const QString &text)
{
    m_banner->setText(text);
    m_banner->show();
    m_banner->raise();
    m_bannerTimer->start();
}

void CheckAccessScreen::clearEntry()
{
    // Hiding the password line drops the text it keeps behind its mask.
    BaseInputWidget *input = currentInput();
    input->hide();
    input->setText(QString());
    input->show();
    // Hiding a widget takes the focus from it, so it is given back for the next attempt.
    input->setFocus();
    updateSoftkeys();
}

void CheckAccessScreen::openTarget()
{
    ScreenFactory &factory = ScreenFactory::instance();
    const std::string name = m_target.isEmpty() ? std::string(kSystemSettings) : m_target.toStdString();
    // The check is passed here: the target is made without going through it again.
    BaseScreen *screen = factory.createByConfig(factory.getConfigObject(name));
    // When the target cannot be made, the check stays on the display.
    if (!screen)
        return;
    // Replaced, not covered: with the target on the stack in place of the check, passed() is true
    // for the screens opened from it.
    ScreenStack::instance().replaceScreen(screen, nullptr);
}

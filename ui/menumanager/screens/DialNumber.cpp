// Dial-number screen.
#include "menumanager/screens/DialNumber.h"

#include <QLabel>

#include "calls/CallsManager.h"
#include "calls/LocalConference.h"
#include "configmanager/RConfiguration.h"
#include "dialplan/Dialplan.h"
#include "menumanager/AccountManager.h"
#include "menumanager/ScreenStack.h"

namespace {
// Longer numbers are not a phone number; the SIP program's fields end at 255 bytes.
const size_t kMaxDigits = 255;
}  // namespace

DialNumber::DialNumber(MenuConfig::ScreenConfig *config, MenuWindow *window) : Screen(config, window), m_text(addLine("dialNumber"))
{
}

void DialNumber::enter(ScreenMsg *message)
{
    m_number.clear();
    showNumber();
    BaseScreen::enter(message);
}

void DialNumber::showNumber()
{
    m_text->setText(QString::fromStdString(m_number));
}

void DialNumber::exit()
{
    if (Dialplan *plan = AccountManager::instance().currentDialplan())
        plan->reset();
    // Left without a second call: the joined first call stays joined.
    LocalConference &conference = LocalConference::getInstance();
    if (conference.isNewCallProcess())
        conference.setStateNone();
    Screen::exit();
}

void DialNumber::pressDigit(char digit)
{
    Dialplan *plan = AccountManager::instance().currentDialplan();
    if (digit == '#' && plan && plan->isEnabled() && stopDialAtHash()) {
        // '#' ends the number: the plan dials what was typed before it, or shows its error.
        plan->processDigit(true, m_number);
        return;
    }
    if (m_number.size() < kMaxDigits)
        m_number.push_back(digit);
    showNumber();
    if (plan)
        plan->analyzeNumber(m_number);
}

void DialNumber::actionOk()
{
    const std::string number = m_number;
    Dialplan *plan = AccountManager::instance().currentDialplan();
    if (plan && plan->isEnabled()) {
        plan->processDigit(false, number);
        return;
    }
    CallsManager &calls = CallsManager::getInstance();
    LocalConference &conference = LocalConference::getInstance();
    if (!conference.isNewCallProcess()) {
        calls.callNumber(number);
        return;
    }
    // The second call of a local conference.
    const int id = calls.saveAddCall(number);
    if (id >= 0) {
        conference.addCall(id);
        conference.setStateCreatingProcess();
    }
}

void DialNumber::actionAccount(int account)
{
    AccountManager &accounts = AccountManager::instance();
    for (int other = 1; other <= AccountManager::kAccounts; ++other)
        if (other != account && AccountManager::isAccountEnabled(other))
            accounts.dialplan(other)->reset();
    accounts.changeCurrentAccount(account);
    // The new account's plan starts clean; the typed number meets it with the next key.
    if (Dialplan *plan = accounts.currentDialplan())
        plan->processDigit(false, std::string());
}

void DialNumber::moveLeft()
{
    keepNumber();
}

void DialNumber::moveRight()
{
    keepNumber();
}

bool DialNumber::keepNumber()
{
    // An editing key that keeps the number gives the user the full inter-digit time again.
    if (Dialplan *plan = AccountManager::instance().currentDialplan())
        plan->updateTimers();
    return true;
}

bool DialNumber::stopDialAtHash()
{
    const int account = AccountManager::instance().currentAccount();
    const std::string node =
        "config.VoIP.Accounts.Account" + std::to_string(account) + ".SupplementaryServices.StopDialAtHash";
    return RConfiguration::optionalBool(node, "Enable").value_or(false);
}

void DialNumber::actionBack()
{
    if (m_number.empty()) {
        ScreenStack::instance().exitScreen(nullptr);
        return;
    }
    m_number.pop_back();
    showNumber();
    // Candidates only shrink as keys come: a shorter number is looked up afresh.
    if (Dialplan *plan = AccountManager::instance().currentDialplan()) {
        plan->reset();
        if (!m_number.empty())
            plan->analyzeNumber(m_number);
    }
}

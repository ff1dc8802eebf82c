// Placing a key's call.
#include "menumanager/command/CallPlacing.h"

#include "audio/Audio.h"
#include "calls/CallsManager.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/ScreenStack.h"

namespace CallPlacing {

// Holds the steps by which a key press becomes a call. The two checks, on the top screen and on
// the account, are the caller's to make, because place() makes neither itself.
bool topTakesCall(bool withTransferAndForward)
{
    const ScreenStack &stack = ScreenStack::instance();
    if (stack.isRootOnTop() || stack.isCallScreenOnTop() || stack.isDialNumberOnTop() || stack.isBLFPickupOnTop())
        return true;
    return withTransferAndForward && (stack.isTop("Transfer") || stack.isTop("Forward"));
}

bool refuseDisabledAccount(int account)
{
    if (AccountManager::isAccountEnabled(account))
        return false;
    ScreenStack::instance().showError("loc.accountDisabled", "Account disabled");
    return true;
}

int place(const QString &number, int account, bool pickup, const char *logSource, const char *step)
{
    // The local has the name other files give their log constant, so the lines below are logged
    // under the caller's source.
    const char *kLogSource = logSource;
    CallsManager &calls = CallsManager::getInstance();
    const int id = calls.addOutgoingCall(number, account);
    // A failed add ends here, before audio, screen or SIP program is touched.
    if (id == -1) {
        ULOG_ERROR("%s(): toCallId=%d. Aborted", step, id);
        return -1;
    }
    ULOG_DEBUG("Added call. id: %d, number: %s, account: %d", id, number.toUtf8().constData(), account);
    // A device already in use is left as it is.
    if (Audio::getInstance().isStandby())
        Audio::getInstance().selectCallDevice();
    ScreenStack::instance().switchToCall(id, nullptr);
    calls.sendMakeCall(id, pickup ? 1 : 0);
    return id;
}

}  // namespace CallPlacing

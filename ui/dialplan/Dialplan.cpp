// The per-account dial-plan engine: plan loading, the candidate list, the three roads to a
// decision (a key that completes a route, the dial key, a timer) and the final action.
#include "dialplan/Dialplan.h"

#include <QTimer>

#include <strings.h>

#include "audio/Audio.h"
#include "calls/CallsManager.h"
#include "calls/LocalConference.h"
#include "configmanager/RConfiguration.h"
#include "dialplan/DialplanFormater.h"
#include "dialplan/DialplanMatcher.h"
#include "dialplan/DialplanParser.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MessageSender.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/screens/ScreenMsg.h"

// Follows a typed number against one account's compiled plan and decides when and how it is
// dialled. A changed number goes through analyzeNumber(), which refreshes the candidates in m_refs
// and then dials, arms the per-route timers or reports an error; processDigit() and the timer tick
// can force a decision on the same list. A road that picks a route sets m_finalRoute and m_final
// before it calls finalAction(), which acts on them and ends in reset(). Since reset() empties
// m_refs, a loop over the candidates has to be left at once after finalAction().
static const char *kLogSource = "dialplan/Dialplan";

namespace {

// The L and S values count ticks, so at this interval they are seconds.
const int kTickMs = 1000;
const int kErrorTimeMs = 3000;
const uint8_t kDialTone = 1;

struct ErrorText {
    const char *key;
    const char *fallback;
};
// Indexed directly by DialplanError, so the order must follow that enum.
const ErrorText kErrors[] = {
    {"loc.mNoRouteToDestination", "No route to destination"},
    {"loc.mNoSuchRoute", "No such route"},
    {"loc.mForbiddenNumber", "Forbidden number"},
};

}  // namespace

// The timer has no parent object, so the destructor deletes it. It is only connected here;
// analyzeNumber() starts it.
Dialplan::Dialplan(uint32_t account) : m_account(account), m_timer(new QTimer)
{
    m_timer->setInterval(kTickMs);
    MessageSender::instance().cmAttach(*this, {node(".Dialplan") + ",regexp"});
    loadRegexp(node(".Dialplan"), "regexp");
    connect(m_timer, &QTimer::timeout, this, &Dialplan::timerProcess);
}

Dialplan::~Dialplan()
{
    MessageSender::instance().cmDetach(*this, {node(".Dialplan") + ",regexp"});
    delete m_timer;
}

// For account 2 and ".Dialplan" this gives "config.VoIP.Accounts.Account2.Dialplan"; tail brings
// its own leading dot.
std::string Dialplan::node(const char *tail) const
{
    return "config.VoIP.Accounts.Account" + std::to_string(m_account) + tail;
}

void Dialplan::configNotify(const ObserverKeyList &keys)
{
    for (const auto &[changed, param] : keys)
        if (changed == node(".Dialplan") && param == "regexp")
            loadRegexp(changed, param);
}

bool Dialplan::isTiming() const
{
    return m_timer->isActive();
}

// The L and S counts keep their number of ticks, so a shorter interval speeds up all timers alike.
void Dialplan::setTickInterval(int ms)
{
    m_timer->setInterval(ms);
}

// Replaces m_routes only when both parsing and compiling succeed; otherwise the routes loaded
// before stay in place.
void Dialplan::loadRegexp(const std::string &planNode, const std::string &param)
{
    std::string text;
    try {
        text = RConfiguration::instance().getString(planNode, param);
    } catch (const RConfiguration::Exeception &e) {
        // Nothing has been changed yet, so the earlier plan and m_enabled stay in force.
        ULOG_ERROR("%s", e.message().c_str());
        return;
    }
    // Candidates name routes by id: a number in progress does not survive a new plan.
    if (!m_number.empty() || !m_refs.empty())
        reset();
    if (text.empty()) {
        // Without a plan analyzeNumber() returns true at once and processDigit() leaves the key to
        // the caller.
        m_enabled = false;
        return;
    }
    m_enabled = true;
    DialplanParser parser;
    DialplanFormater formater;
    if (parser.parse(text) && formater.format(parser.routes(), parser.commonLongTimer(), parser.commonShortTimer())) {
        std::list<Route> compiled = formater.routes();
        m_routes.assign(compiled.begin(), compiled.end());
    }
    ULOG_INFO("Regexp %s", text.c_str());
}

// An id doubles as an index: DialplanFormater numbers the routes 0, 1, 2 in plan order and
// loadRegexp() copies them in that order. The result is null for -1, which m_finalRoute holds when
// no candidate is left, and for an id beyond the plan.
const Route *Dialplan::route(int id) const
{
    return id >= 0 && static_cast<size_t>(id) < m_routes.size() ? &m_routes[id] : nullptr;
}

// Takes the whole number typed so far, not the last key. updateRouteRefList() sets m_finalRoute,
// m_playDialtone and m_final, and the outcome follows from them: no candidate ends the number, a
// fully dialled one goes to timersDialFinal(), and anything else restarts the long timers.
bool Dialplan::analyzeNumber(const std::string &number)
{
    if (!m_enabled)
        return true;
    ULOG_DEBUG("[account=%d] Analyze dialplan for number <%s>", m_account, number.c_str());
    m_number = number;
    // Starting a running QTimer restarts its interval, so a full tick passes after a key before
    // the counts go down.
    m_timer->start();
    if (!updateRouteRefList()) {
        ULOG_DEBUG("Account %d: no search result found", m_account);
        return true;
    }
    if (m_finalRoute < 0) {
        ULOG_DEBUG("Account %d: no route for number <%s>", m_account, number.c_str());
        // The list is empty here, so this leads straight to finalAction(), which reports the
        // missing route, or stays silent for an empty number, and resets.
        timersDialFinal();
        return true;
    }
    // The tone is switched only when the wanted state differs from the current one, so further
    // keys with the same result do not restart it.
    if (m_dialtoneOn && !m_playDialtone) {
        Audio::getInstance().stopTone();
        m_dialtoneOn = false;
    } else if (!m_dialtoneOn && m_playDialtone) {
        m_dialtoneOn = true;
        Audio::getInstance().playTone(kDialTone);
    }
    // True from timersDialFinal() means that finalAction() has run, hence the negation; false
    // leaves the candidates waiting on their timers.
    if (m_final)
        return !timersDialFinal();
    startRouteTimers();
    return true;
}

// Adds at the front because the caller walks m_routes from last to first: m_refs ends up in plan
// order, and loops over it meet the earliest route first. The timers are loaded but off.
void Dialplan::addRouteRef(const Route &r, const RouteRef &flags)
{
    RouteRef ref = flags;
    ref.id = static_cast<int>(r.id());
    ref.Lcount = ref.Linit = r.longTimer();
    ref.Scount = ref.Sinit = r.shortTimer();
    ref.Lon = ref.Son = false;
    m_refs.push_front(ref);
}

// False means that no matching took place, as the proxy mode could not be read or the account is
// not enabled. True with an empty list means that the number fits no route.
bool Dialplan::updateRouteRefList()
{
    int enabled = 0;
    RConfiguration::instance().getBool(node(".Common"), "Enable", enabled);
    std::string proxyMode;
    try {
        proxyMode = RConfiguration::instance().getString(node(".SIP.Proxy.Common"), "ProxyServerMode");
    } catch (const RConfiguration::Exeception &e) {
        ULOG_ERROR("%s", e.message().c_str());
        return false;
    }
    if (!enabled) {
        ULOG_ERROR("Account %d: disable", m_account);
        m_finalRoute = -1;
        m_playDialtone = false;
        m_final = true;
        return false;
    }
    // The SIP program reads this word without case; "off" is what the default tree writes.
    bool proxyOff = strcasecmp(proxyMode.c_str(), "Off") == 0;
    int finalId = -1;
    bool dialtone = false;
    DialplanMatcher m;
    // An empty list makes the whole plan be searched. Otherwise only the remaining candidates are
    // tested again, so a dropped route can return only after the list has been emptied.
    if (m_refs.empty()) {
        for (auto r = m_routes.rbegin(); r != m_routes.rend(); ++r) {
            if (r->host().empty() && !r->isPickup() && proxyOff) {
                ULOG_DEBUG("SIP proxy is off");
                continue;
            }
            if (!m.matchRoute(*r, m_number))
                continue;
            ULOG_DEBUG("%d %d %d %d", m.fulldialed, m.cant_dial_more, m.fullmatch, m.play_dialtone);
            RouteRef flags;
            flags.fulldialed = m.fulldialed;
            flags.cant_dial_more = m.cant_dial_more;
            flags.fullmatch = m.fullmatch;
            addRouteRef(*r, flags);
            if (m.play_dialtone)
                dialtone = true;
            if (finalId < 0 && m.fulldialed) {
                finalId = static_cast<int>(r->id());
                if (m.cant_dial_more)
                    dialtone = m.play_dialtone;
            }
        }
    } else {
        for (auto ref = m_refs.begin(); ref != m_refs.end();) {
            const Route *r = route(ref->id);
            if (!r || !m.matchRoute(*r, m_number)) {
                ref = m_refs.erase(ref);
                continue;
            }
            ref->fulldialed = m.fulldialed;
            ref->cant_dial_more = m.cant_dial_more;
            ref->fullmatch = m.fullmatch;
            dialtone = m.play_dialtone;
            if (finalId < 0 && m.fulldialed) {
                finalId = ref->id;
                if (m.cant_dial_more)
                    dialtone = m.play_dialtone;
            }
            ULOG_DEBUG("id = %d play_dialtone = %d final_id = %d fulldialed = %d cant_dial_more = %d fullmatch = %d",
                       ref->id, m.play_dialtone, finalId, m.fulldialed, m.cant_dial_more, m.fullmatch);
            ++ref;
        }
    }
    ULOG_DEBUG("RouteRefList.size = %d", static_cast<int>(m_refs.size()));
    if (m_refs.empty()) {
        m_finalRoute = -1;
        m_playDialtone = false;
        m_final = true;
    } else {
        m_playDialtone = dialtone;
        // With nothing fully dialled the front candidate only shows analyzeNumber() that the list
        // is not empty; m_final stays false, so finalAction() would not accept it.
        m_finalRoute = finalId < 0 ? m_refs.front().id : finalId;
        m_final = finalId >= 0;
    }
    return true;
}

// A long timer of 0 means the route has none.
void Dialplan::armLong(RouteRef &ref)
{
    const Route *r = route(ref.id);
    ref.Lcount = ref.Linit = r ? r->longTimer() : 0;
    ref.Lon = ref.Linit > 0;
}

// Used while no candidate is fully dialled: they wait on their long timers, and the short ones
// stay off because there is nothing complete to dial.
void Dialplan::startRouteTimers()
{
    ULOG_DEBUG("Account %d: dial candidates", m_account);
    for (RouteRef &ref : m_refs) {
        armLong(ref);
        const Route *r = route(ref.id);
        ref.Scount = ref.Sinit = r ? r->shortTimer() : 0;
        ref.Son = false;
        ULOG_DEBUG("Account %d: route %d: L %d enable, S %d disable", m_account, ref.id, ref.Linit, ref.Sinit);
    }
}

// Refills the counts but leaves Lon and Son alone, so a timer that is off stays off.
void Dialplan::updateTimers()
{
    ULOG_DEBUG("Account %d: update dialplan timers", m_account);
    for (RouteRef &ref : m_refs) {
        ref.Lcount = ref.Linit;
        ref.Scount = ref.Sinit;
    }
}

// Decides whether a complete candidate is dialled now. Take route 0 "XX" with S 5, route 1 "XXX"
// and the number "12": route 1 lacks a key, so waitForMore is true, route 0 starts its short
// timer, route 1 its long one, and the result is false. With S 0 on route 0 the last branch dials
// it at once in spite of route 1.
bool Dialplan::timersDialFinal()
{
    ULOG_DEBUG("%s(): [account=%d] Process timer dial final route", "timersDialFinal", m_account);
    if (m_refs.empty()) {
        ULOG_DEBUG("Account %d: no routes found", m_account);
        finalAction();
        return true;
    }
    bool waitForMore = false;
    for (const RouteRef &ref : m_refs) {
        const Route *r = route(ref.id);
        if (!ref.fulldialed || (!ref.cant_dial_more && r && r->shortTimer() > 0))
            waitForMore = true;
    }
    for (RouteRef &ref : m_refs) {
        const Route *r = route(ref.id);
        if (!r)
            continue;
        // Being fully dialled is not enough: for "X{3,5}" and "12" the matcher sets fulldialed but
        // not fullmatch, since two keys are below the minimum of three. Such a route waits on its
        // long timer.
        if (!(ref.fulldialed && ref.fullmatch)) {
            if (!ref.Lon)
                armLong(ref);
            updateTimers();
            continue;
        }
        ref.Lon = false;
        uint8_t S = r->shortTimer();
        if (S > 0) {
            ULOG_DEBUG("short timer");
            ref.Scount = ref.Sinit = S;
            ref.Son = true;
        }
        if ((S == 0 || ref.cant_dial_more) && !waitForMore) {
            m_finalRoute = ref.id;
            m_final = true;
            // Set before finalAction(), which reads the flag in transfer mode.
            CallsManager::getInstance().setAutoDial(true);
            // This empties m_refs, so ref must not be used afterwards.
            finalAction();
            return true;
        }
        if (S == 0 && ref.cant_dial_more && waitForMore) {
            m_finalRoute = ref.id;
            m_final = true;
            finalAction();
            return true;
        }
    }
    return false;
}

// The user wants to dial now, so the first complete candidate in plan order wins, even if it could
// take more keys or another route is still waiting for some.
bool Dialplan::timersDetermineNowFinal()
{
    ULOG_DEBUG("%s(): [account=%d] Process final route", "timersDetermineNowFinal", m_account);
    if (m_refs.empty()) {
        ULOG_DEBUG("Account %d: no routes found", m_account);
        return false;
    }
    for (RouteRef &ref : m_refs) {
        ref.Lon = ref.Son = false;
        if (ref.fulldialed && ref.fullmatch) {
            ULOG_DEBUG("Account %d: fulldialed route %d", m_account, ref.id);
            m_finalRoute = ref.id;
            m_final = true;
            // In transfer mode a cleared flag makes finalAction() carry out the transfer;
            // tickTimers() sets it and so gets a call to the number instead.
            if (CallsManager::getInstance().isTransferMode())
                CallsManager::getInstance().setAutoDial(false);
            finalAction();
            return true;
        }
    }
    return false;
}

// Counts one tick for the candidates: ended long timers drop their routes, then an ended short
// timer dials its route. False means that no candidate is left.
bool Dialplan::tickTimers()
{
    // A number can be left without candidates when its account is disabled or the proxy mode
    // cannot be read; the next tick then reports it as a missing route.
    if (m_refs.empty())
        return false;
    const RouteRef &first = m_refs.front();
    if (first.Lon)
        ULOG_DEBUG("Account %d: regex pre sec \"%s\" timer (%d)", m_account, "L", first.Lcount);
    else
        ULOG_DEBUG("Account %d: regex pre sec \"%s\" timer (%d)", m_account, "S", first.Son ? first.Scount : -1);
    for (auto ref = m_refs.begin(); ref != m_refs.end();) {
        // The value is tested before it is lowered, so an L of 5 drops the route on the fifth
        // tick. armLong() sets Lon only for values above 0, so the count reaches 1 before it could
        // wrap.
        if (ref->Lon && ref->Lcount-- == 1) {
            ULOG_DEBUG("Account %d; reset route %d by long timeout %d", m_account, ref->id, ref->Linit);
            ref = m_refs.erase(ref);
            continue;
        }
        ++ref;
    }
    if (m_refs.empty()) {
        ULOG_DEBUG("Account %d: no routes left", m_account);
        return false;
    }
    // Comes after the long timers, so a route dropped in this tick can no longer be dialled by its
    // short timer.
    for (RouteRef &ref : m_refs) {
        if (ref.Son && ref.Scount-- == 1) {
            m_finalRoute = ref.id;
            m_final = true;
            if (CallsManager::getInstance().isTransferMode())
                CallsManager::getInstance().setAutoDial(true);
            finalAction();
            return true;
        }
    }
    return true;
}

void Dialplan::timerProcess()
{
    if (m_number.empty())
        return;
    if (!tickTimers()) {
        ULOG_WARNING("Account %d: Dialplan timeout. No route for this number", m_account);
        reset();
        showError(NoRouteToDestination);
    }
}

bool Dialplan::processDigit(bool atHash, const std::string &number)
{
    int stopAtHash = 0;
    RConfiguration::instance().getBool(node(".SupplementaryServices.StopDialAtHash"), "Enable", stopAtHash);
    if (!analyzeNumber(number))
        return true;
    ULOG_DEBUG("Process Analize Dialplan");
    // With StopDialAtHash off, '#' is an ordinary key and its part ended with the analysis above;
    // without a plan there is nothing to decide here.
    if ((atHash && !stopAtHash) || !m_enabled)
        return true;
    if (!timersDetermineNowFinal()) {
        reset();
        if (!number.empty())
            showError(NoRouteToDestination);
    }
    return false;
}

// Turns the chosen route and m_number into a call, a transfer or an error. showError() prints
// m_number, so reset() has to come last; it also runs after a refused call.
void Dialplan::finalAction()
{
    m_timer->stop();
    m_dialtoneOn = false;
    ULOG_DEBUG("Dialplan final action start");
    const Route *r = m_final ? route(m_finalRoute) : nullptr;
    if (!r) {
        ULOG_ERROR("No final route");
        if (!m_number.empty())
            showError(NoRouteToDestination);
    } else if (r->forbidden()) {
        ULOG_INFO("Can not dial forbidden rule");
        showError(ForbiddenNumber);
    } else if (!r->prefixSubValue().empty() && !DialplanMatcher::makeSub(*r, m_number)) {
        ULOG_ERROR("MakeSub error");
    } else {
        // makeSub() rewrites m_number in place, so substituted digits are already in it. With host
        // "gw" and port 5060, "123" becomes "123@gw:5060".
        std::string number = m_number;
        if (!r->host().empty())
            number += "@" + r->host() + ":" + std::to_string(r->port());
        ULOG_DEBUG("Call number = %s", number.c_str());
        // The plan compiler accepts account numbers up to 65535, so the range is checked here. The
        // switch comes before the call is placed.
        if (r->change() && r->account() >= 1 && r->account() <= AccountManager::kAccounts)
            AccountManager::instance().changeCurrentAccount(r->account());
        CallsManager &calls = CallsManager::getInstance();
        LocalConference &conference = LocalConference::getInstance();
        if (conference.isNewCallProcess()) {
            // The second call of a local conference; a refused call still ends the number.
            const int id = calls.saveAddCall(number);
            if (id >= 0) {
                conference.addCall(id);
                conference.setStateCreatingProcess();
            }
        } else if (!calls.isTransferMode()) {
            calls.callNumber(number);
        } else if (calls.isAutoDial()) {
            calls.processMakeCall(number);
        } else {
            calls.setTransferNumber(number);
            calls.executeTransfer();
        }
    }
    reset();
}

// The plan stays loaded; the emptied m_refs makes the next number search all of it again.
void Dialplan::reset()
{
    ULOG_DEBUG("Dial reset");
    m_timer->stop();
    m_dialtoneOn = false;
    m_refs.clear();
    m_number.clear();
}

// The range check keeps the index inside kErrors, and the built-in text is used when there is no
// translation for the key.
void Dialplan::showError(int error)
{
    if (error < NoRouteToDestination || error > ForbiddenNumber)
        return;
    const ErrorText &e = kErrors[error];
    const std::string *text = Localization::instance().value(e.key);
    QString message = QString::fromStdString(m_number) + "\n" + (text ? QString::fromStdString(*text) : QString::fromUtf8(e.fallback));
    ScreenStack &stack = ScreenStack::instance();
    stack.popTop();
    stack.showError(new ErrorMessage(message, kErrorTimeMs));
}

// The banner controller.
#include "menumanager/banner_controller/BannerController.h"

#include <QCoreApplication>
#include <QEvent>
#include <QState>

#include "log/Log.h"
#include "menumanager/MWIController.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/MissedCallsController.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/banner_controller/BannerControllerState.h"
#include "menumanager/customwidgets/InfoBanner.h"

namespace {
// Joins three banner states and an idle state in one state machine and shows the banner it settles
// on. A count from the missed-calls or message-waiting controller goes to a state's update(),
// whose updated signal moves the machine. The state entered answers with updateBanner, which
// arrives in bannerUpdated(), or with nextState, which moves the machine on. m_currentBanner and
// m_needShow keep the choice, so that showBanner() can still act on it once the idle screen is on
// top again.
const char kLogSource[] = "menumanager/banner_controller/BannerController";
const int kMargin = 40;
// Between the clock and the banner, and below the banner.
const int kGap = 16;

void addTransition(QState *source, const BannerControllerState *sender, void (BannerControllerState::*signal)(),
                   QState *target)
{
    source->addTransition(sender, signal, target);
}
}  // namespace

// m_machine is declared before the state pointers, so it is already built when the idle state
// takes it as its parent.
BannerController::BannerController(QObject *parent)
    : QObject(parent),
      m_initState(new QState(&m_machine)),
      m_missedState(new BannerControllerState("Missed")),
      m_forwardedState(new BannerControllerState("Forwarded")),
      m_vmailState(new BCNewVMailState)
{
    QState *missed = m_missedState->state();
    QState *forwarded = m_forwardedState->state();
    QState *vmail = m_vmailState->state();
    for (QState *state : {missed, forwarded, vmail})
        m_machine.addState(state);

    const auto updated = &BannerControllerState::updated;
    const auto next = &BannerControllerState::nextState;
    addTransition(m_initState, m_missedState, updated, missed);
    addTransition(m_initState, m_forwardedState, updated, forwarded);
    addTransition(m_initState, m_vmailState, updated, vmail);
    // A transition from a state to itself leaves and enters it again, so enter() runs once more
    // and judges the new count, for example when 2 missed calls become 3.
    addTransition(missed, m_missedState, updated, missed);
    // While Missed holds the machine, an update of the other two matches no transition. Nothing is
    // lost: each state keeps its count, and enter() looks at it when nextState leads through
    // Forwarded and then VMail.
    addTransition(missed, m_missedState, next, forwarded);
    addTransition(forwarded, m_forwardedState, updated, forwarded);
    addTransition(forwarded, m_forwardedState, next, vmail);
    addTransition(forwarded, m_missedState, updated, missed);
    addTransition(vmail, m_vmailState, updated, vmail);
    addTransition(vmail, m_vmailState, next, m_initState);
    addTransition(vmail, m_forwardedState, updated, forwarded);
    addTransition(vmail, m_missedState, updated, missed);

    connect(m_initState, &QState::entered, this, &BannerController::enterInitState);
    m_machine.setInitialState(m_initState);
    m_machine.start();
    // The start is queued; run it now so that no count change comes before it and is lost.
    QCoreApplication::sendPostedEvents(&m_machine, QEvent::MetaCall);

    for (BannerControllerState *state : states())
        connect(state, &BannerControllerState::updateBanner, this, &BannerController::bannerUpdated);
    // The state is the context object of the connection, so the destructor can cut it by naming
    // the state as receiver.
    connect(&MissedCallsController::instance(), &MissedCallsController::updateMissedCalls, m_missedState,
            [this](unsigned count) { m_missedState->update(static_cast<int>(count)); });
    connect(&MWIController::instance(), &MWIController::vmailsUpdated, m_vmailState, &BCNewVMailState::update);
}

BannerController::~BannerController()
{
    disconnect(&MissedCallsController::instance(), nullptr, m_missedState, nullptr);
    disconnect(&MWIController::instance(), nullptr, m_vmailState, nullptr);
    // The QState objects inside these three are not deleted with them: the machine owns those and
    // takes them along when it is destroyed after this body.
    delete m_missedState;
    delete m_forwardedState;
    delete m_vmailState;
}

void BannerController::setMissedCallsBanner(InfoBanner *banner)
{
    if (!banner)
        return;
    // The banner goes in before the count: a changed count makes the machine enter the state, and
    // a state without a banner passes on at once.
    m_missedState->setBanner(banner);
    connect(this, &BannerController::languageUpdated, banner, &InfoBanner::updateLanguage);
    m_missedState->update(static_cast<int>(MissedCallsController::instance().missedCalls()));
}

void BannerController::setNewVMailsBanner(InfoBanner *banner)
{
    if (!banner)
        return;
    m_vmailState->setBanner(banner);
    connect(this, &BannerController::languageUpdated, banner, &InfoBanner::updateLanguage);
    // The 0 is a filler: the voice-mail state ignores the number and asks the message-waiting
    // controller for its total.
    m_vmailState->update(0);
}

void BannerController::setClock(QWidget *clock)
{
    // The filter comes off the previous clock and its parent before the new pair is watched. The
    // pointer reads null when the old clock has been deleted, and a null new clock just ends the
    // watching.
    for (QWidget *old : {m_clock.data(), m_clock ? m_clock->parentWidget() : nullptr})
        if (old)
            old->removeEventFilter(this);
    m_clock = clock;
    for (QWidget *watched : {clock, clock ? clock->parentWidget() : nullptr})
        if (watched)
            watched->installEventFilter(this);
}

bool BannerController::eventFilter(QObject *watched, QEvent *event)
{
    // The idle screen may show its banner before its panel is back in the window (coming home
    // from a call): the banner is placed again once the panel is laid out.
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
        // A hidden banner needs nothing here, since showBanner() places it before it shows.
        if (m_currentBanner && m_currentBanner->isVisible())
            place(m_currentBanner);
        break;
    default:
        break;
    }
    // The base class returns false, so the clock and its panel still receive the event.
    return QObject::eventFilter(watched, event);
}

InfoBanner *BannerController::shownBanner() const
{
    return m_currentBanner && m_currentBanner->isVisible() ? m_currentBanner.data() : nullptr;
}

QString BannerController::stateName() const
{
    // The states are not nested, so the machine is in one at a time. The idle state is not in
    // states(), which is why the loop falls through to "Idle".
    for (const BannerControllerState *state : states())
        if (m_machine.configuration().contains(state->state()))
            return state->name();
    return "Idle";
}

void BannerController::bannerUpdated(InfoBanner *banner, bool needShow)
{
    // The banner being replaced is hidden first, so two never show together; the same banner stays
    // up and is only refreshed.
    if (m_currentBanner && m_currentBanner != banner)
        m_currentBanner->hide();
    // The choice is stored even when another screen is on top; a later showBanner() then finds it.
    m_currentBanner = banner;
    m_needShow = needShow;
    if (ScreenStack::instance().isRootOnTop())
        showBanner();
}

void BannerController::showBanner()
{
    if (!m_needShow || !m_currentBanner || !ScreenStack::instance().isRootOnTop())
        return;
    InfoBanner *banner = m_currentBanner;
    // This goes out on each pass through here, also when the banner is already up and only its
    // text and place are renewed.
    emit bannerOpened();
    place(banner);
    banner->updateText();
    // A banner already up, as when its count goes from 2 to 3, has its new text and place by now
    // and needs no second show or raise.
    if (banner->isVisible())
        return;
    banner->show();
    banner->raise();
    ULOG_DEBUG("Banner %s opened", banner->objectName().toUtf8().constData());
}

// m_needShow stays set, so the next showBanner() brings the same banner back. Only
// enterInitState() drops it for good.
void BannerController::hide()
{
    if (m_currentBanner)
        m_currentBanner->hide();
}

void BannerController::enterInitState()
{
    // The banner must be hidden before the pointer is cleared, because hide() works through that
    // pointer.
    hide();
    m_currentBanner = nullptr;
    m_needShow = false;
}

void BannerController::place(InfoBanner *banner) const
{
    // A banner is placed only when its direct parent is a MenuWindow, because the rectangles below
    // are in that window's coordinates.
    auto *window = qobject_cast<MenuWindow *>(banner->parentWidget());
    QWidget *body = window ? window->getMainWidget() : nullptr;
    if (!body)
        return;
    // Below the clock, in the idle panel between the function-key columns: the clock and the
    // keys' labels stay in view.
    QWidget *panel = m_clock ? m_clock->parentWidget() : nullptr;
    if (panel && panel->isVisible() && panel->width() > 0) {
        const QRect clock(m_clock->mapTo(window, QPoint(0, 0)), m_clock->size());
        const QRect area(panel->mapTo(window, QPoint(0, 0)), panel->size());
        // QRect's bottom() is the last row inside, hence the + 1: a clock at y 100 and 60 high has
        // its bottom at 159, so the banner starts at 176. A panel from x 160 to 639 gives a banner
        // from 176 to 623.
        banner->fitTo(QRect(QPoint(area.left() + kGap, clock.bottom() + 1 + kGap), QPoint(area.right() - kGap, area.bottom() - kGap)));
        return;
    }
    // Without a visible panel the banner takes the main widget's full height and leaves a margin
    // on each side: a body 800 wide gives a banner 720 wide.
    banner->fitTo(QRect(body->mapTo(window, QPoint(0, 0)), body->size()).adjusted(kMargin, 0, -kMargin, 0));
}

std::array<BannerControllerState *, 3> BannerController::states() const
{
    // Reordering this list does not change which banner wins; the transitions made in the
    // constructor decide that.
    return {m_missedState, m_forwardedState, m_vmailState};
}

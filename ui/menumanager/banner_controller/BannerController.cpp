// Banner controller.
#include "menumanager/banner_controller/BannerController.h"

#include "log/Log.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/MissedCallsController.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/InfoBanner.h"
#include "menumanager/led/Controllers.h"

namespace {
const char kLogSource[] = "menumanager/banner_controller/BannerController";
const int kMargin = 40;
const int kHeight = 120;
}  // namespace

BannerController::BannerController(QObject *parent) : QObject(parent)
{
    m_lastMissed = MissedCallsController::instance().missedCalls();
    m_lastVMails = MWIController::instance().newMessages();
    connect(&MissedCallsController::instance(), &MissedCallsController::updateMissedCalls, this,
            &BannerController::missedCallsChanged);
    connect(&MWIController::instance(), &MWIController::vmailsUpdated, this, &BannerController::voiceMailsChanged);
}

void BannerController::bind(InfoBanner *banner, bool *closedFlag)
{
    connect(this, &BannerController::languageUpdated, banner, &InfoBanner::updateLanguage);
    connect(banner, &InfoBanner::closed, this, [this, banner, closedFlag] {
        *closedFlag = true;
        banner->hide();
        showBanner();
    });
}

void BannerController::setMissedCallsBanner(InfoBanner *banner)
{
    if (!banner)
        return;
    m_missed = banner;
    bind(banner, &m_missedClosed);
}

void BannerController::setNewVMailsBanner(InfoBanner *banner)
{
    if (!banner)
        return;
    m_vmails = banner;
    bind(banner, &m_vmailsClosed);
}

InfoBanner *BannerController::shownBanner() const
{
    for (InfoBanner *banner : {m_missed.data(), m_vmails.data()})
        if (banner && banner->isVisible())
            return banner;
    return nullptr;
}

InfoBanner *BannerController::dueBanner() const
{
    if (m_missed && !m_missedClosed && MissedCallsController::instance().missedCalls() > 0)
        return m_missed;
    if (m_vmails && !m_vmailsClosed && MWIController::instance().newMessages() > 0)
        return m_vmails;
    return nullptr;
}

void BannerController::showBanner()
{
    if (!ScreenStack::instance().isRootOnTop())
        return;
    InfoBanner *due = dueBanner();
    InfoBanner *shown = shownBanner();
    if (shown && shown != due)
        shown->hide();
    if (!due)
        return;
    if (due->isVisible()) {
        due->updateText();
        return;
    }
    place(due);
    due->show();
    due->raise();
    ULOG_DEBUG("Banner %s opened", due->objectName().toUtf8().constData());
    emit bannerOpened();
}

void BannerController::hide()
{
    if (InfoBanner *shown = shownBanner())
        shown->hide();
}

void BannerController::place(InfoBanner *banner) const
{
    // Across the middle of the window's body area, above the soft keys.
    auto *window = qobject_cast<MenuWindow *>(banner->parentWidget());
    QWidget *body = window ? window->getMainWidget() : nullptr;
    if (!body)
        return;
    const QPoint at = body->mapTo(window, QPoint(0, 0));
    banner->setGeometry(at.x() + kMargin, at.y() + (body->height() - kHeight) / 2, body->width() - 2 * kMargin, kHeight);
}

void BannerController::missedCallsChanged(unsigned count)
{
    if (count > m_lastMissed)
        m_missedClosed = false;
    m_lastMissed = count;
    showBanner();
}

void BannerController::voiceMailsChanged()
{
    const int count = MWIController::instance().newMessages();
    if (count > m_lastVMails)
        m_vmailsClosed = false;
    m_lastVMails = count;
    showBanner();
}

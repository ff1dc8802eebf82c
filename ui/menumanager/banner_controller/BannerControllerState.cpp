// A banner state of the idle screen's banner machine.
#include "menumanager/banner_controller/BannerControllerState.h"

#include <QState>

#include "log/Log.h"
#include "menumanager/MWIController.h"
#include "menumanager/customwidgets/InfoBanner.h"

namespace {
// Keeps one banner's count and decides, whenever the machine enters its state, whether that banner
// is due. A changed count emits updated, which brings the machine to enter(); a close emits
// nextState, which moves it on.
const char kLogSource[] = "menumanager/banner_controller/BannerControllerState";
}

BannerControllerState::BannerControllerState(const QString &name) : m_name(name), m_state(new QState)
{
    connect(m_state, &QState::entered, this, &BannerControllerState::enter);
}

void BannerControllerState::setBanner(InfoBanner *banner)
{
    m_banner = banner;
    if (banner)
        connect(banner, &InfoBanner::closed, this, &BannerControllerState::closeBanner);
}

void BannerControllerState::update(int number)
{
    if (number == m_count)
        return;
    m_count = number;
    m_closedCount = 0;
    emit updated();
}

void BannerControllerState::enter()
{
    // Closed at 3, the banner is passed over while the count stays 3. A change to 4, or down to 2,
    // resets m_closedCount to 0 in update(), and the banner is due again.
    if (!m_banner || m_count == 0 || m_count == m_closedCount) {
        emit nextState();
        return;
    }
    ULOG_DEBUG("%s():%s: count: %d", "enter", m_name.toUtf8().constData(), m_count);
    emit updateBanner(m_banner, true);
}

void BannerControllerState::closeBanner()
{
    m_closedCount = m_count;
    if (m_banner)
        m_banner->hide();
    emit nextState();
}

void BCNewVMailState::update(int)
{
    BannerControllerState::update(MWIController::instance().newMessages());
}

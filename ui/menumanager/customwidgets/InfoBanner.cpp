// The info banners.
#include "menumanager/customwidgets/InfoBanner.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "log/Log.h"
#include "menumanager/MissedCallsController.h"
#include "menumanager/PassedKeyEvent.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/Softkey.h"
#include "menumanager/customwidgets/SoftkeyWidget.h"
#include "menumanager/menuconfig/Localization.h"

namespace {
// Shows a notice over a screen and borrows the keyboard and soft keys while it is visible.
// showEvent saves the bar's keys and then puts in the banner's; hideEvent reverses this, so hiding
// the widget is enough to end the loan. Text changes go through setText, which fits the box again
// once fitTo has given an area. The missed-calls banner builds its text from a format and a count,
// and handles its own keys.
const char kLogSource[] = "menumanager/customwidgets/InfoBanner";
// Room around the text inside the box.
const int kPaddingX = 24;
// The layout margins and the size calculation in fitTo share these paddings; if they differed, the
// text would be cut or sit off centre.
const int kPaddingY = 14;
// A short notice is still a box, not a tag.
const int kMinWidth = 240;
}

InfoBanner::InfoBanner(SoftkeyWidget *softkeys, QWidget *parent)
    : QWidget(parent), m_owner(parent), m_bar(softkeys), m_text(new QLabel(this)), m_savedKeys(kPositions, nullptr),
      m_bannerKeys(kPositions, nullptr), m_closeKey(new Softkey(softkeys))
{
    setObjectName("infoBanner");
    m_text->setObjectName("textInfo");
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPaddingX, kPaddingY, kPaddingX, kPaddingY);
    layout->addWidget(m_text);
    layout->addStretch();
    m_closeKey->hide();
    m_bannerKeys[0] = m_closeKey;
    // Named with its class because a derived part does not exist yet here; a derived constructor
    // must call its own updateLanguage.
    InfoBanner::updateLanguage();
    // An explicit hide keeps the banner from appearing along with its parent.
    hide();
}

void InfoBanner::setText(const QString &text)
{
    m_text->setText(text);
    // Until fitTo has run there is no area, and the text is only stored.
    if (m_area.isValid())
        fitTo(m_area);
}

QString InfoBanner::text() const
{
    return m_text->text();
}

void InfoBanner::fitTo(const QRect &area)
{
    m_area = area;
    // The theme's font is known only once the label is polished.
    m_text->ensurePolished();
    // Keeps the wrapping width from going negative in an area narrower than the paddings.
    const int widest = std::max(0, area.width() - 2 * kPaddingX);
    const QFontMetrics metrics(m_text->font());
    const QRect text = metrics.boundingRect(QRect(0, 0, widest, area.height()), Qt::AlignCenter | Qt::TextWordWrap, m_text->text());
    // In an area 800 wide, text 100 wide needs 100 + 48 + 2 = 150 and is raised to 240, placed 280
    // from the left; text 300 wide gives 350. The area's width is the upper bound.
    const int width = std::min(area.width(), std::max(kMinWidth, text.width() + 2 * kPaddingX + 2));
    // Uses the final width, because the number of wrapped lines, and so the height, depends on it.
    const int height = std::min(area.height(), m_text->heightForWidth(width - 2 * kPaddingX) + 2 * kPaddingY);
    setGeometry(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2, width, height);
}

InfoBanner::~InfoBanner()
{
    // Deleted while shown, with the screen it lay over: the owner takes the keyboard back as
    // on hiding, or nothing would hold it. (A dying owner lets it go again when it goes.)
    if (QWidget::keyboardGrabber() == this && m_owner)
        m_owner->grabKeyboard();
}

void InfoBanner::updateLanguage()
{
    m_closeKey->setText(Localization::instance().value("loc.close"));
}

void InfoBanner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    grabKeyboard();
    if (!m_bar)
        return;
    // The screen's keys must be read before setSoftkeys replaces them, or hideEvent would have
    // nothing to put back.
    for (int i = 0; i < kPositions; ++i)
        m_savedKeys[i] = m_bar->softkey(i);
    m_bar->setSoftkeys(m_bannerKeys);
}

void InfoBanner::hideEvent(QHideEvent *event)
{
    if (m_bar)
        m_bar->setSoftkeys(m_savedKeys);
    if (m_owner)
        m_owner->grabKeyboard();
    QWidget::hideEvent(event);
}

void InfoBanner::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        // Hiding triggers hideEvent, which returns the keys and the keyboard.
        hide();
        return;
    }
    ULOG_DEBUG("%s(): Ignore", "keyPressEvent");
}

void InfoBanner::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    // A plain QWidget subclass does not paint its style sheet's background and border by itself;
    // this draws them.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

MissedCallsBanner::MissedCallsBanner(SoftkeyWidget *softkeys, QWidget *parent)
    : InfoBanner(softkeys, parent), m_historyKey(new Softkey(softkeys))
{
    setObjectName("missedCallsBanner");
    m_historyKey->hide();
    // Position 3 is F4, matching the case in keyPressEvent. Positions 1 and 2 stay null.
    setBannerSoftkey(3, m_historyKey);
    updateLanguage();
}

void MissedCallsBanner::updateText()
{
    // With the fallback format and 3 calls this gives "___ Missed calls: 3 ___".
    setText(m_format.arg(MissedCallsController::instance().missedCalls()));
}

void MissedCallsBanner::updateLanguage()
{
    m_format = QString::fromStdString(Localization::instance().text("loc.InfoMissedCallsFormat", kFallbackFormat));
    // Needs the m_format just loaded above.
    updateText();
    m_historyKey->setText(Localization::instance().value("loc.History"));
    InfoBanner::updateLanguage();
}

void MissedCallsBanner::showEvent(QShowEvent *event)
{
    // The count may have changed while hidden, so the text is renewed and fitted before the banner
    // is shown.
    updateText();
    InfoBanner::showEvent(event);
}

void MissedCallsBanner::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    // Only the signal goes out; unlike the base class, hiding is left to whoever is connected.
    case Qt::Key_F1: emit closed(); return;
    case Qt::Key_F2:
    case Qt::Key_F3: return;
    case Qt::Key_F4: {
        if (BaseScreen *screen = ScreenFactory::instance().create("History.MissedCalls"))
            ScreenStack::instance().showScreen(screen, nullptr);
        // The banner goes away even when the factory returned no screen.
        hide();
        return;
    }
    default:
        passKeyOn(owner(), event);
        return;
    }
}

void hideWidgetAfter(QWidget *widget, int msec)
{
    // The widget is the timer's context, so its deletion cancels the call. Timers are independent:
    // calls at 0 and 2000 ms, each with 3000, hide it at 3000 and again at 5000.
    QTimer::singleShot(msec, widget, [widget] { widget->hide(); });
}

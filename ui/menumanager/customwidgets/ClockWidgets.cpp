// The clocks.
#include "menumanager/customwidgets/ClockWidgets.h"

#include <QGridLayout>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "configmanager/RConfiguration.h"
#include "history/Clock.h"
#include "log/Log.h"
#include "menumanager/MessageSender.h"
#include "menumanager/customwidgets/KeptPaintButton.h"

namespace {
// Draws the current time as text, refreshed by one-second timers. CWTimeLabel puts date and time
// on one line and ticks from its construction on; TimeDateWidget uses two buttons and ticks only
// between showEvent and hideEvent. Its showTime formats the clock with m_locale and m_dateFormat,
// which updateLanguage and configNotify replace, so a change appears with the next call of
// showTime. TextShadowStyle gives both buttons their shadow while they paint.
const char kLogSource[] = "menumanager/customwidgets/ClockWidgets";
const char kTimeNode[] = "config.System.Time.Common";
}  // namespace

TextShadowStyle::TextShadowStyle(double opacity, int left, int top, int right, int bottom)
    : m_opacity(opacity), m_left(left), m_top(top), m_right(right), m_bottom(bottom)
{
}

void TextShadowStyle::drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette,
                                   bool enabled, const QString &text, QPalette::ColorRole textRole) const
{
    // Push buttons draw their text in the ButtonText role; text in other roles is drawn once,
    // without a shadow.
    if (textRole == QPalette::ButtonText) {
        QPalette shadow(palette);
        QColor black(Qt::black);
        black.setAlphaF(m_opacity);
        shadow.setBrush(QPalette::All, QPalette::ButtonText, QBrush(black, Qt::SolidPattern));
        // The shadow goes first so that the real text covers it. Equal offsets move the rectangle
        // without resizing it: with 4, 4, 4, 4 a 100 by 40 box at (0, 0) becomes one of the same
        // size at (4, 4), so the text shifts by 4 pixels right and down.
        QProxyStyle::drawItemText(painter, rect.adjusted(m_left, m_top, m_right, m_bottom), flags, shadow, enabled,
                                  text, QPalette::ButtonText);
    }
    QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
}

CWTimeLabel::CWTimeLabel(QWidget *parent) : QLabel(parent), m_timer(new QTimer(this))
{
    QFont big = font();
    big.setPointSize(25);
    setFont(big);
    connect(m_timer, &QTimer::timeout, this, &CWTimeLabel::showCurrentTime);
    m_timer->start(1000);
    // Not blank until the first tick.
    showCurrentTime();
}

void CWTimeLabel::showCurrentTime()
{
    // Case matters in the format: MM is the month, mm the minutes.
    setText(Clock::currentDateTime().toString("dd/MM/yyyy   hh:mm:ss"));
}

namespace {
// A line of the clock: its text drawn twice (shadow and text) changes once a minute.
QPushButton *clockLine(QWidget *parent, const char *name, QStyle *shadow)
{
    auto *button = new KeptPaintButton(parent);
    button->setObjectName(name);
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyle(shadow);
    return button;
}
}  // namespace

TimeDateWidget::TimeDateWidget(QWidget *parent)
    : QWidget(parent), m_timer(new QTimer(this)), m_dateFormat(dateFormat()),
      m_timeShadow(new TextShadowStyle(0.4, 4, 4, 4, 4)), m_dateShadow(new TextShadowStyle(0.5, 2, 2, 2, 2))
{
    // The key is node and parameter joined by a comma. The destructor detaches with this same
    // list, so it must not change in between.
    m_keys.push_back(std::string(kTimeNode) + ",DateFormat");
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    auto *layout = new QGridLayout(this);
    layout->setObjectName("TimeDateLayout");
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    // The styles live as long as the widget; the buttons only borrow them.
    m_timeShadow->setParent(this);
    m_dateShadow->setParent(this);
    m_time = clockLine(this, "Time", m_timeShadow);
    m_date = clockLine(this, "Date", m_dateShadow);
    layout->addWidget(m_time, 0, 0, Qt::AlignHCenter);
    layout->addWidget(m_date, 1, 0, Qt::AlignHCenter);
    setObjectName("TimeDateWidget");
    connect(m_timer, &QTimer::timeout, this, &TimeDateWidget::showTime);
    // Sets m_locale before the first showTime can use it; until then it is just the default
    // locale.
    updateLanguage();
    MessageSender::instance().cmAttach(*this, m_keys);
}

TimeDateWidget::~TimeDateWidget()
{
    // MessageSender was given a reference to this object, so the subscription has to end before
    // the object does.
    MessageSender::instance().cmDetach(*this, m_keys);
}

bool TimeDateWidget::timerActive() const
{
    return m_timer->isActive();
}

void TimeDateWidget::showTime()
{
    const QDateTime now = Clock::currentDateTime();
    m_time->setText(m_locale.toString(now, "hh:mm"));
    QString date = m_locale.toString(now, m_dateFormat);
    // Russian weekday and month names are lower case, so a date that begins with the weekday needs
    // its first letter raised. An empty text has no first character to change.
    if (!date.isEmpty())
        date[0] = date[0].toUpper();
    m_date->setText(date);
}

void TimeDateWidget::updateLanguage()
{
    const std::string language = RConfiguration::optionalString("config.UserInterface.Common", "Language").value_or("RU");
    // The comparison is exact: "RU" gives Russian, while "ru" gives English.
    m_locale = language == "RU" ? QLocale(QLocale::Russian, QLocale::Russia) : QLocale(QLocale::English, QLocale::UnitedStates);
    QLocale::setDefault(m_locale);
}

QString TimeDateWidget::dateFormat()
{
    return QString::fromStdString(RConfiguration::optionalString(kTimeNode, "DateFormat").value_or("ddd, dd MMM"));
}

void TimeDateWidget::configNotify(const ObserverKeyList &keys)
{
    for (const auto &key : keys) {
        ULOG_DEBUG("Node: %s; Param: %s", std::get<0>(key).c_str(), std::get<1>(key).c_str());
        // The parameter name is enough, as the widget subscribes under a single node. The new
        // format is only kept here; a visible clock shows it at its next tick, a hidden one when
        // it is shown.
        if (std::get<1>(key) == "DateFormat")
            m_dateFormat = dateFormat();
    }
}

void TimeDateWidget::showEvent(QShowEvent *event)
{
    // The clock ticks only while shown, and shows the time at once.
    showTime();
    // The constructor does not start this timer. Starting one that already runs only restarts its
    // interval, so a repeated show adds no second tick.
    m_timer->start(1000);
    QWidget::showEvent(event);
}

void TimeDateWidget::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

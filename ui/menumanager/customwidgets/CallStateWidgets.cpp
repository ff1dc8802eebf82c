// Call state widgets.
#include "menumanager/customwidgets/CallStateWidgets.h"

#include <QHBoxLayout>
#include <QSvgWidget>
#include <QTimer>

#include <phone/run_root.h>

#include "menumanager/customwidgets/Restyle.h"

// Shows the state of a call through small widgets that the call screens drive. The time label
// keeps a date-time value, adds one second to it on each timer tick and prints it as elapsed
// hours, minutes and seconds. CWMiddleAnsweredCall puts that label beside an icon whose look
// follows its object name, and passes the timer calls on.
CWTimerLabel::CWTimerLabel(QWidget *parent) : QLabel(parent), m_timer(new QTimer(this)), m_value(base())
{
    setAlignment(Qt::AlignCenter);
    connect(m_timer, &QTimer::timeout, this, &CWTimerLabel::showCurrentValue);
}

QDateTime CWTimerLabel::base()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0, 0, 0), Qt::UTC);
}

QString CWTimerLabel::format(const QDateTime &value)
{
    // Whole days since base() count as 24 hours each: 2 January of year 1 at 02:03:04 gives 2 + 24
    // = 26, shown as "26:03:04".
    const qint64 hours = value.time().hour() + 24 * base().date().daysTo(value.date());
    return QString::number(hours) + ":" + value.time().toString("mm:ss");
}

void CWTimerLabel::setStartTime(const QDateTime &value)
{
    // Starting a running timer restarts it, so the first tick comes a full second after the new
    // value is shown.
    m_timer->start(1000);
    m_value = value;
    setText(format(m_value));
}

void CWTimerLabel::showCurrentValue()
{
    // The time advances by counting ticks, not by reading a clock, so a late or missed tick leaves
    // the display behind.
    m_value = m_value.addSecs(1);
    setText(format(m_value));
}

void CWTimerLabel::stopTimer()
{
    m_timer->stop();
}

bool CWTimerLabel::timerActive() const
{
    return m_timer->isActive();
}

CWMiddleAnsweredCall::CWMiddleAnsweredCall(QWidget *parent)
    : CustomQWidget(parent), m_icon(new QLabel(this)), m_timer(new CWTimerLabel(this))
{
    m_icon->setObjectName("iconActive");
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_icon, 0, Qt::AlignCenter);
    layout->addWidget(m_timer, 0, Qt::AlignCenter);
}

void CWMiddleAnsweredCall::setState(int state)
{
    static const char *const names[] = {"iconActive", "iconHold", "iconTerminated"};
    if (state >= 0 && state <= 2)
        restyle(m_icon, names[state], false);
}

void CWMiddleAnsweredCall::setStartTime(const QDateTime &value)
{
    m_timer->setStartTime(value);
}

void CWMiddleAnsweredCall::stopTimer()
{
    m_timer->stopTimer();
}

void CWMiddleAnsweredCall::show()
{
    m_icon->show();
    CustomQWidget::show();
}

void CWMiddleAnsweredCall::hide()
{
    m_icon->hide();
    CustomQWidget::hide();
}

CallAnimation::CallAnimation(int count, int interval, const QString &namePrefix, QWidget *parent)
    : CustomQWidget(parent), m_interval(interval)
{
    auto *layout = new QHBoxLayout(this);
    // Numbering starts at 1: a count of 3 with the prefix "arrow" gives "arrow1" to "arrow3", the
    // names a style sheet has to use.
    for (int i = 1; i <= count; ++i) {
        auto *frame = new QSvgWidget(this);
        frame->setObjectName(namePrefix + QString::number(i));
        layout->addWidget(frame);
    }
    layout->addStretch();
}

CWHoldIcon::CWHoldIcon(QWidget *parent) : QLabel(parent)
{
    m_picture.load(QString::fromStdString(phone_path("/var/images/hold.png")));
}

// QWidget::show is not virtual, so the picture is set only when the call goes through a
// CWHoldIcon, not through a QLabel or QWidget pointer.
void CWHoldIcon::show()
{
    setPixmap(m_picture);
    QLabel::show();
}

// The screen saver of the idle screen.
#include "menumanager/customwidgets/ScreenSaver.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>

#include <phone/run_root.h>
#include <phone/sundry.h>

#include "configmanager/RConfiguration.h"
#include "console/ExtConsoleManager.h"
#include "log/Log.h"
#include "menumanager/MessageSender.h"
#include "menumanager/PassedKeyEvent.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/ClockWidgets.h"
#include "menumanager/customwidgets/ImageName.h"
#include "menumanager/customwidgets/StatusLines.h"

namespace {
// Covers the idle screen with a picture after a period without keys. The settings are read at
// construction and again in configNotify(), which runs when observed keys change. restartTimer()
// arms a single-shot timer whose end calls show(); the show and hide events then move the keyboard
// between the saver and its window and tell the external console. A key emits closed() and is
// passed on to the window; the saver does not hide itself there, so whoever receives closed() has
// to call hide().
const char kLogSource[] = "customwidgets/ScreenSaver";
const char kNode[] = "config.UserInterface.Display.ScreenSaver";
const char kDefaultImage[] = "phone_default.png";
const int kControlTimeoutMs = 30000;
const char kDefaultTime[] = "3h";
const long long kDefaultPeriodMs = 3LL * 3600 * 1000;
const long long kLongestPeriodMs = 24LL * 3600 * 1000;

// The configured image name; refused names (and none) give the default picture.
QString imageNameSetting()
{
    const std::string name = RConfiguration::optionalString(kNode, "Image").value_or("");
    if (name.empty())
        return kDefaultImage;
    // The name is later joined to a folder path and handed to a command as an argument, so both
    // uses depend on this check.
    if (!isImageFileName(name)) {
        ULOG_ERROR("Screen-saver image \"%s\" is not a file of the image folders, %s instead", name.c_str(), kDefaultImage);
        return kDefaultImage;
    }
    return QString::fromStdString(name);
}
}  // namespace

ScreenSaver::ScreenSaver(QWidget *parent)
    : QWidget(parent), m_window(parent), m_timer(new QTimer(this)), m_clock(new TimeDateWidget(this)),
      m_statusLine(new StatusLine(this))
{
    m_enabled = RConfiguration::optionalBool(kNode, "Enable").value_or(false);
    m_time = periodFromText(RConfiguration::optionalString(kNode, "Time").value_or(kDefaultTime));
    m_imageName = imageNameSetting();
    m_showTime = RConfiguration::optionalBool(kNode, "ShowTime").value_or(true);
    m_wakeOnBLF = RConfiguration::optionalBool(kNode, "WakeOnBLF").value_or(true);

    setObjectName("ScreenSaver");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto *grid = new QGridLayout(this);
    grid->setObjectName("GridLayout");
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    // This spacer and the one in row 3 expand equally, which keeps the clock and status line in
    // the middle of the height.
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 0);
    grid->addWidget(m_clock, 1, 0, 1, 1, Qt::AlignHCenter);
    grid->addWidget(m_statusLine, 2, 0, 1, 1, Qt::AlignHCenter);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 3, 0);
    loadImage(m_imageName);
    hide();
    m_timer->setSingleShot(true);
    // The slot meant is this class's show(), which hides the non-virtual QWidget::show(). A call
    // through a QWidget pointer would skip the idle-screen test.
    connect(m_timer, &QTimer::timeout, this, static_cast<void (ScreenSaver::*)()>(&ScreenSaver::show));
    applyShowTime();
    updateLanguage();
    m_keys.push_back(kNode);
    // Attached last, when the fields and child widgets that a notification touches are in place.
    // The destructor detaches with the same key list.
    MessageSender::instance().cmAttach(*this, m_keys);
}

ScreenSaver::~ScreenSaver()
{
    MessageSender::instance().cmDetach(*this, m_keys);
}

// "90m" has two digits and the unit m, so 90 * 60000 gives 5400000 ms. "48h" comes to 172800000
// and is cut to 86400000.
int ScreenSaver::periodFromText(const std::string &text)
{
    const bool unitGiven = !text.empty() && (text.back() == 'h' || text.back() == 'm' || text.back() == 's');
    const size_t digits = unitGiven ? text.size() - 1 : text.size();
    long long number = 0;
    // A unit alone, such as "h", leaves no digits and is refused like an empty text.
    bool valid = digits > 0;
    for (size_t i = 0; i < digits && valid; ++i) {
        valid = text[i] >= '0' && text[i] <= '9';
        // Beyond a day in any unit: the clamp below decides.
        if (valid && number < kLongestPeriodMs)
            number = number * 10 + (text[i] - '0');
    }
    if (!valid || number <= 0) {
        ULOG_WARNING("Screen-saver time \"%s\" is not a period, %s instead", text.c_str(), kDefaultTime);
        return static_cast<int>(kDefaultPeriodMs);
    }
    const char unit = unitGiven ? text.back() : 's';
    // Digits stop being added once the number reaches 86400000, so it stays below 864000000. Even
    // as hours the product is about 3.1e15, which fits a long long, and the clamped result fits an
    // int.
    const long long ms = number * (unit == 'h' ? 3600000LL : unit == 'm' ? 60000LL : 1000LL);
    return static_cast<int>(std::min(ms, kLongestPeriodMs));
}

void ScreenSaver::applyShowTime()
{
    m_clock->setVisible(m_showTime);
    m_statusLine->setVisible(m_showTime);
}

void ScreenSaver::updateLanguage()
{
    m_clock->updateLanguage();
}

bool ScreenSaver::timerActive() const
{
    return m_timer->isActive();
}

void ScreenSaver::loadImage(const QString &name)
{
    const std::string phone = phone_path("/usr/images/phone/" + name.toStdString());
    // A picture in the phone folder wins over one of the same name in the custom folder.
    const std::string path = access(phone.c_str(), F_OK) == 0 ? phone : phone_path("/usr/images/custom/" + name.toStdString());
    if (!m_image.load(QString::fromStdString(path)))
        m_image = QPixmap();
}

void ScreenSaver::restartTimer()
{
    // Starting a running timer begins the full period again. Away from the idle screen, or when
    // disabled, the call changes nothing, and a timer already running goes on.
    if (ScreenStack::instance().isRootOnTop() && m_enabled)
        m_timer->start(m_time);
}

void ScreenSaver::stopTimer()
{
    // Keeps the log to timers that were really stopped; hideEvent() often comes here after hide()
    // has stopped the timer.
    if (!m_timer->isActive())
        return;
    m_timer->stop();
    ULOG_DEBUG("Timer stopped (%d msec)", m_time);
}

bool ScreenSaver::isWakeUpAllowed(int reason) const
{
    return reason != BlfWakeUp || m_wakeOnBLF;
}

void ScreenSaver::show()
{
    if (!ScreenStack::instance().isRootOnTop()) {
        ULOG_WARNING("Try to show screen saver. Ignore");
        return;
    }
    // The size is taken from the window at each show, so a window resized in between is still
    // covered.
    if (m_window)
        setGeometry(m_window->rect());
    raise();
    QWidget::show();
}

void ScreenSaver::hide()
{
    // Stopped here as well as in hideEvent(), because a saver that is already hidden gets no hide
    // event and its running timer would still bring it up.
    m_timer->stop();
    QWidget::hide();
}

void ScreenSaver::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ULOG_DEBUG("Timer elapsed (%d msec). Show screen saver", m_time);
    ExtConsole::ExtConsoleManager::instance().enableScreenSaver(true);
    emit opened();
    grabKeyboard();
}

void ScreenSaver::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    ULOG_DEBUG("Hide screen saver");
    ExtConsole::ExtConsoleManager::instance().enableScreenSaver(false);
    releaseKeyboard();
    // The window takes the keyboard only after the saver has released it, so the keys that follow
    // go to the window.
    if (m_window)
        m_window->grabKeyboard();
    stopTimer();
}

void ScreenSaver::keyPressEvent(QKeyEvent *event)
{
    // Emitted before the key is passed on, so that directly connected receivers have run by the
    // time the window gets it.
    emit closed();
    // The key that wakes the phone also acts on the idle screen.
    passKeyOn(m_window, event);
}

void ScreenSaver::keyReleaseEvent(QKeyEvent *event)
{
    // Only lifting the handset (the release of Hook On) closes the saver.
    if (event->key() != Qt::Key_O)
        return;
    emit closed();
    passKeyOn(m_window, event);
}

void ScreenSaver::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    // The picture is stretched to the whole widget without regard to its proportions. Without a
    // picture only the style's background shows.
    if (!m_image.isNull())
        painter.drawPixmap(rect(), m_image);
}

void ScreenSaver::configNotify(const ObserverKeyList &keys)
{
    // The flags gather the changes of one notification, so a new Enable and Time together restart
    // the timer once, with both values already read.
    bool timingChanged = false;
    bool imageChanged = false;
    for (const auto &key : keys) {
        const std::string &node = std::get<0>(key);
        const std::string &param = std::get<1>(key);
        ULOG_DEBUG("Node: %s; Param: %s", node.c_str(), param.c_str());
        if (param == "Enable") {
            m_enabled = RConfiguration::optionalBool(kNode, "Enable").value_or(false);
            ULOG_DEBUG("Screen saver %s", m_enabled ? "enabled" : "disabled");
            timingChanged = true;
        } else if (param == "Time") {
            m_time = periodFromText(RConfiguration::optionalString(kNode, "Time").value_or(kDefaultTime));
            timingChanged = true;
        } else if (param == "Image") {
            m_imageName = imageNameSetting();
            const std::string name = m_imageName.toStdString();
            // The list holds a pointer into name, which therefore has to stay alive until
            // runExec() returns.
            const char *const argv[] = {"control", "image", "set", "phone", "screensaver", name.c_str(), nullptr};
            runExec(argv, kControlTimeoutMs);
            imageChanged = true;
        } else if (param == "ShowTime") {
            m_showTime = RConfiguration::optionalBool(kNode, "ShowTime").value_or(true);
            applyShowTime();
        } else if (param == "WakeOnBLF") {
            m_wakeOnBLF = RConfiguration::optionalBool(kNode, "WakeOnBLF").value_or(true);
        }
    }
    if (timingChanged && !m_enabled) {
        stopTimer();
        // Disabling also announces the close, so that a saver on display can be taken down.
        emit closed();
    } else if (timingChanged && !isVisible()) {
        // While the saver is visible a new period is only stored; it counts from the next restart.
        restartTimer();
    }
    if (imageChanged) {
        // Loaded after the loop, when the command for the new image has already been run.
        loadImage(m_imageName);
        update();
    }
}

// The display backlight controller.
#include "menumanager/BacklightController.h"

#include <QTimer>

#include <limits>

#include <phone/run_root.h>

#include "configmanager/RConfiguration.h"
#include "console/ExtConsoleManager.h"
#include "log/Log.h"
#include "menumanager/MessageSender.h"
#include "menumanager/ScreenStack.h"

namespace {
const char kLogSource[] = "menumanager/BacklightController";
const char kNode[] = "config.UserInterface.Display.Backlight";
const char kBrightnessFile[] = "/sys/class/backlight/backlight/brightness";
// The inactivity timer takes its interval as an int of milliseconds; a longer time would
// wrap or never fire.
const unsigned kMaxTimeSeconds = std::numeric_limits<int>::max() / 1000;

// A value that is missing, not a number or negative leaves out as it was (a negative one
// would become a huge level or time).
bool readUnsigned(const char *param, unsigned &out)
{
    // getInt fills a local first, so a failed read cannot touch out. Callers pass their present
    // value in out and keep it on a false return.
    int value = 0;
    if (!RConfiguration::instance().getInt(kNode, param, value))
        return false;
    if (value < 0) {
        ULOG_ERROR("%s %d refused: %u kept", param, value, out);
        return false;
    }
    out = static_cast<unsigned>(value);
    return true;
}
}  // namespace

BacklightController &BacklightController::instance()
{
    static BacklightController *controller = new BacklightController;
    return *controller;
}

// The settings are read before the observer is attached and before applyMode, so the first write
// already uses the configured levels. A brightness file that cannot be opened is only logged: the
// timers and the expansion modules work without it.
BacklightController::BacklightController()
    : m_inactivityTimer(new QTimer(this)), m_returnTimer(new QTimer(this)),
      m_file(QString::fromStdString(phone_path(kBrightnessFile)))
{
    readTime();
    readUnsigned("BrightnessActive", m_active);
    readUnsigned("BrightnessInactive", m_inactive);
    int returnToRoot = 0;
    if (RConfiguration::instance().getBool(kNode, "ReturnToRootScreen", returnToRoot))
        m_returnToRoot = returnToRoot;
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Text))
        ULOG_ERROR("File not open: %s", kBrightnessFile);
    MessageSender::instance().cmAttach(*this, {kNode});
    m_inactivityTimer->setSingleShot(true);
    m_returnTimer->setSingleShot(true);
    connect(m_inactivityTimer, &QTimer::timeout, this, &BacklightController::setInactiveBrightnessState);
    connect(m_returnTimer, &QTimer::timeout, this, &BacklightController::returnToRootScreen);
    applyMode();
}

bool BacklightController::inactivityTimerActive() const
{
    return m_inactivityTimer->isActive();
}

bool BacklightController::returnTimerActive() const
{
    return m_returnTimer->isActive();
}

// The only place that sets m_current and m_written, so both stay in step with the last level asked
// for. They are set even when the file is not open, and the expansion modules get the level in
// that case too.
void BacklightController::write(unsigned brightness)
{
    m_current = brightness;
    m_written = true;
    if (m_file.isOpen()) {
        // One write of the bare number from the start; the cut matters only to a plain
        // file standing in for the sysfs one.
        m_file.seek(0);
        m_file.write(QByteArray::number(brightness));
        m_file.flush();
        m_file.resize(m_file.pos());
    }
    ExtConsole::ExtConsoleManager::instance().setBrightness(brightness);
}

// Turns the configured seconds into m_time and derives the mode from it: 0 gives always dim, 60
// (60000 ms) always bright, and 45 a countdown of 45000 ms. A missing or refused value returns
// early, so time and mode stay a matching pair.
void BacklightController::readTime()
{
    // Seeded with the present time in seconds, so that readUnsigned logs the value kept in the
    // same unit as the one refused.
    unsigned seconds = m_time / 1000;
    if (!readUnsigned("Time", seconds))
        return;
    if (seconds > kMaxTimeSeconds) {
        ULOG_ERROR("Time %u refused: %u kept", seconds, m_time / 1000);
        return;
    }
    m_time = seconds * 1000;
    ULOG_DEBUG("Backlight time: %lu", static_cast<unsigned long>(m_time));
    m_mode = m_time == 0 ? AlwaysInactive : m_time == 60000 ? AlwaysActive : Timer;
}

// Puts the present mode into effect. The two fixed modes stop the countdown first, since a timeout
// left running would dim the display later, and then write without comparing; timer mode leaves
// both the write and the countdown to wakeUp.
void BacklightController::applyMode()
{
    switch (m_mode) {
    case AlwaysInactive:
        m_inactivityTimer->stop();
        write(m_inactive);
        break;
    case Timer: wakeUp(); break;
    case AlwaysActive:
        m_inactivityTimer->stop();
        write(m_active);
        break;
    default: ULOG_WARNING("Unknown mode: %d", m_mode); break;
    }
    ULOG_INFO("Controller enabled");
}

void BacklightController::wakeUp()
{
    if (!m_enabled || m_mode != Timer || m_active == m_inactive)
        return;
    // A key in the five seconds after dimming cancels the pending return, so the user stays on the
    // screen in view.
    m_returnTimer->stop();
    // Every key wakes the display: the file and the modules hear only of a change.
    if (!m_written || m_current != m_active)
        write(m_active);
    // Starting a running QTimer restarts it, so the countdown runs from the last key. The cast is
    // sound because readTime refuses times above the int range.
    m_inactivityTimer->start(static_cast<int>(m_time));
}

// Runs when the countdown ends. The return to the idle screen is a second, separate countdown, so
// that wakeUp can still cancel it.
void BacklightController::setInactiveBrightnessState()
{
    write(m_inactive);
    if (m_returnToRoot)
        m_returnTimer->start(kReturnDelayMs);
    ULOG_DEBUG("Stop backlight");
}

void BacklightController::returnToRootScreen()
{
    ScreenStack::instance().goToRoot();
}

void BacklightController::enable()
{
    // A repeated call must not reach applyMode, which would restart the countdown.
    if (m_enabled)
        return;
    m_enabled = true;
    // Whoever held the display meanwhile (the factory test) may have written the file itself.
    m_written = false;
    applyMode();
}

// The flag has to fall before applyBrightness, which refuses to write while the controller is
// enabled. When it is already disabled, only the new brightness is written.
void BacklightController::disable(unsigned brightness)
{
    if (m_enabled) {
        m_enabled = false;
        m_inactivityTimer->stop();
        m_returnTimer->stop();
        ULOG_INFO("Controller disabled");
    }
    applyBrightness(brightness);
}

void BacklightController::disable()
{
    disable(m_active);
}

void BacklightController::applyBrightness(unsigned brightness)
{
    if (m_enabled) {
        ULOG_INFO("Controller is enabled, brightness not applied");
        return;
    }
    write(brightness);
    ULOG_INFO("Brightness applied: %u", brightness);
}

// Keeps the dim level from exceeding the bright one: with 100 and 30, a value of 20 makes both 20.
// Nothing is written here; the level shows with the next applyBrightness, disable or enable.
void BacklightController::setActiveBrightness(unsigned value)
{
    if (m_enabled) {
        ULOG_INFO("Controller is enabled, brightness not set");
        return;
    }
    m_active = value;
    if (m_inactive > value)
        m_inactive = value;
}

// The mirror of setActiveBrightness: with levels 40 and 30, a value of 60 raises the active level
// to 60 as well.
void BacklightController::setInactiveBrightness(unsigned value)
{
    if (m_enabled) {
        ULOG_INFO("Controller is enabled, brightness not set");
        return;
    }
    m_inactive = value;
    if (m_active < value)
        m_active = value;
}

void BacklightController::setLevels(unsigned active, unsigned inactive)
{
    if (m_enabled) {
        ULOG_INFO("Controller is enabled, brightness not set");
        return;
    }
    m_active = active;
    m_inactive = inactive;
}

// The keys serve only to tell which parameters changed; the values are read again from the
// configuration. The mode is applied once after the loop, so several changes in one notice take
// effect together. While disabled, new values are stored but not written, and enable puts them
// into effect.
void BacklightController::configNotify(const ObserverKeyList &keys)
{
    for (const auto &key : keys) {
        const std::string &param = std::get<1>(key);
        if (param == "Time") {
            readTime();
        } else if (param == "BrightnessActive") {
            readUnsigned("BrightnessActive", m_active);
        } else if (param == "BrightnessInactive") {
            readUnsigned("BrightnessInactive", m_inactive);
        } else if (param == "ReturnToRootScreen") {
            int value = 0;
            if (RConfiguration::instance().getBool(kNode, "ReturnToRootScreen", value))
                m_returnToRoot = value;
        } else {
            ULOG_DEBUG("Ignore param: %s", param.c_str());
        }
    }
    if (m_enabled) {
        applyMode();
    } else {
        m_inactivityTimer->stop();
        m_returnTimer->stop();
        ULOG_INFO("Controller disabled");
    }
}

// The LED driver file.
#include "menumanager/led/LedDriver.h"

#include <fcntl.h>
#include <unistd.h>

#include <phone/run_root.h>

#include "log/Log.h"

namespace {
const char kLogSource[] = "menumanager/led/LedDriver";
const char kDriverFile[] = "/proc/kb_led";
}  // namespace

LedDriver *LedDriver::s_instance = nullptr;

LedDriver &LedDriver::instance()
{
    if (!s_instance)
        s_instance = new LedDriver;
    return *s_instance;
}

LedDriver::LedDriver()
{
    // Never created: a missing driver means a board without LEDs. Appending keeps each
    // text whole after the ones before it in a plain file.
    m_fd = ::open(phone_path(kDriverFile).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (m_fd < 0)
        ULOG_ERROR("File not open: %s", kDriverFile);
}

LedDriver::~LedDriver()
{
    if (m_fd >= 0)
        ::close(m_fd);
    s_instance = nullptr;
}

void LedDriver::write(const QString &text)
{
    if (m_fd < 0)
        return;
    const QByteArray bytes = text.toLatin1();
    if (::write(m_fd, bytes.constData(), bytes.size()) < 0)
        ULOG_DEBUG("LED write '%s' failed", bytes.constData());
}

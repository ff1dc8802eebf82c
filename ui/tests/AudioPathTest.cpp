// The audio-path tests' icon, standby and volumes.
#include "tests/AudioPathTest.h"

#include <QLabel>

#include "audio/Audio.h"
#include "log/Log.h"
#include "menumanager/ConfigEvent.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ThemeFiles.h"

#include <map>
#include <string>

namespace {
// Carries the speaker volumes over a test and manages its icon. saveVolume fills the slots,
// restoreVolumes writes them back and empties them. What was written back is also noted in a map
// shared by all these tests, because the configuration shows a write only later and the next test
// may start before that.
const char kLogSource[] = "tests/AudioPathTest";

// Volumes written back by either test and not yet seen in the configuration, by parameter.
std::map<std::string, int> &volumesInFlight()
{
    static std::map<std::string, int> volumes;
    return volumes;
}
}  // namespace

AudioPathTest::AudioPathTest(MenuWindow *window, const char *iconStyle)
    : TestUnit(window), m_audio(Audio::getInstance()), m_iconStyle(iconStyle)
{
    setHasDescription(true);
    setWaitForKey(false);
    setSoftkeyText(0, "Трубка");
    setSoftkeyText(1, "Громкая связь");
    setSoftkeyText(2, "Гарнитура");
    setSoftkeyText(3, "Стоп");
}

void AudioPathTest::writeVolume(const char *param, int value)
{
    ConfigEvent::sendOne(kVolumeNode, param, std::to_string(value));
}

void AudioPathTest::createIcon()
{
    deleteIcon();
    m_icon = new QLabel(window() ? window()->getMainWidget() : nullptr);
    m_icon->setObjectName(name().c_str() + QString("Icon"));
    m_icon->setStyleSheet(ThemeFiles::mapUrls(QString::fromUtf8(m_iconStyle)));
}

void AudioPathTest::deleteIcon()
{
    if (!m_icon)
        return;
    m_icon->hide();
    // m_icon is a QPointer: it becomes null here, and also when the parent widget deletes the
    // label first, so a second call does nothing.
    delete m_icon;
}

// slot must be 0 to 3, and param must stay valid until restoreVolumes, as only the pointer is
// kept.
void AudioPathTest::saveVolume(int slot, const char *param, std::optional<int> read)
{
    std::map<std::string, int> &inFlight = volumesInFlight();
    const auto pending = inFlight.find(param);
    if (pending != inFlight.end()) {
        // Example: 5 was written back while the configuration still shows the last test's 8. 8 is
        // not 5, so 5 is saved and the entry stays; once 5 is read, the entry goes. A failed read
        // also takes the pending value.
        if (read == pending->second)
            inFlight.erase(pending);
        else
            read = pending->second;
    }
    m_saved[slot] = SavedVolume{param, read};
}

void AudioPathTest::restoreVolumes()
{
    for (SavedVolume &saved : m_saved) {
        if (!saved.param)
            continue;
        if (saved.value) {
            writeVolume(saved.param, *saved.value);
            volumesInFlight()[saved.param] = *saved.value;
        } else {
            ULOG_WARNING("%s: volume %s was not read at the start, not written back", name().c_str(), saved.param);
        }
        // With the slot emptied, a second call writes nothing.
        saved = SavedVolume{};
    }
}

void AudioPathTest::standby()
{
    if (m_audio.getMode() != AudioMode::StandbyHandsfree)
        m_audio.setMode(AudioMode::StandbyHandsfree);
}

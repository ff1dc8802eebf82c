// The microphone test's keys and volumes.
#include "tests/MicrophoneTest.h"

#include <QLabel>

#include "audio/Audio.h"
#include "log/Log.h"
#include "menumanager/KeyNames.h"
#include "menumanager/customwidgets/Label.h"

namespace {
// Switches the audio mode by soft key so that each microphone can be tried, with the configured
// volumes replaced by kTestVolume meanwhile. start() saves the volumes before overwriting them and
// stop() restores them, so each start() needs its stop(). Every answer passes through complete(),
// which returns to standby before signalling.
const char kLogSource[] = "tests/MicrophoneTest";
const char kMicrophoneIconStyle[] =
    "image: url(/var/test-display/res/images/microphoneIcon.svg);image-position: center;min-width: 100px;"
    "min-height: 100px;margin-left: 357px;margin-top: 18px;";
}  // namespace

MicrophoneTest::MicrophoneTest(MenuWindow *window) : AudioPathTest(window, kMicrophoneIconStyle)
{
    setName("MicrophoneTest");
    setResultName("Microphones");
}

void MicrophoneTest::start()
{
    setResult(NotPassed);
    createIcon();
    m_audio.setMode(AudioMode::StandbyHandsfree);
    const struct {
        uint8_t mode;
        const char *param;
    } volumes[] = {{AudioMode::Handset, "Handset"},
                   {AudioMode::Headset, "Headset"},
                   {AudioMode::Handsfree, "Handsfree"},
                   {AudioMode::StandbyHandsfree, "Ringtone"}};
    // Slots follow the order of volumes[]: Handset 0, Headset 1, Handsfree 2 and Ringtone 3, the
    // last read through the StandbyHandsfree mode.
    int slot = 0;
    for (const auto &v : volumes) {
        // A negative value means no usable volume and is saved as empty, while 0 is kept as a real
        // setting.
        const int value = Audio::readVolumeFromConfig(v.mode);
        saveVolume(slot++, v.param, value >= 0 ? std::optional<int>(value) : std::nullopt);
    }
    // Must follow the loop above, or the test volume would be saved as the user's own.
    for (const char *param : {"Ringtone", "Handset", "Handsfree", "Headset"})
        writeVolume(param, kTestVolume);
    show();
    icon()->show();
    icon()->raise();
}

void MicrophoneTest::stop()
{
    deleteIcon();
    standby();
    restoreVolumes();
}

void MicrophoneTest::showDescription(Label *description)
{
    description->setText(std::string("5. Кнопками 'Трубка', 'Громкая связь' и 'Гарнитура' проверьте работу микрофонов"));
}

void MicrophoneTest::switchTo(uint8_t mode)
{
    // Pressing the key of the current mode again does not set the mode a second time.
    if (m_audio.getMode() != mode)
        m_audio.setMode(mode);
}

void MicrophoneTest::complete(int result, bool next)
{
    // Done before the signal, since its receiver may already move on to another test.
    switchTo(AudioMode::StandbyHandsfree);
    setResult(result);
    emit testComplete(next);
}

void MicrophoneTest::getKeyPress(int key)
{
    ULOG_DEBUG("MicrophoneTest got key %s", getKeyName(key));
    switch (key) {
    // The first run uses the ToHeadset variants for F1 and F2; F3 is the same in both runs.
    case Qt::Key_F1: switchTo(isFirstRun() ? SideToneHandsetToHeadset : SideToneHandset); break;
    case Qt::Key_F2: switchTo(isFirstRun() ? SideToneHandsfreeToHeadset : SideToneHandsfree); break;
    case Qt::Key_F3: switchTo(SideToneHeadset); break;
    // Returns to standby without ending the test; Ok, Escape and the arrows end it.
    case Qt::Key_F4: switchTo(AudioMode::StandbyHandsfree); break;
    case Qt::Key_VolumeDown: m_audio.gainDown(); break;
    case Qt::Key_VolumeUp: m_audio.gainUp(); break;
    case Qt::Key_Return: complete(Success, true); break;
    case Qt::Key_Escape:
    case Qt::Key_Right: complete(Error, true); break;
    case Qt::Key_Left: complete(Error, false); break;
    default: break;
    }
}

void MicrophoneTest::getKeyRelease(int key)
{
    // Letting go of a key changes nothing: the chosen mode stays until another key switches it.
    ULOG_DEBUG("MicrophoneTest got release key %d", key);
}

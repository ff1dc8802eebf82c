// The speaker test's keys and volumes.
#include "tests/SpeakerTest.h"

#include <QLabel>

#include "audio/Audio.h"
#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/KeyNames.h"
#include "menumanager/customwidgets/Label.h"

namespace {
// Plays the dial tone on the path the tester picks and takes the verdict from a key. start() saves
// the volumes, raises three of them and goes to standby; playOn() switches paths; stop() silences
// the tone and puts the volumes back. The manager calls stop() in answer to testComplete, so the
// key handler does no clean-up itself.
const char kLogSource[] = "tests/SpeakerTest";
const char kSpeakerIconStyle[] =
    "image: url(/var/test-display/res/images/speakerIcon.svg);image-position: center;min-width: 100px;"
    "min-height: 100px;margin-left: 350px;margin-top: 18px;";
}  // namespace

SpeakerTest::SpeakerTest(MenuWindow *window) : AudioPathTest(window, kSpeakerIconStyle)
{
    setName("SpeakerTest");
    setResultName("Speakers");
}

void SpeakerTest::start()
{
    setResult(NotPassed);
    int slot = 0;
    // All four volumes are saved before the first one is written, otherwise the test volume would
    // be saved as the user's. Ringtone is saved too, though the loop below does not change it. A
    // value that cannot be read is saved as nullopt, not as 0.
    for (const char *param : {"Ringtone", "Handset", "Handsfree", "Headset"}) {
        int value = 0;
        const bool read = RConfiguration::instance().getInt(kVolumeNode, param, value);
        saveVolume(slot++, param, read ? std::optional<int>(value) : std::nullopt);
    }
    for (const char *param : {"Handset", "Handsfree", "Headset"})
        writeVolume(param, kTestVolume);
    m_audio.setMode(AudioMode::StandbyHandsfree);
    createIcon();
    show();
    icon()->show();
    icon()->raise();
}

void SpeakerTest::stop()
{
    deleteIcon();
    // A dial tone left playing would go on in standby.
    if (m_audio.getCurrentTone() != ToneType::Off)
        m_audio.stopTone();
    standby();
    restoreVolumes();
}

void SpeakerTest::showDescription(Label *description)
{
    description->setText(std::string("4. Кнопками 'Трубка', 'Громкая связь' и 'Гарнитура' проверьте работу динамиков"));
}

void SpeakerTest::playOn(uint8_t mode)
{
    // A second press of the same key leaves the tone running; pressing F2 after F1 changes the
    // mode and starts the tone again on the new path.
    if (m_audio.getMode() == mode)
        return;
    m_audio.setMode(mode);
    m_audio.playTone(ToneType::Dial);
}

void SpeakerTest::getKeyPress(int key)
{
    ULOG_DEBUG("SpeakerTest got key %s", getKeyName(key));
    switch (key) {
    case Qt::Key_F1: playOn(AudioMode::Handset); break;
    case Qt::Key_F2: playOn(AudioMode::Handsfree); break;
    case Qt::Key_F3: playOn(AudioMode::Headset); break;
    case Qt::Key_F4:
        // Going back to StandbyHandsfree also lets the next F1 to F3 get past the mode check in
        // playOn().
        if (m_audio.getMode() != AudioMode::StandbyHandsfree) {
            m_audio.stopTone();
            m_audio.setMode(AudioMode::StandbyHandsfree);
        }
        break;
    case Qt::Key_VolumeDown: m_audio.volumeDown(); break;
    case Qt::Key_VolumeUp: m_audio.volumeUp(); break;
    case Qt::Key_Return:
        setResult(Success);
        emit testComplete(true);
        break;
    case Qt::Key_Escape:
    case Qt::Key_Right:
        // Leaving without Enter counts as an error in either direction, so a first run offers this
        // test again.
        setResult(Error);
        emit testComplete(true);
        break;
    case Qt::Key_Left:
        setResult(Error);
        emit testComplete(false);
        break;
    default: break;
    }
}

void SpeakerTest::getKeyRelease(int key)
{
    ULOG_DEBUG("SpeakerTest got release key %d", key);
}

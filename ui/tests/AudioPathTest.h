// What the speaker and microphone tests share: the four audio-path soft keys, the icon drawn
// by a style sheet while the test runs, and the speaker volumes kept for the test's end.
// Main thread only.
#pragma once

#include <QPointer>

#include <optional>

#include "tests/TestUnit.h"

class Audio;
class QLabel;

class AudioPathTest : public TestUnit {
    Q_OBJECT
public:
    // The speaker volume node's parameters, by audio mode.
    static constexpr const char *kVolumeNode = "config.UserInterface.Audio.SpeakerVolume";

    AudioPathTest(MenuWindow *window, const char *iconStyle);

    QLabel *icon() const { return m_icon; }
    // Writes one volume: one ConfigEvent line, stored by the configuration daemon.
    static void writeVolume(const char *param, int value);

protected:
    struct SavedVolume {
        const char *param;
        std::optional<int> value;
    };

    void createIcon();
    void deleteIcon();
    // Keeps the volume read for param in slot. A value the audio tests wrote back and the
    // configuration does not show yet is kept instead of the one read: the test's own volume
    // would be saved otherwise.
    void saveVolume(int slot, const char *param, std::optional<int> read);
    // Writes back what was saved; a volume that could not be read is left as it is.
    void restoreVolumes();
    // Back to standby when the mode is another.
    void standby();

    Audio &m_audio;

private:
    SavedVolume m_saved[4] = {};
    QPointer<QLabel> m_icon;
    const char *m_iconStyle;
};

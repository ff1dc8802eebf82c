// The microphone test: F1 to F3 loop the handset, hands-free or headset microphone into a
// speaker (on a fresh device the handset and hands-free microphones into the headset), F4
// ends the loop; the tester's ear decides (Ok passes). The speaker volumes are low during the
// test and put back when it ends.
#pragma once

#include "tests/AudioPathTest.h"

class MicrophoneTest : public AudioPathTest {
    Q_OBJECT
public:
    static constexpr int kTestVolume = 5;
    // Side-tone modes of the media engine.
    enum SideTone : uint8_t {
        SideToneHandset = 5,
        SideToneHandsfree = 6,
        SideToneHeadset = 7,
        SideToneHandsetToHeadset = 8,
        SideToneHandsfreeToHeadset = 9,
    };

    explicit MicrophoneTest(MenuWindow *window);

    void start() override;
    void stop() override;
    void showDescription(Label *description) override;

public slots:
    void getKeyPress(int key) override;
    void getKeyRelease(int key) override;

private:
    void switchTo(uint8_t mode);
    void complete(int result, bool next);
};

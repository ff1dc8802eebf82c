// The speaker test: the dial tone at full volume on the handset, hands-free or headset path
// (F1 to F3), standby again with F4; the tester's ear decides (Ok passes). The speaker volumes
// are put back when it ends.
#pragma once

#include "tests/AudioPathTest.h"

class SpeakerTest : public AudioPathTest {
    Q_OBJECT
public:
    // The highest volume step.
    static constexpr int kTestVolume = 16;

    explicit SpeakerTest(MenuWindow *window);

    void start() override;
    void stop() override;
    void showDescription(Label *description) override;

public slots:
    void getKeyPress(int key) override;
    void getKeyRelease(int key) override;

private:
    void playOn(uint8_t mode);
};

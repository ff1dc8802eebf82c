// A sound device that cannot be opened at start: the back-end runs without it, and the next
// reconnection for a call or standby brings it in.
#include <gtest/gtest.h>

#include "PJMedia/PJMedia.h"
#include "PJMediaTestSupport.h"

using namespace pjmedia_test;
using Mirth::PJMedia;

namespace {

TEST(PJMediaDevice, MissingAtStartThenReconnected)
{
    AlsaFiles alsa(false);  // no microphone file: the capture side cannot open
    mirth_test::ProcAudio proc;
    mirth_test::LogCapture log;
    PJMedia media;
    ASSERT_EQ(media.init(), 0);
    std::string text = log.take();
    EXPECT_NE(text.find("Cannot create aud dev port: "), std::string::npos) << text;
    EXPECT_NE(text.find("Can't connect to master port"), std::string::npos) << text;
    EXPECT_NE(text.find("PJMedia initialized successfully"), std::string::npos) << text;
    EXPECT_EQ(media.portSlot(PJMedia::PORT_ZERO), -1);
    ASSERT_NE(media.deviceConnection(), nullptr);
    EXPECT_FALSE(media.deviceConnection()->isOpen());

    // Without the device nothing can be linked to the speaker.
    EXPECT_EQ(media.playTone({1, 425, 0, 0}), -1);
    text = log.take();
    EXPECT_NE(text.find("Attempt to connect Zero destination port, which is not active"), std::string::npos) << text;
    media.connectSoundDeviceForStandby();
    EXPECT_EQ(media.portSlot(PJMedia::PORT_ZERO), -1);

    // The device appears; the next reconnection opens it.
    alsa.createMicrophone();
    media.setEchoCanceller(true);
    media.connectSoundDeviceForCall(false);
    EXPECT_EQ(media.portSlot(PJMedia::PORT_ZERO), 0) << log.take();
    EXPECT_TRUE(media.deviceConnection()->isOpen());
    EXPECT_TRUE(media.deviceConnection()->device().echoCancellerEnabled());
    EXPECT_TRUE(media.bridge()->soundDeviceAttached());
    // A normal start is no error.
    text = log.take();
    const size_t started = text.find("sysdefault started: Success");
    ASSERT_NE(started, std::string::npos) << text;
    const size_t lineStart = text.rfind('\n', started) + 1;
    EXPECT_EQ(text.substr(lineStart, started - lineStart).find("ERROR"), std::string::npos) << text;

    ASSERT_EQ(media.playTone({1, 425, 0, 0}), 0);
    EXPECT_NEAR(toneAmplitude(alsa.record(400), 425), 8000, 1000);
    // The DTMF link made at start, while the device was missing, still holds.
    ASSERT_EQ(media.playDigit('1', 300), 0);
    const std::vector<int16_t> heard = alsa.record(200);
    EXPECT_GT(toneAmplitude(heard, 697), 3000);
    EXPECT_GT(toneAmplitude(heard, 1209), 3000);
}

}  // namespace

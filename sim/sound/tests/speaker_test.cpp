// The speaker stand-in alone on a small disk: a full disk drops the sound, said once, while the
// engine's side of the FIFO is still read; once there is room again, what the engine plays is
// recorded again in whole samples.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"
#include "testing/SmallDisk.h"
#include "testing/Tone.h"

using namespace phone_test;

namespace {

const int kRate = 16000;

// Writes seconds of a sine to fd: false when the reader went away.
bool play(int fd, double freq, double seconds)
{
    const std::vector<uint8_t> bytes = rawSine(freq, kRate, seconds, 8000);
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

TEST(SpeakerStandIn, AFullDiskDropsTheSoundAndTheSpeakerIsRecordedAgainOnceThereIsRoom)
{
    RunRoot root("speaker-disk");
    root.make("/disk");
    SmallDisk disk(root.path("/disk"), 512 << 10);
    ASSERT_EQ("", disk.error());
    signal(SIGPIPE, SIG_IGN);
    const std::string chip = root.path("/audio"), fifo = root.path("/speaker.fifo");
    const std::string file = root.path("/disk/speaker.raw"), log = root.path("/speaker.out");
    writeFile(chip, "");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    ChildProcess speaker;
    ASSERT_TRUE(speaker.start({buildPath("sim/sound/sim-chip"), "speaker", chip, fifo, file, "64000000"}, log));
    // Opens once the recorder has opened its end.
    const int engine = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(engine, 0);

    ASSERT_TRUE(play(engine, 440, 0.5));
    ASSERT_TRUE(waitFor([&] { return rawSampleCount(file) >= kRate / 2; }, 10000)) << readFile(log);
    ASSERT_TRUE(disk.fill());
    // More than the pipe holds: the recorder has to go on reading for the engine to go on.
    EXPECT_TRUE(play(engine, 660, 4)) << "the recorder ended: " << readFile(log);
    ASSERT_TRUE(speaker.running()) << readFile(log);
    EXPECT_EQ(1u, countOf(readFile(log), "sim-chip: cannot write " + file + ": No space left on device;")) << readFile(log);

    disk.release();
    ASSERT_TRUE(play(engine, 880, 1));
    EXPECT_TRUE(waitFor([&] { return recentToneAmplitude(file, 880, kRate, 0.5) > 6000; }, 10000))
        << "heard " << recentToneAmplitude(file, 880, kRate, 0.5) << "; " << readFile(log);
    EXPECT_TRUE(waitFor([&] { return countOf(readFile(log), "sim-chip: writing " + file + " again; ") == 1; }, 10000))
        << readFile(log);
    close(engine);
    EXPECT_TRUE(speaker.running()) << "a closed engine ends no recorder: " << readFile(log);
}

}  // namespace

// File transfers to a module in windowed chunks, against the module simulator over its pty
// with its loss scripts: the chunk order the module sees, the file it keeps, the refusals,
// the unanswered limit, a path changed mid-transfer and the flash command's name field.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConsoleTestSupport.h"
#include "UiTestSupport.h"
#include "console/ExtBaseConsole.h"
#include "console/ExtConsoleManager.h"
#include "console/ExtFileLoader.h"
#include "console/ScanTimings.h"
#include "simulator.h"
#include "testing/Deadline.h"
#include "testing/Files.h"
#include "testing/LogCapture.h"
#include "testing/RunRoot.h"

using namespace ExtConsole;
using namespace console_test;

namespace {

const char kFile[] = "/tmp/transfer.bin";

// size bytes of a pattern that shows a misplaced chunk.
std::string pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i++)
        bytes[i] = static_cast<char>((i / 4096) * 31 + i * 7);
    return bytes;
}

std::vector<int> range(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i <= to; i++)
        v.push_back(i);
    return v;
}

class ConsoleTransfersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        consoleDebug();
        ui_test::makeQueueKeyFile();
        ASSERT_TRUE(ui_test::layOutRunRoot());
        ASSERT_NO_FATAL_FAILURE(startIdleLine(sim, manager, 1));
        console = manager->createConsole(1);
        ASSERT_TRUE(console);
    }
    void TearDown() override
    {
        console.reset();
        manager.reset();
    }
    int load(size_t size, ExtFileLoader::PathCheck check = nullptr)
    {
        phone_test::writeFile(phone_test::rootPath(kFile), pattern(size));
        return console->fileLoader()->loadFile(kFile, QByteArray(1, 7), std::move(check));
    }

    phone_test::LogCapture log;
    std::unique_ptr<consolesim::Simulator> sim;
    std::unique_ptr<ExtConsoleManager> manager;
    std::shared_ptr<ExtBaseConsole> console;
};

}  // namespace

TEST_F(ConsoleTransfersTest, ChunksFollowTheWindowAndTheModulesRequests)
{
    const struct {
        const char *what;
        size_t size;
        std::function<void()> script;
        std::vector<int> order;  // empty: not compared
        int requestAt = -1;      // the chunk the module answers with a retransmission request
        int resumeAt = -1;       // the chunk that request names
    } cases[] = {
        {"exactly one chunk", 4096, [] {}, {0}},
        {"one byte more: two chunks", 4097, [] {}, {0, 1}},
        {"three chunks", 3 * 4096, [] {}, {0, 1, 2}},
        {"ten chunks", 10 * 4096 - 100, [] {}, range(0, 9)},
        {"chunk 7 answered by a request from 5", 10 * 4096, [this] { sim->retransmitAt(1, 7, 5); }, {}, 7, 5},
        {"chunk 1 lost once", 10 * 4096, [this] { sim->dropChunkOnce(1, 1); }, {}},
        {"chunk 3, the window's end, lost once", 6 * 4096, [this] { sim->dropChunkOnce(1, 3); }, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sim->clearLosses(1);
        c.script();
        const int polled = sim->module(1).statusRequests;
        ASSERT_EQ(0, load(c.size));
        if (!c.order.empty()) {
            EXPECT_EQ(c.order, sim->module(1).chunkOrder);
        }
        if (c.requestAt >= 0) {
            // In order up to the answered chunk at least (the window may have sent more before
            // the request came), then again from the requested chunk to the last.
            const std::vector<int> &sent = sim->module(1).chunkOrder;
            size_t inOrder = 0;
            while (inOrder < sent.size() && sent[inOrder] == static_cast<int>(inOrder))
                inOrder++;
            EXPECT_GT(inOrder, static_cast<size_t>(c.requestAt)) << ::testing::PrintToString(sent);
            EXPECT_EQ(range(c.resumeAt, static_cast<int>((c.size + 4095) / 4096) - 1),
                      std::vector<int>(sent.begin() + static_cast<long>(inOrder), sent.end()))
                << ::testing::PrintToString(sent);
        }
        // Every waited chunk is found acknowledged when its waiter wakes: no status request.
        if (c.order.size() == static_cast<size_t>((c.size + 4095) / 4096)) {
            EXPECT_EQ(polled, sim->module(1).statusRequests);
        }
        const consolesim::Bytes kept = sim->receivedFile(1, "image-7");
        EXPECT_EQ(pattern(c.size), std::string(kept.begin(), kept.end()));
    }
}

TEST_F(ConsoleTransfersTest, RefusalsAndLossesEndTheTransfer)
{
    sim->answerStart(1, 2);
    EXPECT_EQ(-1, load(8192)) << "start refused with status 2";
    EXPECT_TRUE(sim->module(1).chunkOrder.empty());
    EXPECT_EQ(0, (sim->module(1).counts[{3, 1}]));

    sim->answerStart(1, 0, true);
    EXPECT_EQ(0, load(8192)) << "an empty start answer accepts";

    sim->answerStart(1, 0);
    sim->dropChunksFrom(1, 0);
    log.take();
    EXPECT_EQ(-1, load(10 * 4096));
    const std::string lines = log.take();
    EXPECT_NE(std::string::npos, lines.find("Send fail. Reached unanswered messages limit"));
    EXPECT_EQ(5, sim->module(1).statusRequests) << "one status request per waited chunk";

    // Answers later than a try: each status request goes twice and is answered twice. The
    // second answer comes during the next waited chunk and must not stand for its poll.
    sim->answerLate(1, 700);
    EXPECT_EQ(-1, load(10 * 4096));
    EXPECT_NE(std::string::npos, log.take().find("Send fail. Reached unanswered messages limit"));
    EXPECT_EQ(10, sim->module(1).statusRequests) << "one status request per waited chunk";
    sim->answerLate(1, 0);

    sim->clearLosses(1);
    sim->silence(1, true);
    EXPECT_EQ(-1, load(4096)) << "no start answer";
    sim->silence(1, false);

    EXPECT_EQ(-1, console->fileLoader()->loadFile("/tmp/missing.bin", QByteArray(1, 7)));
    phone_test::writeFile(phone_test::rootPath("/tmp/empty.bin"), "");
    EXPECT_EQ(-1, console->fileLoader()->loadFile("/tmp/empty.bin", QByteArray(1, 7)));

    const int before = sim->module(1).counts[{3, 3}];
    EXPECT_EQ(-1, console->fileLoader()->flashImage(QByteArray(33, 'v'), ExtFileLoader::FlashFirmware));
    EXPECT_NE(std::string::npos, log.take().find("Firmware update failure, filename length exceeded: 33"));
    EXPECT_EQ(before, (sim->module(1).counts[{3, 3}])) << "refused before sending";
}

TEST_F(ConsoleTransfersTest, AnotherPathStopsTheTransferAndAnEmptyOneNever)
{
    const auto other = [this](int) {
        return sim->module(1).chunkOrder.size() >= 2 ? QString("/usr/images/console/other.png") : QString(kFile);
    };
    log.take();
    EXPECT_EQ(-1, load(10 * 4096, other));
    EXPECT_NE(std::string::npos,
              log.take().find("Stopping file load /tmp/transfer.bin, path to file was changed: /usr/images/console/other.png"));
    EXPECT_GE(sim->module(1).chunkOrder.size(), 2u);
    EXPECT_LT(sim->module(1).chunkOrder.size(), 10u);

    EXPECT_EQ(-1, load(4096, [](int) { return QString("/usr/images/console/other.png"); }));
    EXPECT_NE(std::string::npos, log.take().find("Skipping the file /tmp/transfer.bin load, new path: /usr/images/console/other.png"));

    EXPECT_EQ(0, load(10 * 4096, [](int) { return QString(); }));
}

TEST_F(ConsoleTransfersTest, RetransmissionRequestIsTakenOnceWithinTheFile)
{
    ExtFileLoader *loader = console->fileLoader();
    ASSERT_EQ(0, load(10 * 4096 - 1));
    EXPECT_EQ(10, ExtFileLoader::chunkCount(4096, kFile));
    loader->setRetransmitRequest(5);
    EXPECT_EQ(5, loader->takeRetransmitRequest());
    EXPECT_EQ(-1, loader->takeRetransmitRequest()) << "taken once";
    loader->setRetransmitRequest(10);
    EXPECT_EQ(-1, loader->takeRetransmitRequest()) << "beyond the last chunk";
    EXPECT_EQ(QByteArray("\x02\x01" "ab", 4), ExtFileLoader::buildChunk(258, QByteArray("ab")));
    const std::string whole = pattern(10 * 4096 - 1);
    EXPECT_EQ(QByteArray::fromStdString(whole.substr(9 * 4096)), ExtFileLoader::readChunk(kFile, 9 * 4096, 4096))
        << "the last chunk, one byte short";
}

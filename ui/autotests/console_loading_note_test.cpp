// The real program under Xvfb with one simulated module: with the module's background
// chooser on top, a picture the `control` tool asks for shows the chooser's loading note
// while it goes to the module, and the note goes 5 s after the end (screenshots of both).
#include <gtest/gtest.h>

#include <Qt>

#include <memory>
#include <string>

#include "UiProgram.h"
#include "simulator.h"

using namespace phone_test;

namespace {

// The list's part of the display, where the note shows (the clock in the header may tick).
QImage middle(const QImage &frame)
{
    return frame.isNull() ? frame : frame.copy(0, 100, 800, 280);
}

class ConsoleLoadingNoteTest : public ui_test::UiProgramTest {
protected:
    void TearDown() override { m_sim.reset(); }
    std::unique_ptr<consolesim::Simulator> m_sim;
};

}  // namespace

TEST_F(ConsoleLoadingNoteTest, BackgroundChooserShowsItsNoteWhileAPictureLoads)
{
    m_sim = std::make_unique<consolesim::Simulator>(RunRoot::shared().path(), 1);
    ASSERT_TRUE(m_sim->ok());
    m_sim->setStartDelay(100);
    // A phone key opens the module's background chooser.
    startDaemon(std::string(ui_test::kOverrides) +
                "config.UserInterface.Common Language EN\nconfig.UserInterface.Common Theme Light\n"
                "config.UserInterface.Buttons.F5 Function Screen\n"
                "config.UserInterface.Buttons.F5 Params Screen=Settings.Console.Console1.Background\n");
    startQuillon();
    ASSERT_TRUE(waitStarted()) << log();
    ASSERT_TRUE(running(m_quillon));
    ASSERT_TRUE(waitFor([&] { return m_sim->module(1).screensaverBlock.size() == 87; }, 60000)) << log();

    const QImage idle = displayNow();
    ASSERT_TRUE(controlKey(6, Qt::Key_F5, 0));
    ASSERT_TRUE(waitLog("screen: Settings.Console.Console1.Background\n")) << log();
    // The chooser's light bars and its list, not just any change: a clock tick or a repainted
    // key label also differs from the idle frame, and the chooser taken then would never come back.
    ASSERT_TRUE(screenshotOfTheDisplay("console-background-chooser", [&](const QImage &frame) {
        return barsAre(false)(frame) && middle(frame) != middle(idle);
    }));
    const QImage chooser = displayNow();

    // The module answers slowly, so the note is up while the picture travels.
    m_sim->answerLate(1, 400);
    const std::string path = "/usr/images/console/slate.png";
    ASSERT_TRUE(control({"--u8", "0", "--u8", "0", "--u8", "0", "--i32", "1", "--u8", "2", "--u8", "1", "--u8",
                         std::to_string(path.size()), "--fixed", std::to_string(path.size() + 1) + ":" + path}));
    EXPECT_TRUE(screenshotOfTheDisplay("console-background-loading",
                                       [&](const QImage &frame) { return middle(frame) != middle(chooser); }))
        << log();
    const std::string slate = readFile(rootPath(path));
    ASSERT_TRUE(waitFor(
        [&] {
            const consolesim::Bytes sent = m_sim->receivedFile(1, "image-0");
            return std::string(sent.begin(), sent.end()) == slate;
        },
        30000))
        << log();
    m_sim->answerLate(1, 0);
    // Gone 5 s after the end: the chooser as it was.
    EXPECT_TRUE(waitFor([&] { return middle(displayNow()) == middle(chooser); }, 15000)) << log();
    EXPECT_TRUE(screenshotOfTheDisplay("console-background-loaded"));
    stopQuillon();
}

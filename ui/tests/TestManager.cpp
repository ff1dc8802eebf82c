// Factory self-test screen: the test sequence, key routing and the final sequence.
#include "tests/TestManager.h"

#include <QKeyEvent>

#include <phone/run_root.h>

#include "log/Log.h"
#include "menumanager/BacklightController.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/customwidgets/Softkey.h"
#include "menumanager/customwidgets/SoftkeyWidget.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "tests/CommandChain.h"
#include "tests/FinalSequence.h"
#include "tests/ResultUpload.h"
#include "tests/TestUnit.h"

namespace {
// Drives the test sequence as a small state machine. showTest() either describes a test and waits
// for a key or starts it directly; the running test alone is connected to the key signals, and its
// testComplete brings control to actionTestCompleted(), which stops it, saves and uploads the
// results and picks the next id. When no id is left, finish() leaves the screen in re-run mode or
// asks the reset question in first-run mode. start() must be called to begin; until then the mode
// is Leaving.
const char kLogSource[] = "tests/TestManager";
const std::string kDefaultSoftkeys[4] = {"", "", "", "→"};
}  // namespace

TestManager::TestManager(MenuConfig::MenuScreen *config, MenuWindow *window)
    : TestManager(config, window, defaultTests(window))
{
}

TestManager::TestManager(MenuConfig::MenuScreen *config, MenuWindow *window, const QList<TestUnit *> &tests)
    : Screen(config, window),
      m_title(new Label(config ? config->label() : nullptr)),
      m_description(new Label(config ? config->label() : nullptr))
{
    m_title->setObjectName("testTitle");
    m_description->setObjectName("testDescription");
    setTopWidget(m_title);
    setMainWidget(m_description);
    for (int i = 0; i < SoftkeyWidget::kPositions; ++i) {
        if (Softkey *softkey = getSoftkeys()->softkey(i))
            softkey->setObjectName(QString("buttonF%1").arg(i + 1));
    }
    putDefaultSoftkeys();
    for (TestUnit *test : tests) {
        m_tests.append(test);
        ULOG_DEBUG("Test \"%s\" added to list", test->name().c_str());
    }
}

TestManager::~TestManager()
{
    // Left while a test runs (the program ends): its devices go back to normal.
    if (m_mode == Running)
        if (TestUnit *running = test(m_current))
            running->stop();
    // Tests already deleted with the window read as null here, and deleting null does nothing.
    for (const QPointer<TestUnit> &test : m_tests)
        delete test.data();
}

TestUnit *TestManager::test(int id) const
{
    return id >= 0 && id < m_tests.size() ? m_tests[id].data() : nullptr;
}

void TestManager::show(ScreenMsg *message)
{
    BaseScreen::show(message);
    // The areas the running step hides stay hidden when the screen comes back on top.
    m_description->setVisible(m_descriptionVisible);
    getBottomWidget()->setVisible(m_barVisible);
}

void TestManager::setDescriptionVisible(bool visible)
{
    m_descriptionVisible = visible;
    m_description->setVisible(visible);
}

void TestManager::setBarVisible(bool visible)
{
    m_barVisible = visible;
    getBottomWidget()->setVisible(visible);
    if (visible)
        getBottomWidget()->raise();
}

void TestManager::putSoftkeys(const TestUnit *test)
{
    for (int i = 0; i < SoftkeyWidget::kPositions; ++i)
        if (Softkey *softkey = getSoftkeys()->softkey(i))
            softkey->setText(test->softkeyText(i));
}

void TestManager::putDefaultSoftkeys()
{
    for (int i = 0; i < SoftkeyWidget::kPositions; ++i)
        if (Softkey *softkey = getSoftkeys()->softkey(i))
            softkey->setText(kDefaultSoftkeys[i]);
}

void TestManager::start()
{
    BacklightController::instance().disable();
    m_current = 0;
    m_mode = Describing;
    m_resetConfirmed = false;
    // A login shell for root on the production line only: a device in the field reaches the
    // re-run mode by a key chord.
    if (TestUnit::isFirstRun())
        FinalSequence::openRootShell();
    m_title->setText(std::string("Тестовый режим"));
    m_title->show();
    // The results and m_resetConfirmed are reset before the file is written, so the first file of
    // a run shows each listed test as not passed.
    for (const QPointer<TestUnit> &test : m_tests)
        if (test)
            test->setResult(TestUnit::NotPassed);
    const std::string name = resultFileName();
    writeResults(name);
    sendResults(name);
    showTest(0);
}

void TestManager::showTest(int id)
{
    TestUnit *unit = test(id);
    if (!unit)
        return;
    if (unit->hasDescription())
        describeTest(id);
    else
        startTest(id);
}

void TestManager::describeTest(int id)
{
    TestUnit *unit = test(id);
    m_title->show();
    m_current = id;
    m_mode = Describing;
    setDescriptionVisible(true);
    unit->showDescription(m_description);
    if (unit->hasSoftkeys()) {
        putSoftkeys(unit);
        setBarVisible(true);
    }
    // A test that waits for no key starts under its description, which startTest() then leaves
    // visible.
    if (!unit->waitForKey())
        startTest(id);
}

void TestManager::startTest(int id)
{
    TestUnit *unit = test(id);
    m_current = id;
    m_mode = Running;
    // Connected before start(), or a completion from within start() would be lost.
    connectTest(unit);
    // The screen is set up before the test starts: a test may complete within its start,
    // and what the manager then shows must stay.
    if (unit->hasSoftkeys())
        putSoftkeys(unit);
    setBarVisible(unit->hasSoftkeys());
    if (unit->waitForKey())
        setDescriptionVisible(false);
    ULOG_DEBUG("Start test %d: %s", id, unit->name().c_str());
    // Must stay the last step: a test that completes inside start(), as the result screen does in
    // a first run, has the manager show the next test or the final question before this call
    // returns.
    unit->start();
}

void TestManager::connectTest(TestUnit *test)
{
    // Each connection needs its disconnectTest(): a test can be started again, and a second
    // connection would deliver each key twice.
    connect(this, &TestManager::keyPress, test, &TestUnit::getKeyPress);
    connect(this, &TestManager::keyRelease, test, &TestUnit::getKeyRelease);
    connect(test, &TestUnit::testComplete, this, &TestManager::actionTestCompleted);
}

void TestManager::disconnectTest(TestUnit *test)
{
    disconnect(this, &TestManager::keyPress, test, &TestUnit::getKeyPress);
    disconnect(this, &TestManager::keyRelease, test, &TestUnit::getKeyRelease);
    disconnect(test, &TestUnit::testComplete, this, &TestManager::actionTestCompleted);
}

void TestManager::keyPressEvent(QKeyEvent *event)
{
    if (event->isAutoRepeat())
        return;
    const int key = event->key();
    switch (m_mode) {
    // Leaving is also the mode before start(), so a key then closes the screen.
    case Leaving: actionBack(); break;
    // The mode decides here, not the key: whichever key is pressed confirms the reset.
    case ResetQuestion: runFinalSequence(); break;
    case Describing:
        // The key that ends the description is the test's first key.
        startTest(m_current);
        emit keyPress(key);
        break;
    case Running: emit keyPress(key); break;
    default: break;
    }
}

void TestManager::keyReleaseEvent(QKeyEvent *event)
{
    if (event->isAutoRepeat())
        return;
    // The release goes to the test running now, which may not be the one that got the press: the
    // press may have ended that one and started the next.
    if (m_mode == Running)
        emit keyRelease(event->key());
}

void TestManager::actionTestCompleted(bool showNextTest)
{
    TestUnit *unit = test(m_current);
    // Only the running test completes; a late signal of a stopped one is not a completion.
    if (m_mode != Running || !unit || sender() != unit)
        return;
    unit->stop();
    const int next = showNextTest ? nextTestId() : previousTestId();
    putDefaultSoftkeys();
    const std::string name = resultFileName();
    // Written before the next test is shown, since showing it may complete that test too and write
    // a newer file from inside this call.
    writeResults(name);
    sendResults(name);
    // Disconnected before showTest(), because the next id may be this same test and its new
    // connections must survive.
    disconnectTest(unit);
    if (next == -1)
        finish();
    else
        showTest(next);
}

int TestManager::firstNotPassed() const
{
    for (int i = 0; i < m_tests.size(); ++i)
        if (test(i) && test(i)->result() != TestUnit::Success)
            return i;
    return -1;
}

// In a first run the test named "ConsoleTest" is passed over until "EXTTestPower" has passed. The
// match is by the names the tests set, so renaming either one ends the rule; without a power test
// in the list nothing is skipped.
bool TestManager::skipConsoleTest(int id) const
{
    const TestUnit *candidate = test(id);
    if (!candidate || candidate->name() != "ConsoleTest" || !TestUnit::isFirstRun())
        return false;
    for (const QPointer<TestUnit> &power : m_tests)
        if (power && power->name() == "EXTTestPower")
            return power->result() != TestUnit::Success;
    return false;
}

// With ten tests the last id is 9. In a first run, completing 8 while 2 has failed gives 9, which
// is not below last, so the search returns 2. Once 0 to 8 have passed, the search finds 9 itself,
// still not passed since start(); after it passes, the result is -1 and the sequence finishes. In
// a re-run the id simply grows until 10 becomes -1.
int TestManager::nextTestId() const
{
    const int last = m_tests.size() - 1;
    int next = m_current + 1;
    if (TestUnit::isFirstRun()) {
        while (next < last && test(next)->result() == TestUnit::Success)
            ++next;
        // At the result screen (or past it) the sequence goes back to what has not passed.
        if (next >= last)
            next = firstNotPassed();
    }
    // If ConsoleTest is 8 and the power test 7 has just failed, the skip reaches 9 and the search
    // goes back to 7 or to an earlier test not passed.
    if (next != -1 && next < m_tests.size() && skipConsoleTest(next)) {
        ++next;
        if (next == last) {
            const int pending = firstNotPassed();
            if (pending != -1)
                next = pending;
        }
    }
    if (next >= m_tests.size())
        next = -1;
    ULOG_DEBUG("Next test id: %d", next);
    return next;
}

// In a first run this is the nearest earlier test not passed: from 5, with 4 passed and 3 failed,
// it is 3. With none before it, the current test is shown again. A re-run steps back by one and
// stops at 0.
int TestManager::previousTestId() const
{
    int previous = m_current;
    if (TestUnit::isFirstRun()) {
        for (int i = m_current - 1; i >= 0; --i) {
            if (test(i)->result() != TestUnit::Success) {
                previous = i;
                break;
            }
        }
    } else {
        previous = std::max(m_current - 1, 0);
    }
    ULOG_DEBUG("Previous test id: %d", previous);
    return previous;
}

void TestManager::finish()
{
    if (!TestUnit::isFirstRun()) {
        m_mode = Leaving;
        actionBack();
        return;
    }
    m_mode = ResetQuestion;
    m_description->setText(std::string("Сбросить настройки?"));
    setDescriptionVisible(true);
    putDefaultSoftkeys();
    if (Softkey *yes = getSoftkeys()->softkey(3))
        yes->setText(std::string("Да"));
    // The last test may have run without softkeys and left the bar hidden.
    setBarVisible(true);
}

void TestManager::runFinalSequence()
{
    // One confirmation: keys during the sequence change nothing.
    if (m_resetConfirmed)
        return;
    // Set before the file is written, because writeResults() takes the ResetToDefaults line from
    // it; it also tells actionBack() not to close the shell again.
    m_resetConfirmed = true;
    const std::string name = resultFileName();
    writeResults(name);
    m_finalSequence = FinalSequence::build(this);
    // The name is captured now, so the step uploads the file written above even if the LAN address
    // changes during the sequence. The step only starts the upload, which belongs to the
    // process-wide ResultUpload and goes on after this screen is gone.
    m_finalSequence->addStep([this, name] { sendResults(name); });
    // Leaving deletes this screen later, from the event loop; the chain goes with it.
    m_finalSequence->addStep([this] { actionBack(); });
    m_finalSequence->start();
}

void TestManager::actionBack()
{
    // The final sequence has closed the shell already.
    if (!m_resetConfirmed)
        FinalSequence::closeRootShell();
    Screen::actionBack();
    // Pairs with disable() in start().
    BacklightController::instance().enable();
    ScreenStack::instance().exitScreen(nullptr);
}

void TestManager::setTimeLimitsForTest(int uploadMs, int commandMs)
{
    ResultUpload::instance().setTimeLimit(uploadMs);
    FinalSequence::setTimeLimit(commandMs);
}

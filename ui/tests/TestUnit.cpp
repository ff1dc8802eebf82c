// The factory self-test's test interface and the marker check.
#include "tests/TestUnit.h"

#include <unistd.h>

#include <phone/run_root.h>

#include "menumanager/MenuWindow.h"

namespace {
// Stores the settings a test is shown by and looks up the finished-test marker through the run
// root.
const char kMarker[] = "/mnt/nand/sys_info/status/skip_test";
}  // namespace

TestUnit::TestUnit(MenuWindow *window) : QWidget(window ? window->getMainWidget() : nullptr), m_window(window)
{
    hide();
}

const std::string &TestUnit::softkeyText(int index) const
{
    return m_softkeyTexts[index >= 0 && index < 4 ? index : 0];
}

void TestUnit::setSoftkeyText(int index, const std::string &text)
{
    if (index < 0 || index >= 4)
        return;
    m_softkeyTexts[index] = text;
    // Even an empty text marks the test as having softkeys.
    m_hasSoftkeys = true;
}

bool TestUnit::isFirstRun()
{
    // F_OK asks for existence alone; any failure of access() counts as a first run.
    return access(phone_path(kMarker).c_str(), F_OK) != 0;
}

const char *TestUnit::markerPath()
{
    return kMarker;
}

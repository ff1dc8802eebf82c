// Factory self-test screen: start, keys and results.
#include "tests/TestManager.h"

#include <QKeyEvent>
#include <QLabel>

#include <cstdio>

#include <phone/run_root.h>

#include "log/Log.h"
#include "menumanager/KeyNames.h"

namespace {
const char kLogSource[] = "tests/TestManager";
const char kResults[] = "/tmp/test_results.txt";
}  // namespace

TestManager::TestManager(MenuConfig::MenuScreen *, QWidget *) : m_text(addLine("testText"))
{
    m_text->setText("Test");
}

void TestManager::start()
{
    ULOG_INFO("Factory test started");
}

void TestManager::keyPressEvent(QKeyEvent *event)
{
    ++m_keys;
    ULOG_INFO("Test key press: %s", qPrintable(getKeyEventName(event)));
}

void TestManager::keyReleaseEvent(QKeyEvent *event)
{
    ULOG_DEBUG("Test key release: %s", qPrintable(getKeyEventName(event)));
}

std::string TestManager::resultFileName() const
{
    return phone_path(kResults);
}

bool TestManager::writeResults(const std::string &path)
{
    FILE *file = fopen(path.c_str(), "w");
    if (!file) {
        ULOG_ERROR("Can't write test results to %s", path.c_str());
        return false;
    }
    fprintf(file, "keys=%d\n", m_keys);
    fclose(file);
    return true;
}

void TestManager::sendResults(const std::string &path)
{
    // The upload comes with the self-test; until then the results stay in the file.
    ULOG_INFO("Test results in %s", path.c_str());
}

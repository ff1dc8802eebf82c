// The settings screens' fixture: the screens of UiScreensTest, the configuration writes they
// hand to the window, and settings stored and awaited through the daemon.
#pragma once

#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "ConfigWrites.h"
#include "UiScreens.h"
#include "configmanager/RConfiguration.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/customwidgets/RadioButtons.h"

namespace ui_test {

class UiSettingScreensTest : public UiScreensTest {
protected:
    void SetUp() override
    {
        UiScreensTest::SetUp();
        m_writes.reset(new ConfigWrites(m_window.get()));
    }
    void TearDown() override
    {
        m_writes.reset();
        UiScreensTest::TearDown();
    }

    static void set(const char *node, const char *param, const char *value)
    {
        ASSERT_TRUE(UiSettings::set({{node, param, value}})) << node << " " << param << " " << value;
    }
    // The program's copy of the value becomes value (the write went round through the daemon).
    static bool holds(const char *node, const char *param, const std::string &value)
    {
        return QTest::qWaitFor(
                   [&] {
                       UiSettings::pump();
                       return RConfiguration::optionalString(node, param) == value;
                   },
                   5000) &&
               UiSettings::deliverStored(node, param);
    }
    // The rows of a list: "label" each, with "*" before the checked one.
    static std::vector<std::string> radioRows(Fields *fields)
    {
        std::vector<std::string> out;
        for (int i = 0; fields && i < fields->count(); i++) {
            auto *row = qobject_cast<CustomWidgets::RadioButton *>(fields->field(i));
            out.push_back(row ? (row->isChecked() ? "*" : "") + row->text().toStdString() : "?");
        }
        return out;
    }

    std::unique_ptr<ConfigWrites> m_writes;
};

}  // namespace ui_test

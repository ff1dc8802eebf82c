// The form list of input lines, offscreen: rows made from their type codes, the layout
// label passed on from text lines only, and the contact form's required-inputs check.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>

#include "UiTestSupport.h"
#include "configmanager/RConfiguration.h"

#include "menumanager/customwidgets/EditLinesFieldsWidget.h"
#include "menumanager/customwidgets/InputWidget.h"

namespace {

// Walks a table of type codes through one form. The index moves on only when a row was made, so
// each insert lands right behind the last real row and a refused code leaves no gap.
TEST(UiEditLinesTest, RowsByTypeCode)
{
    ASSERT_TRUE(ui_test::layOutRunRoot());
    RConfiguration::instance().setValue("config.UserInterface.Common", "Language", "EN");
    std::unique_ptr<EditLinesFieldsWidget> form(new EditLinesFieldsWidget(10));
    QSignalSpy layout(form.get(), &EditLinesFieldsWidget::changeKeyboardLayout);
    const struct {
        int type;
        const char *row;  // null: none made
        bool forwards;
    } codes[] = {{1, "InputIpWidget", false},        {2, "InputDomainNameWidget", true}, {3, "InputTextWidget", true},
                 {4, "InputNameWidget", true},       {5, "InputLatinAndDigit", true},    {6, "InputNumberWidget", true},
                 {7, "InputPasswordWidget", true},   {8, nullptr, false},                {9, "DateEditWidget", false},
                 {10, "TimeEditWidget", false},      {0, nullptr, false},                {11, nullptr, false}};
    int index = 0;
    for (const auto &c : codes) {
        SCOPED_TRACE(c.type);
        BaseInputWidget *row = form->insertInputWidget(index, c.type, "placeholder");
        if (!c.row) {
            EXPECT_EQ(nullptr, row);
            EXPECT_EQ(index, form->count()) << "nothing inserted";
            // The index stays put here: code 8 is refused at index 7, so code 9 then takes row 7.
            continue;
        }
        ASSERT_NE(nullptr, row);
        EXPECT_STREQ(c.row, row->metaObject()->className());
        EXPECT_EQ(row, form->inputWidget(index));
        // One spy serves all rows, so it is emptied before each; a count of 1 then belongs to this
        // row alone.
        layout.clear();
        // A row that is not an InputWidget casts to null and emits nothing, which fits its
        // expected count of 0.
        if (auto *line = qobject_cast<InputWidget *>(row))
            emit line->changeKeyboardLayout("abc");
        EXPECT_EQ(c.forwards ? 1 : 0, layout.count());
        index++;
    }
    // Codes 1 to 7, 9 and 10 made rows; 8, 0 and 11 did not.
    EXPECT_EQ(9, form->count());
}

TEST(UiEditLinesTest, ContactNeedsANameAndOneNumber)
{
    ASSERT_TRUE(ui_test::layOutRunRoot());
    RConfiguration::instance().setValue("config.UserInterface.Common", "Language", "EN");
    std::unique_ptr<EditLinesFieldsWidget> form(new EditLinesFieldsWidget(4));
    form->insertInputWidget(0, 4, "name");
    for (int i = 1; i <= 3; ++i)
        form->insertInputWidget(i, 6, "number");
    const struct {
        const char *name;
        const char *numbers[3];
        bool complete;
    } cases[] = {
        {"Alice", {"", "", "201"}, true},
        {"Alice", {"201", "", ""}, true},
        {"", {"", "", "201"}, false},
        {"Alice", {"", "", ""}, false},
    };
    // Every case rewrites all four rows, so the "201" in row 3 from the first case is gone in the
    // second.
    for (const auto &c : cases) {
        form->inputWidget(0)->setText(c.name);
        for (int i = 0; i < 3; ++i)
            form->inputWidget(i + 1)->setText(c.numbers[i]);
        // Row 0 is the name and row 1 the first number. The first case fills only row 3 and still
        // counts as complete, so the check must look beyond row 1.
        EXPECT_EQ(c.complete, form->hasRequiredInputs(0, 1)) << c.name << " " << c.numbers[2];
    }
    // The last case left "Alice" in row 0, so there is text to clear.
    form->clearInputs();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(form->inputWidget(i)->isEmpty());
    EXPECT_FALSE(form->hasRequiredInputs(0, 1));
    EXPECT_FALSE(form->hasRequiredInputs(7, 8)) << "rows that do not exist are empty";
}

}  // namespace

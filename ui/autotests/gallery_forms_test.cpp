// The form list of input lines and both banners over a soft-key bar in the gallery frame,
// in both themes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <memory>
#include <vector>

#include "WidgetGallery.h"
#include "configmanager/RConfiguration.h"
#include "menumanager/MissedCallsController.h"
#include "menumanager/customwidgets/EditLinesFieldsWidget.h"
#include "menumanager/customwidgets/InfoBanner.h"
#include "menumanager/customwidgets/InputWidget.h"
#include "menumanager/customwidgets/Softkey.h"
#include "menumanager/customwidgets/SoftkeyWidget.h"
#include "menumanager/menuconfig/ButtonConfig.h"
#include "menumanager/menuconfig/Localization.h"

using ui_test::WidgetGallery;

namespace {

class UiGalleryFormsTest : public ::testing::Test {
protected:
    // Saves the widget once per theme under the same group, name and state. The theme is set
    // first, so the picture shows the new colours, and the frame is made the active window again
    // before each picture so that focus is drawn.
    void shoot(const std::string &group, const std::string &widget, const std::string &state)
    {
        for (auto theme : WidgetGallery::themes()) {
            m_gallery.setTheme(theme);
            m_gallery.frame()->show();
            QApplication::setActiveWindow(m_gallery.frame());
            m_gallery.save(group, widget, state);
        }
    }

    // A fixture is created per test, so each test starts with a frame of its own.
    WidgetGallery m_gallery;
};

TEST_F(UiGalleryFormsTest, FormOfThreeLines)
{
    auto *form = new EditLinesFieldsWidget(3);
    form->insertInputWidget(0, 4, "Name");
    form->insertInputWidget(1, 6, "Number");
    form->insertInputWidget(2, 7, "Password");
    // Two lines get a text and the third stays empty, so the picture shows both looks.
    form->inputWidget(0)->setText("Alice Smith");
    form->inputWidget(1)->setText("201");
    m_gallery.place(form, WidgetGallery::Area::Body);
    form->show();
    for (int i = 0; i < 3; ++i)
        form->inputWidget(i)->show();
    // Selects the middle line before the pictures are taken; the check after them shows that
    // changing the theme has not moved the selection.
    form->selectField(1);
    shoot("lists", "EditLinesFieldsWidget", "three-lines");
    EXPECT_EQ(form->inputWidget(1), form->currentInputWidget());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(form->inputWidget(i)->isHidden());
}

TEST_F(UiGalleryFormsTest, BannersOverTheSoftKeys)
{
    MenuConfig::ButtonConfig back;
    back.setName("back");
    back.setType(MenuConfig::kButtonBack);
    back.setLabel(Localization::instance().value("loc.Back"));
    MenuConfig::ButtonConfig ok;
    ok.setName("ok");
    ok.setType(MenuConfig::kButtonOk);
    ok.setLabel(Localization::instance().value("loc.Ok"));
    auto *bar = new SoftkeyWidget({{"back", &back}, {"ok", &ok}}, {{MenuConfig::kKeyF1, "back"}, {MenuConfig::kKeyF2, "ok"}},
                                  m_gallery.frame());
    bar->setObjectName("menuSoftKeys");
    m_gallery.place(bar, WidgetGallery::Area::SoftKeys);
    bar->show();

    auto *screen = m_gallery.area(WidgetGallery::Area::Body);
    // Missed-call notifications are switched on in the configuration before the banner is created
    // and shown.
    RConfiguration::instance().setValue("config.UserInterface.Notifications", "MissedCalls", "true");
    auto *missed = new MissedCallsBanner(bar, screen);
    m_gallery.place(missed, WidgetGallery::Area::Body);
    missed->show();
    shoot("banner", "MissedCallsBanner", "shown");
    // While shown, the banner puts its own keys on the bar, with the history key at position 3.
    // Hiding it must bring back the keys the bar was built with, "back" at position 0.
    EXPECT_EQ(missed->historyKey(), bar->softkey(3));
    missed->hide();
    EXPECT_EQ("back", bar->softkey(0)->name().toStdString()) << "the screen's keys back";

    // The second banner is made after the first is hidden, since both take over keys of the same
    // bar.
    auto *plain = new InfoBanner(bar, screen);
    plain->setText("Contact saved");
    m_gallery.place(plain, WidgetGallery::Area::Body);
    plain->show();
    shoot("banner", "InfoBanner", "shown");
    EXPECT_EQ(plain->closeKey(), bar->softkey(0));
    plain->hide();
    // Gives up any keyboard grab the screen may still hold, so that it does not outlast the
    // banners.
    screen->releaseKeyboard();
}

}  // namespace

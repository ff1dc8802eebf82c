// The widget foundations in the gallery frame: the text line in both languages, the
// three-area header, a plain widget painting its sheet's background and the icon set drawn
// in the theme's colours, in both themes; and what owners rely on of them.
#include <gtest/gtest.h>

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QSignalSpy>

#include "WidgetGallery.h"
#include "menumanager/StyleManager.h"
#include "menumanager/customwidgets/BaseTopWidget.h"
#include "menumanager/customwidgets/CustomQWidget.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/menuconfig/Localization.h"

using ui_test::WidgetGallery;

namespace {

// Drives the real widgets inside a gallery frame, switching theme and language around them, saving
// a picture of each state and asserting what a picture alone would not prove. The label case holds
// a pointer fetched by loc from the localization singleton and compares the string behind it with
// the text read back from the label, so a language switch appears in the string first and in the
// label only after updateLanguage. The other cases follow show and hide from the caller to the
// enabled flag or the visibility signal, or read painted pixels back from a grab.
const std::string *loc(const char *key)
{
    return Localization::instance().value(key);
}

// Reads the inner label, so a case compares what is on the screen and not the pointer that the
// Label holds.
QString shown(const Label &label)
{
    return label.mainLabel()->text();
}

class UiGalleryFoundationTest : public ::testing::Test {
protected:
    // The language belongs to a singleton that outlives the fixture. A case that ends in Russian,
    // or stops early at a failed ASSERT, would otherwise hand it to the next one.
    void TearDown() override { m_gallery.setLanguage("EN"); }
    WidgetGallery m_gallery;
};

TEST_F(UiGalleryFoundationTest, LabelKeepsItsPointerAndFollowsTheLanguage)
{
    const std::string *menu = loc("loc.Menu");
    ASSERT_NE(nullptr, menu);
    // A copy, because setLanguage changes the string behind menu: later *menu is the Russian text
    // while this one stays English.
    const std::string english = *menu;

    auto *label = new Label(menu);
    m_gallery.place(label, WidgetGallery::Area::Body);
    EXPECT_TRUE(label->isHidden()) << "a new label waits for its owner";
    EXPECT_EQ("Label", label->objectName().toStdString());
    EXPECT_EQ(QString::fromStdString(english), shown(*label));

    label->setText(static_cast<const std::string *>(nullptr));
    EXPECT_EQ(QString::fromStdString(english), shown(*label)) << "a null text changes nothing";
    label->show();

    for (auto theme : WidgetGallery::themes()) {
        m_gallery.setTheme(theme);
        m_gallery.setLanguage("EN");
        // Needed from the second theme on: the label still shows the Russian text of the pass
        // before, and setLanguage alone does not touch it.
        label->updateLanguage();
        EXPECT_EQ(QString::fromStdString(english), shown(*label));
        m_gallery.save("foundation", "Label", "en");

        m_gallery.setLanguage("RU");
        EXPECT_EQ(QString::fromStdString(english), shown(*label)) << "the shown text changes on updateLanguage only";
        label->updateLanguage();
        EXPECT_EQ(QString::fromStdString(*menu), shown(*label));
        EXPECT_NE(english, *menu) << "the same pointer shows the Russian text";
        m_gallery.save("foundation", "Label", "ru");
    }

    Label empty(nullptr, nullptr);
    EXPECT_TRUE(shown(empty).isEmpty());
    empty.updateLanguage();
    EXPECT_TRUE(shown(empty).isEmpty()) << "no pointer: updateLanguage does nothing";
    // A text given as a string leaves no pointer to read again, so updateLanguage has to leave it
    // standing.
    empty.setText(std::string("plain"));
    empty.updateLanguage();
    EXPECT_EQ("plain", shown(empty).toStdString());
}

TEST_F(UiGalleryFoundationTest, HeaderIsEnabledExactlyWhileShown)
{
    auto *header = new BaseTopWidget;
    EXPECT_TRUE(header->isHidden());
    EXPECT_FALSE(header->isEnabled()) << "a new header is hidden and disabled";
    auto *left = new QLabel("12:30");
    left->setObjectName("timeLabel");
    auto *mid = new Label(loc("loc.Menu"));
    auto *right = new QLabel("Line 1");
    header->addLeftWidget(left);
    header->addMidWidget(mid);
    header->addRightWidget(right);
    mid->show();
    EXPECT_EQ("BaseTopWidgetLeft", left->parentWidget()->objectName().toStdString());
    EXPECT_EQ("BaseTopWidgetMid", mid->parentWidget()->objectName().toStdString());
    EXPECT_EQ("BaseTopWidgetRight", right->parentWidget()->objectName().toStdString());

    m_gallery.place(header, WidgetGallery::Area::Header);
    // An owner may know only the base type, so show and hide go through a base pointer here and
    // must still switch the header's enabled state.
    CustomQWidget *asBase = header;
    asBase->show();
    EXPECT_TRUE(header->isEnabled());
    for (auto theme : WidgetGallery::themes()) {
        m_gallery.setTheme(theme);
        m_gallery.save("foundation", "BaseTopWidget", "three-areas");
        // A label's geometry is relative to its area, so the area's own x is added before
        // comparing: a centre at 50 in an area that begins at 600 counts as 650.
        EXPECT_LT(left->geometry().center().x() + left->parentWidget()->x(), 400);
        EXPECT_GT(right->geometry().center().x() + right->parentWidget()->x(), 400);
    }
    asBase->hide();
    EXPECT_FALSE(header->isEnabled());
    EXPECT_TRUE(header->isHidden());
    asBase->show();
    EXPECT_TRUE(header->isEnabled());
}

TEST_F(UiGalleryFoundationTest, PlainWidgetPaintsItsSheetAndReportsVisibility)
{
    auto *widget = new CustomQWidget;
    widget->setObjectName("galleryPanel");
    widget->setStyleSheet("QWidget#galleryPanel { background-color: #2a6fdb; }");
    widget->setFixedSize(200, 120);
    // Connected before the widget is placed and the frame shown, or the signal of the first
    // appearance would be missed.
    QSignalSpy visibility(widget, &CustomQWidget::widgetVisibilityChanged);
    m_gallery.place(widget, WidgetGallery::Area::Body);
    m_gallery.frame()->show();
    ASSERT_GE(visibility.count(), 1);
    EXPECT_TRUE(visibility.last().at(0).toBool());

    // The point (100, 60) is the middle of the fixed 200 by 120 size, away from the edges.
    const QImage image = widget->grab().toImage();
    EXPECT_EQ(QColor("#2a6fdb"), image.pixelColor(100, 60)) << "PE_Widget paints the sheet's background";
    for (auto theme : WidgetGallery::themes()) {
        m_gallery.setTheme(theme);
        m_gallery.save("foundation", "CustomQWidget", "sheet-background");
    }

    // Drops the signals of the first show, so that hide must add exactly one and the next show
    // exactly one more.
    visibility.clear();
    widget->hide();
    ASSERT_EQ(1, visibility.count());
    EXPECT_FALSE(visibility.at(0).at(0).toBool());
    widget->show();
    ASSERT_EQ(2, visibility.count());
    EXPECT_TRUE(visibility.at(1).at(0).toBool());
}

TEST_F(UiGalleryFoundationTest, IconSetInTheThemeColours)
{
    const QDir images(QString::fromStdString(WidgetGallery::dataFile("images")));
    // Sorted by name, so that the first cell, the one whose pixels are checked below, holds the
    // same icon in every run.
    const QStringList svgs = images.entryList({"*.svg"}, QDir::Files, QDir::Name);
    auto *panel = new CustomQWidget;
    panel->setObjectName("galleryIcons");
    auto *grid = new QGridLayout(panel);
    std::vector<QLabel *> cells;
    for (int i = 0; i < svgs.size(); i++) {
        auto *cell = new QLabel(panel);
        cell->setFixedSize(48, 48);
        cell->setToolTip(svgs[i]);
        // Ten icons to a row: number 23 lands in row 2, column 3.
        grid->addWidget(cell, i / 10, i % 10);
        cells.push_back(cell);
    }
    m_gallery.place(panel, WidgetGallery::Area::Body);
    panel->show();
    // Also guards the use of cells[0] and svgs[0] below, which do not exist when the directory is
    // empty.
    ASSERT_GT(svgs.size(), 20) << "the shipped icon set";

    for (auto theme : WidgetGallery::themes()) {
        m_gallery.setTheme(theme);
        for (const char *state : {"green", "red"}) {
            const QString colour = std::string(state) == "green" ? StyleManager::instance().funcButtonIconColorGreen()
                                                                 : StyleManager::instance().funcButtonIconColorRed();
            for (size_t i = 0; i < cells.size(); i++) {
                QPixmap pixmap(48, 48);
                // The device path, as the sheets name icons; the run root holds the laid-out set.
                StyleManager::renderSvg("/var/images/" + svgs[int(i)], "#B1B1B1", colour, pixmap);
                cells[i]->setPixmap(pixmap);
            }
            m_gallery.save("foundation", "icons", state);
            // One pixel of the exact colour is enough and ends the scan. Smoothed edges mix the
            // colour with what lies behind, while the inside of a shape keeps it pure. The other
            // cells are left to the saved picture.
            const QImage first = cells[0]->grab().toImage();
            bool drawn = false;
            for (int y = 0; y < first.height() && !drawn; y++)
                for (int x = 0; x < first.width() && !drawn; x++)
                    drawn = first.pixelColor(x, y).rgb() == QColor(colour).rgb();
            EXPECT_TRUE(drawn) << svgs[0].toStdString() << " drawn in " << colour.toStdString();
        }
    }
}

}  // namespace

// The style manager: theme properties from a sheet and recoloured SVG icons; and the
// device paths that theme files name, taken under the run root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include <map>

#include "menumanager/StyleManager.h"
#include "menumanager/ThemeFiles.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

using phone_test::rootPath;

namespace {

// The four spacers get different numbers, 11 to 14, and the two colours differ, so a property read
// through the wrong getter shows up as a wrong value.
const char kSheet[] =
    "StyleManager {\n"
    "    qproperty-fieldButtonSpacerLeft: 11;\n"
    "    qproperty-fieldButtonArrowImgSpacerRight: 12;\n"
    "    qproperty-fieldButtonMenuSpacerLeft: 13;\n"
    "    qproperty-fieldButtonMenuSpacerRight: 14;\n"
    "    qproperty-funcButtonIconColorGreen: \"#00ff00\";\n"
    "    qproperty-funcButtonIconColorRed: \"#ff0000\";\n"
    "}\n";

// A square in the middle of a 16 x 16 view box, in the icons' grey.
const char kSquare[] = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
                       "<rect x=\"4\" y=\"4\" width=\"8\" height=\"8\" fill=\"%1\"/></svg>";

// Takes a device path and returns the real path under the run root. Tests may hand either form to
// the code under test: the device path is mapped there, the returned one is already inside the
// root.
std::string write(const std::string &devicePath, const std::string &text)
{
    const std::string path = rootPath(devicePath);
    phone_test::writeFile(path, text);
    return path;
}

// Fills the %1 in kSquare, so square("#ff0000") gives a rect with fill="#ff0000". The text keeps
// the case of the colour, which matters for the recolouring.
std::string square(const char *colour)
{
    return QString(kSquare).arg(colour).toStdString();
}

struct Values {
    int spacerLeft, arrowRight, menuLeft, menuRight;
    QString green, red;
};

// The braces fill Values by position, so the getters must stay in the order of its fields.
Values values()
{
    StyleManager &s = StyleManager::instance();
    return {s.fieldButtonSpacerLeft(),     s.fieldButtonArrowImgSpacerRight(), s.fieldButtonMenuSpacerLeft(),
            s.fieldButtonMenuSpacerRight(), s.funcButtonIconColorGreen(),       s.funcButtonIconColorRed()};
}

class UiStyleManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { phone_test::RunRoot::shared().make("/var/images"); }
};

TEST_F(UiStyleManagerTest, SheetSetsTheSixProperties)
{
    StyleManager &style = StyleManager::instance();
    // The manager is one instance for the whole process and keeps its values, so this holds only
    // while no earlier test has loaded a sheet that sets these properties.
    EXPECT_EQ(0, style.fieldButtonSpacerLeft()) << "nothing before a sheet";
    EXPECT_TRUE(style.funcButtonIconColorGreen().isEmpty());

    style.loadStyleSheet(QString::fromStdString(write("/tmp/theme.qss", kSheet)));
    Values v = values();
    EXPECT_EQ(11, v.spacerLeft);
    EXPECT_EQ(12, v.arrowRight);
    EXPECT_EQ(13, v.menuLeft);
    EXPECT_EQ(14, v.menuRight);
    EXPECT_EQ("#00ff00", v.green.toStdString());
    EXPECT_EQ("#ff0000", v.red.toStdString());
    EXPECT_FALSE(style.isVisible()) << "never shown over the window";

    // Only the text before a NUL counts: the second rule is cut off.
    std::string cut = std::string("StyleManager { qproperty-fieldButtonSpacerLeft: 21; }\n") + '\0' +
                      "StyleManager { qproperty-fieldButtonMenuSpacerLeft: 99; }\n";
    style.loadStyleSheet(QString::fromStdString(write("/tmp/cut.qss", cut)));
    EXPECT_EQ(21, style.fieldButtonSpacerLeft());
    // The cut sheet does not name this property, so it still has the 13 from the first sheet:
    // loading a sheet does not reset what it leaves out.
    EXPECT_EQ(13, style.fieldButtonMenuSpacerLeft());
    // Looks at the text itself, to show that the second rule was dropped before Qt got the sheet
    // and not merely skipped by its parser.
    EXPECT_EQ(std::string::npos, style.styleSheet().toStdString().find("99"));

    const QString before = style.styleSheet();
    style.loadStyleSheet("");
    EXPECT_EQ(before, style.styleSheet()) << "an empty path changes nothing";

    style.loadStyleSheet(QString::fromStdString(rootPath("/tmp/absent.qss")));
    EXPECT_TRUE(style.styleSheet().isEmpty()) << "an unreadable sheet sets an empty one";
    EXPECT_EQ(21, style.fieldButtonSpacerLeft()) << "and the properties keep their values";
    EXPECT_EQ("#00ff00", style.funcButtonIconColorGreen().toStdString());
}

TEST_F(UiStyleManagerTest, SvgDrawnInTheGivenColourAtAnySize)
{
    const std::string grey = write("/var/images/square.svg", square("#B1B1B1"));
    const std::string lower = write("/var/images/lower.svg", square("#b1b1b1"));
    // Each row gives the path to draw, the colour to put in place of #B1B1B1 and the colour
    // expected in the square. The search is for exact text, so the lower-case file keeps its grey;
    // QColor reads both spellings as the same colour.
    const struct {
        const char *what;
        QString path;
        const char *to;
        QColor inside;
    } rows[] = {
        {"replaced", "/var/images/square.svg", "#00ff00", QColor("#00ff00")},
        {"empty colour keeps the file's", "/var/images/square.svg", "", QColor("#b1b1b1")},
        {"lower case is not the grey", "/var/images/lower.svg", "#00ff00", QColor("#b1b1b1")},
        {"a path already inside the run root", QString::fromStdString(grey), "#ff0000", QColor("#ff0000")},
    };
    for (const auto &r : rows) {
        for (int size : {32, 64}) {
            SCOPED_TRACE(std::string(r.what) + " " + std::to_string(size));
            QPixmap pixmap(size, size);
            // An opaque start, so that the transparent corner below proves the pixmap was cleared
            // and not just drawn over.
            pixmap.fill(Qt::white);
            StyleManager::renderSvg(r.path, "#B1B1B1", r.to, pixmap);
            const QImage image = pixmap.toImage();
            // The square covers 4 to 12 of 16 units, so at size 32 it spans pixels 8 to 24: the
            // centre, 16, is inside and size / 8, 4, is outside. QColor::rgb() leaves out the
            // alpha, hence the separate check of it.
            EXPECT_EQ(r.inside.rgb(), image.pixelColor(size / 2, size / 2).rgb());
            EXPECT_EQ(255, image.pixelColor(size / 2, size / 2).alpha());
            EXPECT_EQ(0, image.pixelColor(size / 8, size / 8).alpha()) << "transparent outside the shape";
        }
    }

    for (const char *bad : {"/var/images/absent.svg", "/var/images/garbage.svg"}) {
        write("/var/images/garbage.svg", "not an svg");
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::white);
        StyleManager::renderSvg(bad, "#B1B1B1", "#00ff00", pixmap);
        // A file that is missing or does not parse must still clear the pixmap; if it were left
        // alone, the white fill would give 255 here.
        EXPECT_EQ(0, pixmap.toImage().pixelColor(16, 16).alpha()) << bad;
    }
}

// A rendering is given again only while the file is unchanged; a file written in the last
// moments may change again within the same clock tick, so it is read again.
TEST_F(UiStyleManagerTest, SvgRenderingsFollowTheFile)
{
    const QString device = "/var/images/changing.svg";
    // Draws the file into a new pixmap and returns the middle pixel as "#rrggbb". The size check
    // makes sure that a kept rendering of another size is not handed back.
    auto centre = [&](int size) {
        QPixmap pixmap(size, size);
        StyleManager::renderSvg(device, "#B1B1B1", "#00ff00", pixmap);
        EXPECT_EQ(QSize(size, size), pixmap.size());
        return pixmap.toImage().pixelColor(size / 2, size / 2).name().toStdString();
    };
    // Same length, so that only the content and the time tell the versions apart.
    const std::string red = square("#ff0000"), blue = square("#0000ff");
    // One time for every ageing, so that only the content differs between two of them.
    const time_t anHourAgo = time(nullptr) - 3600;
    // Sets the access and modification times to the same whole second at each call, so two aged
    // versions of a file cannot be told apart by modification time.
    auto age = [&](const std::string &path) {
        const timespec times[2] = {{anHourAgo, 0}, {anHourAgo, 0}};
        EXPECT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
    };

    // Fresh files: each rewrite is drawn, however quick.
    std::string path = write(device.toStdString(), square("#B1B1B1"));
    EXPECT_EQ("#00ff00", centre(32));
    // The red and blue files contain no #B1B1B1, so the green asked for replaces nothing and the
    // centre shows the file's own colour, which tells which version was drawn.
    write(device.toStdString(), red);
    EXPECT_EQ("#ff0000", centre(32));
    write(device.toStdString(), blue);
    EXPECT_EQ("#0000ff", centre(32));

    // A settled file is drawn from the kept rendering, per size, until it changes.
    age(path);
    // These two draws come after the ageing, so their blue renderings are kept, one for 32 and one
    // for 64; the checks below depend on both.
    EXPECT_EQ("#0000ff", centre(32));
    EXPECT_EQ("#0000ff", centre(64));
    write(device.toStdString(), red);
    age(path);
    // The file now holds red, so blue here proves that the kept rendering was used and the content
    // was not drawn again.
    EXPECT_EQ("#0000ff", centre(32)) << "same inode, size and time: the kept rendering";
    // Not aged this time: the content is the same red as before, and the new modification time
    // alone must make the kept blue give way.
    write(device.toStdString(), red);
    EXPECT_EQ("#ff0000", centre(32)) << "a new modification time";
    EXPECT_EQ("#ff0000", centre(64));

    // A removed file leaves the pixmap transparent, not the last rendering.
    unlink(path.c_str());
    QPixmap pixmap(32, 32);
    StyleManager::renderSvg(device, "#B1B1B1", "#00ff00", pixmap);
    EXPECT_EQ(0, pixmap.toImage().pixelColor(16, 16).alpha());
}

TEST_F(UiStyleManagerTest, SheetUrlsAreTakenUnderTheRunRoot)
{
    const std::string root = phone_test::RunRoot::shared().path();
    const QString sheet = "QLabel#a { image: url(/var/images/x.png); }\n"
                          "QLabel#b { image: url(\"/usr/images/y.png\"); }\n"
                          "QLabel#c { image: url(:/relative.png); }\n";
    const std::string mapped = ThemeFiles::mapUrls(sheet).toStdString();
    EXPECT_NE(std::string::npos, mapped.find("url(" + root + "/var/images/x.png)")) << mapped;
    EXPECT_NE(std::string::npos, mapped.find("url(\"" + root + "/usr/images/y.png\")")) << mapped;
    EXPECT_NE(std::string::npos, mapped.find("url(:/relative.png)")) << mapped;

    EXPECT_EQ(root + "/var/images/x", ThemeFiles::devicePath("/var/images/x"));
    // A path already under the root comes back unchanged, so mapping twice does not put the root
    // in front twice.
    EXPECT_EQ(root + "/var/images/x", ThemeFiles::devicePath(root + "/var/images/x"));
    EXPECT_EQ("relative.svg", ThemeFiles::devicePath("relative.svg"));

    const std::string path = write("/tmp/urls.qss", sheet.toStdString());
    // Reading the file gives the same text as mapping the string directly, so callers of
    // readStyleSheet need not call mapUrls themselves.
    EXPECT_EQ(mapped, ThemeFiles::readStyleSheet(path).toStdString());
    StyleManager::instance().loadStyleSheet(QString::fromStdString(path));
    EXPECT_EQ(mapped, StyleManager::instance().styleSheet().toStdString()) << "the manager's sheet is mapped too";
}

// Counts the events of some types each object receives.
class EventCount : public QObject {
public:
    // Qt drops an event filter when the filter object is destroyed, so a counter may live for a
    // single step and the next one starts from zero.
    explicit EventCount(std::initializer_list<QObject *> objects)
    {
        for (QObject *o : objects)
            o->installEventFilter(this);
    }
    int of(const QObject *o, QEvent::Type type) const
    {
        auto it = m_counts.find({o, type});
        return it == m_counts.end() ? 0 : it->second;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The receiver is part of the key, so an event sent to a parent and one sent to its child
        // are counted apart. A missing key starts at 0.
        ++m_counts[{watched, event->type()}];
        // False lets the event go on to the widget; true would swallow it and change the behaviour
        // being counted.
        return false;
    }

private:
    std::map<std::pair<const QObject *, QEvent::Type>, int> m_counts;
};

// A restyle for a property that only recolours leaves the fonts alone: Qt's re-polish sets a
// font and sets it back, and each of those would lay the row out again. A property whose rule
// does change the font still gives the widget one font change.
TEST_F(UiStyleManagerTest, ARestyleChangesFontsOnlyWhenTheRulesDo)
{
    qApp->setStyleSheet("QLabel { color: #202124; }\n"
                        "QLabel#row { font-size: 22px; }\n"
                        "QLabel[selected=\"true\"] { color: #ffffff; }\n"
                        "QLabel#row[big=\"true\"] { font-size: 30px; }\n");
    QWidget page;
    QVBoxLayout layout(&page);
    auto *row = new QLabel("Line 1");
    row->setObjectName("row");
    layout.addWidget(row);
    // A child label inside the row, not matched by the #row rules, shows whether a font change on
    // the row spills over to its children.
    auto *inner = new QLabel("1", row);
    page.show();
    // Lets the events from the first show run out, so that the height is measured on a settled row
    // and they are not counted in the first step.
    QApplication::processEvents();
    const int height = row->sizeHint().height();

    // The steps run in order on the same row, and each false undoes the true before it. The font
    // goes from 22 to 30 and back, one change each way, while selected touches only the colour.
    const struct {
        const char *property;
        bool value;
        const char *colour;
        int pixelSize, fontChanges;
    } steps[] = {
        {"selected", true, "#ffffff", 22, 0},
        {"selected", false, "#202124", 22, 0},
        {"big", true, "#202124", 30, 1},
        {"big", false, "#202124", 22, 1},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(std::string(step.property) + (step.value ? " true" : " false"));
        EventCount events({&page, row, inner});
        StyleManager::setStyleProperty(row, step.property, step.value);
        // Layout requests are posted, not sent at once, so they must be delivered before the
        // counts are read.
        QApplication::processEvents();
        EXPECT_EQ(step.colour, row->palette().color(QPalette::WindowText).name().toStdString());
        EXPECT_EQ(step.pixelSize, row->font().pixelSize());
        EXPECT_EQ(step.fontChanges, events.of(row, QEvent::FontChange));
        EXPECT_EQ(0, events.of(inner, QEvent::FontChange));
        if (step.fontChanges == 0)
            EXPECT_EQ(0, events.of(&page, QEvent::LayoutRequest)) << "the page is not laid out again";
        else
            EXPECT_EQ(step.pixelSize > 22, row->sizeHint().height() > height) << "the row's size follows its font";
    }
    // The sheet belongs to the whole application and would otherwise style the widgets of later
    // tests in this process.
    qApp->setStyleSheet(QString());
}

}  // namespace

// The display test's patterns and backlight cycle.
#include "tests/DisplayTest.h"

#include <QDir>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

#include <phone/run_root.h>

#include "log/Log.h"
#include "menumanager/KeyNames.h"
#include "menumanager/customwidgets/Label.h"

namespace {
// Shows seven steps in two full-screen windows: two images, four plain colours, then a backlight
// cycle on white. The keys move m_step and showStep draws it, first ending any cycle and putting
// the saved brightness back. start reads that brightness and stop writes it back. The result
// begins as Success and a fault key turns it to Error.
const char kLogSource[] = "tests/DisplayTest";
const char kImages[] = "/var/test-display/res/images/";
const char kBrightness[] = "/sys/class/backlight/backlight/brightness";

std::unique_ptr<QLabel> makeView(const char *name)
{
    // Without a parent the view is a window of its own, and the unique_ptr alone owns it.
    std::unique_ptr<QLabel> view(new QLabel);
    view->setObjectName(name);
    view->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    view->setGeometry(0, 0, 800, 480);
    view->hide();
    return view;
}

void paintColour(QLabel *view, const QColor &colour)
{
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, colour);
    view->setPalette(palette);
    view->setAutoFillBackground(true);
    // A style sheet of the application would win over the palette.
    view->setStyleSheet(QString("background-color: %1;").arg(colour.name()));
}
}  // namespace

DisplayTest::DisplayTest(MenuWindow *window)
    : TestUnit(window),
      m_image(makeView("displayTestImage")),
      m_colour(makeView("displayTestColour")),
      m_brightnessTimer(new QTimer(this))
{
    setName("Display test");
    setResultName("Display");
    setHasDescription(false);
    setWaitForKey(true);
    // Pictures of any size are stretched over the whole window.
    m_image->setScaledContents(true);
    m_brightnessTimer->setInterval(kBrightnessMs);
    connect(m_brightnessTimer, &QTimer::timeout, this, &DisplayTest::brightnessTick);
}

DisplayTest::~DisplayTest() = default;

// Gives fallback when the file cannot be opened or does not begin with a number; callers pass the
// value saved last, so a failed read leaves it unchanged.
int DisplayTest::readBrightness(int fallback)
{
    FILE *file = fopen(phone_path(kBrightness).c_str(), "r");
    if (!file)
        return fallback;
    int value = fallback;
    if (fscanf(file, "%d", &value) != 1)
        value = fallback;
    fclose(file);
    return value;
}

void DisplayTest::writeBrightness(int value)
{
    FILE *file = fopen(phone_path(kBrightness).c_str(), "w");
    if (!file)
        return;
    fprintf(file, "%d", value);
    fclose(file);
}

void DisplayTest::start()
{
    m_step = 1;
    // Must come before showStep, which writes m_savedBrightness to the backlight.
    m_savedBrightness = readBrightness(m_savedBrightness);
    setResult(Success);
    showStep();
}

void DisplayTest::stop()
{
    m_step = 1;
    // Stopped before the brightness is restored, as a later tick would change it again.
    m_brightnessTimer->stop();
    writeBrightness(m_savedBrightness);
    hide();
    m_image->hide();
    m_colour->hide();
}

void DisplayTest::showDescription(Label *description)
{
    description->setText(std::string());
}

void DisplayTest::loadImage(const char *baseName)
{
    const QString path = QString::fromStdString(phone_path(kImages)) + baseName + ".png";
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) {
        ULOG_ERROR("%s: can not load %s: %s", "loadFile", qPrintable(QDir::toNativeSeparators(path)),
                   qPrintable(reader.errorString()));
        // The label keeps the picture it had before.
        return;
    }
    m_loaded = image;
    m_image->setPixmap(QPixmap::fromImage(m_loaded));
}

void DisplayTest::showStep()
{
    // Leaving step 7 backwards comes through here as well: the cycle ends and the next pattern is
    // seen at the saved brightness.
    m_brightnessTimer->stop();
    writeBrightness(m_savedBrightness);
    static const QColor colours[] = {Qt::red, Qt::blue, Qt::green, Qt::white};
    switch (m_step) {
    case 1:
    case 2:
        loadImage(m_step == 1 ? "color-bars" : "contrast-clipping");
        m_image->show();
        // Going back from step 3 leaves the colour window shown, so the image has to be raised
        // above it.
        m_image->raise();
        break;
    case 3:
    case 4:
    case 5:
    case 6:
        // Steps 3, 4, 5 and 6 take entries 0 to 3: red, blue, green, white.
        paintColour(m_colour.get(), colours[m_step - 3]);
        m_image->hide();
        m_colour->show();
        m_colour->raise();
        break;
    case 7:
        m_savedBrightness = readBrightness(m_savedBrightness);
        // The first tick comes one interval later; coming from step 6, its white stays in view
        // until then.
        m_brightnessTimer->start();
        break;
    default: break;
    }
}

void DisplayTest::brightnessTick()
{
    paintColour(m_colour.get(), Qt::white);
    m_image->hide();
    m_colour->show();
    // The level is checked before it moves, so the cycle reaches 0 and 7. With m_direction 1,
    // level 6 goes to 7; at the next tick 7 > 6 turns the direction and 6 is written. Downwards, 1
    // goes to 0 and then turns. Neither start nor stop resets the level, so a later cycle goes on
    // from where this one ended.
    if (m_level < 1 || m_level > 6)
        m_direction = -m_direction;
    m_level += m_direction;
    writeBrightness(m_level);
}

void DisplayTest::getKeyPress(int key)
{
    ULOG_DEBUG("DisplayTest got key %s", getKeyName(key));
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_Right:
    case Qt::Key_F4:
        // One fault marks the whole run: Ok on later steps does not set Success again, only start
        // does.
        setResult(Error);
        // A fault steps on like Ok.
        [[fallthrough]];
    case Qt::Key_Return:
        if (++m_step > kSteps) {
            // true is sent even after a fault, which shows only in the result. m_step stays past
            // the last step until start or stop sets it to 1.
            emit testComplete(true);
            return;
        }
        showStep();
        break;
    case Qt::Key_Left:
        // There is no step before the first: Left gives the test up, with Error and false.
        if (m_step == 1) {
            setResult(Error);
            emit testComplete(false);
            m_step = 1;
            return;
        }
        --m_step;
        showStep();
        break;
    default: break;
    }
}

// Kept paints and the bare screen areas in this process, offscreen, under the display's half
// turn: after each change the screen holds exactly what a paint without kept paints leaves,
// and a kept paint is copied back only where nothing it was made from changed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QScreen>

#include <functional>

#include "menumanager/StyleManager.h"
#include "menumanager/customwidgets/PaintMemo.h"
#include "menumanager/customwidgets/ScreenArea.h"
#include "menumanager/customwidgets/Softkey.h"

namespace {

const char kSheet[] = R"(
QWidget#under { background-color: rgba(255, 255, 255, 40); }
QWidget#area { background-color: #E3E6EA; border-bottom: 2px solid #D23B2F; }
QPushButton#menuSoftBtn { background-color: rgba(0, 0, 0, 90); color: #FFFFFF; border: none;
                          border-left: 1px solid #D0D4D9; font-size: 20px; }
QPushButton#menuSoftBtn:pressed { background-color: #1A73E8; }
QWidget#frame[lit="true"] QPushButton#menuSoftBtn { border-left: 6px solid #D23B2F; }
)";

// A window as the phone shows it: a picture, a translucent panel under a soft key and a
// header area, all in a view turned by half.
class PaintMemoTest : public ::testing::Test {
public:
    void SetUp() override
    {
        m_frame = new QWidget;
        m_frame->setObjectName("frame");
        m_frame->setStyleSheet(kSheet);
        m_frame->resize(400, 160);
        // A picture, as the idle screen's: a gradient drawn straight would round differently
        // with each clip.
        QImage picture(400, 160, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(27 + x / 6, 58 + y / 3, 107 + (x + y) / 5));
        QPalette palette;
        palette.setBrush(QPalette::Window, QBrush(QPixmap::fromImage(picture)));
        m_frame->setPalette(palette);
        m_frame->setAutoFillBackground(true);
        m_under = new QWidget(m_frame);
        m_under->setObjectName("under");
        m_under->setGeometry(20, 70, 300, 80);
        m_key = new Softkey(m_frame);
        m_key->setText(QString("Menu"));
        m_key->setGeometry(40, 90, 200, 50);
        m_area = new ScreenArea("area", m_frame);
        m_area->setGeometry(0, 0, 400, 50);
        m_scene.addWidget(m_frame);
        m_view.setScene(&m_scene);
        m_view.setFrameShape(QFrame::NoFrame);
        m_view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_view.rotate(180);
        m_view.resize(400, 160);
        m_view.show();
        settle();
    }

    void TearDown() override { PaintMemo::setEnabled(true); }

    static void settle()
    {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    QImage screen() const { return QGuiApplication::primaryScreen()->grabWindow(m_view.winId()).toImage(); }

    // The screen as a paint of everything without kept paints leaves it.
    QImage painted()
    {
        PaintMemo::setEnabled(false);
        m_frame->update();
        settle();
        const QImage image = screen();
        PaintMemo::setEnabled(true);
        return image;
    }

    QGraphicsScene m_scene;
    QGraphicsView m_view;
    QWidget *m_frame = nullptr;
    QWidget *m_under = nullptr;
    Softkey *m_key = nullptr;
    ScreenArea *m_area = nullptr;
};

TEST_F(PaintMemoTest, AKeptPaintIsCopiedOnlyWhileNothingItWasMadeFromChanged)
{
    // Whether the key's next paint copies a kept one; a change that paints the key twice
    // (a new sheet: the frame and then the key) may copy the second, which is its own.
    enum Copy { kCopied, kPainted, kEither };
    struct Step {
        const char *what;
        std::function<void(PaintMemoTest &)> change;
        Copy copy;
    } steps[] = {
        {"painted again unchanged", [](PaintMemoTest &t) { t.m_key->update(); }, kCopied},
        {"hidden and shown", [](PaintMemoTest &t) { t.m_key->hide(); settle(); t.m_key->show(); }, kCopied},
        {"a new text", [](PaintMemoTest &t) { t.m_key->setText(QString("History")); }, kPainted},
        {"pressed", [](PaintMemoTest &t) { t.m_key->setDown(true); }, kPainted},
        {"released: the look kept before", [](PaintMemoTest &t) { t.m_key->setDown(false); }, kCopied},
        {"restyled for a property of its parent",
         [](PaintMemoTest &t) {
             t.m_frame->setProperty("lit", true);
             StyleManager::repolish(t.m_key);
         },
         kPainted},
        {"the panel under it changes",
         [](PaintMemoTest &t) { t.m_under->setStyleSheet("background-color: rgba(0, 255, 0, 60);"); }, kPainted},
        {"painted in part", [](PaintMemoTest &t) { t.m_key->update(QRect(0, 0, 30, 20)); }, kPainted},
        {"the window's sheet changes",
         [](PaintMemoTest &t) {
             t.m_frame->setStyleSheet(QString(kSheet).replace("rgba(0, 0, 0, 90)", "rgba(0, 0, 0, 140)"));
         },
         kEither},
        {"painted again unchanged at the end", [](PaintMemoTest &t) { t.m_key->update(); }, kCopied},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        const int before = PaintMemo::copies();
        step.change(*this);
        settle();
        const QImage shown = screen();
        if (step.copy != kEither) {
            EXPECT_EQ(PaintMemo::copies() > before, step.copy == kCopied);
        }
        EXPECT_TRUE(shown == painted());
    }
}

TEST_F(PaintMemoTest, ABareAreaShowsWhatLiesUnderIt)
{
    const QImage dressed = screen();
    m_area->setBare(true);
    settle();
    const QImage bare = screen();
    m_area->hide();
    settle();
    const QImage without = screen();
    // The view turns by half: the area's top left corner is at the screen's bottom right.
    const QPoint inArea(390, 140), onBorder(200, 111);
    EXPECT_EQ(QColor(dressed.pixel(inArea)).name(), "#e3e6ea");
    EXPECT_EQ(QColor(dressed.pixel(onBorder)).name(), "#d23b2f");
    EXPECT_TRUE(bare == without);
    m_area->show();
    m_area->setBare(false);
    settle();
    EXPECT_TRUE(screen() == dressed);
}

}  // namespace

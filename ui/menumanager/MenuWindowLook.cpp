// The main window's look and the settings it follows: language, theme, keep-mute and the
// idle screen's background image.
#include <malloc.h>
#include <unistd.h>

#include <utility>

#include <QGraphicsView>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>

#include <phone/run_root.h>
#include <phone/sundry.h>

#include "audio/Audio.h"
#include "calls/CallsManager.h"
#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/StyleManager.h"
#include "menumanager/ThemeFiles.h"
#include "menumanager/customwidgets/FuncButtonsWidget.h"
#include "menumanager/customwidgets/ImageName.h"
#include "menumanager/customwidgets/PaintMemo.h"
#include "menumanager/customwidgets/VolumeViewWidget.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/screens/BLFPickupScreen.h"
#include "menumanager/screens/CallScreen.h"

namespace {
// Keeps the main window's background, style sheet and texts in step with the configuration.
// Changes enter through configNotify, which picks a branch by node and parameter and re-reads the
// setting itself. A background goes from a file path through makeBackgroundPalette to
// setBackgroundPalette, which decides who paints it. That decision lives in the window's
// WA_OpaquePaintEvent attribute: paintEvent reads it to draw the picture, and matchViewBackground
// copies it to the view's viewport. Whatever changes the palette must therefore go through
// setBackgroundPalette, not setPalette.
const char kLogSource[] = "menumanager/MenuWindow";
const char kCommon[] = "config.UserInterface.Common";
const char kBackground[] = "config.UserInterface.Display.Background";
const char kPhoneImages[] = "/usr/images/phone/";
const char kCustomImages[] = "/usr/images/custom/";
const char kDefaultImage[] = "phone_default.png";
const int kControlTimeoutMs = 30000;
const int kHeapTrimDelayMs = 1000;

// Only the exact text "EN" selects the English file; an empty, unset or unknown language loads the
// Russian one.
std::string languageFile(const std::string &language)
{
    return phone_path(language == "EN" ? "/etc/quillon/loc_eng.yaml" : "/etc/quillon/loc_ru.yaml");
}

bool exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}
}  // namespace

std::string MenuWindow::backgroundImageName()
{
    // A missing option and an empty one are treated alike: both give the default picture without
    // an error line.
    std::string name = RConfiguration::optionalString(kBackground, "Image").value_or("");
    if (name.empty())
        return kDefaultImage;
    // The name is a file of the two image folders and one argument of the control tool.
    if (!isImageFileName(name)) {
        ULOG_ERROR("Background image \"%s\" is not a file of the image folders, %s instead", name.c_str(), kDefaultImage);
        return kDefaultImage;
    }
    return name;
}

std::string MenuWindow::backgroundImagePath()
{
    const std::string name = backgroundImageName();
    const std::string phone = phone_path(kPhoneImages + name);
    // The phone folder wins when both folders hold the name. The custom path is returned
    // unchecked, so the result may name a file that does not exist.
    return exists(phone) ? phone : phone_path(kCustomImages + name);
}

QString MenuWindow::readStyleSheet(const std::string &path)
{
    return ThemeFiles::readStyleSheet(path);
}

QPalette MenuWindow::makeBackgroundPalette(const std::string &path)
{
    QPalette palette;
    // The picture is requested for the window's size at this moment, with the default picture's
    // path as second choice. resizeEvent does not rebuild the palette.
    palette.setBrush(QPalette::All, QPalette::Window,
                     QBrush(m_backgrounds.get(path, phone_path(std::string(kPhoneImages) + kDefaultImage), size())));
    return palette;
}

void MenuWindow::setBackgroundPalette(const QPalette &palette)
{
    // Qt fills a window's background picture as a tiled texture, which under the display's half
    // turn takes its slowest path, pixel by pixel, over the whole screen at each screen change.
    // An opaque picture is copied by this window's own paint instead; others are left to Qt.
    const QBrush &brush = palette.brush(QPalette::Window);
    // The attribute promises Qt that paintEvent covers every pixel, so it may be set only for a
    // picture that is present and has no transparency. A default QPalette carries no texture and
    // clears it, which hands the fill back to Qt.
    setAttribute(Qt::WA_OpaquePaintEvent, brush.style() == Qt::TexturePattern && !brush.texture().isNull() &&
                                              !brush.texture().hasAlphaChannel());
    setPalette(palette);
    // Has to follow setAttribute, since it copies the value just decided.
    matchViewBackground();
}

void MenuWindow::setView(QGraphicsView *view)
{
    // The view may arrive before or after the first background, so this method and
    // setBackgroundPalette both bring the viewport into line.
    m_view = view;
    matchViewBackground();
}

void MenuWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The viewport may skip its own fill only while it is exactly as large as the window, so the
    // comparison is made again after each resize.
    matchViewBackground();
}

void MenuWindow::matchViewBackground()
{
    // The view's viewport fills itself with its base colour before each paint, a whole
    // screen's worth under a full repaint, which an opaque picture over the same pixels
    // then hides entirely.
    if (m_view)
        m_view->viewport()->setAttribute(Qt::WA_OpaquePaintEvent, testAttribute(Qt::WA_OpaquePaintEvent) &&
                                                                      m_view->viewport()->size() == size());
}

void MenuWindow::paintEvent(QPaintEvent *event)
{
    if (testAttribute(Qt::WA_OpaquePaintEvent)) {
        const QPixmap picture = palette().brush(QPalette::Window).texture();
        // The painter lives only inside this block: it must have ended before
        // QMainWindow::paintEvent runs, as a widget takes one active painter at a time.
        QPainter painter(this);
        if (!paintTurnedBackground(painter, picture, event->region())) {
            // One rectangle at a time: under a rectangular clip a copy takes the fast path.
            for (const QRect &rect : event->region()) {
                painter.setClipRect(rect);
                // A rectangle inside the picture is copied one to one. One that reaches past its
                // edge is tiled, with its own corner as offset so that the tiles stay aligned to
                // the window's origin: with a picture 100 wide, a rectangle at x = 150 starts at
                // picture column 50.
                if (picture.rect().contains(rect))
                    painter.drawPixmap(rect, picture, rect);
                else
                    painter.drawTiledPixmap(rect, picture, rect.topLeft());
            }
        }
        if (testAttribute(Qt::WA_StyledBackground)) {
            // The loop above leaves the clip on its last rectangle; without this line the style's
            // background would appear there only. It is drawn after the picture, which would
            // otherwise cover it.
            painter.setClipRegion(event->region());
            QStyleOption option;
            option.initFrom(this);
            style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
        }
    }
    QMainWindow::paintEvent(event);
}

bool MenuWindow::paintTurnedBackground(QPainter &painter, const QPixmap &picture, const QRegion &region)
{
    // Under the half turn even a plain copy is drawn through the transform. A copy of the
    // picture turned once is copied straight to the screen instead, pixel for pixel the same.
    const QTransform device = painter.deviceTransform();
    const QRect whole = picture.rect();
    // A half turn has no shear part, so Qt classes it as a scale with both factors -1. Any other
    // transform, or a region reaching beyond the picture and so needing tiles, returns false, and
    // paintEvent draws the ordinary way.
    if (device.type() != QTransform::TxScale || device.m11() != -1 || device.m22() != -1 ||
        !whole.contains(region.boundingRect()))
        return false;
    // From here on the painter works in device pixels until restore() at the end; a return added
    // in between would have to restore it too.
    if (!paintInDevicePixels(painter))
        return false;
    // Two turned copies are kept, the last used in slot 0. With A and B stored, asking for B swaps
    // them and finds it. Asking for C swaps to B, A and then overwrites B, the one unused longest,
    // leaving C, A. Switching back and forth between two backgrounds therefore turns each picture
    // only once.
    if (m_turned[0].from != picture.cacheKey()) {
        std::swap(m_turned[0], m_turned[1]);
        if (m_turned[0].from != picture.cacheKey())
            m_turned[0] = TurnedPicture{picture.cacheKey(), picture.transformed(QTransform().rotate(180))};
    }
    const QPixmap &turned = m_turned[0].turned;
    for (const QRect &rect : region) {
        const QRect target = device.mapRect(QRectF(rect)).toAlignedRect();
        // Mirrors the rectangle into the turned picture. QRect::right() is the last column inside,
        // hence the - 1: in a picture 800 wide, columns 10 to 109 are found at 800 - 1 - 109 =
        // 690, still 100 wide.
        const QRect source(whole.width() - 1 - rect.right(), whole.height() - 1 - rect.bottom(), rect.width(),
                           rect.height());
        painter.drawPixmap(target.topLeft(), turned, source);
    }
    painter.restore();
    return true;
}

void MenuWindow::loadLanguage()
{
    const std::optional<std::string> language = RConfiguration::optionalString(kCommon, "Language");
    if (language)
        ULOG_DEBUG("Language %s", language->c_str());
    // The texts are reloaded before updateLanguage tells the screens to refresh. An unset language
    // is no error here and takes languageFile's fallback.
    Localization::instance().reload(languageFile(language.value_or("")));
    updateLanguage();
}

void MenuWindow::updateLanguage()
{
    ULOG_DEBUG("Start Update Language");
    m_funcLeft->updateLanguage();
    m_funcRight->updateLanguage();
    ScreenFactory &factory = ScreenFactory::instance();
    // These four screens are told whether or not they are on the stack. One that is may be told
    // again by ScreenStack, so updateLanguage has to bear repeating.
    factory.getCallScreen()->updateLanguage();
    factory.getDialNumber()->updateLanguage();
    factory.getErrorScreen()->updateLanguage();
    factory.getBLFPickup()->updateLanguage();
    ScreenStack::instance().updateLanguage();
    ULOG_INFO("Language Update");
}

void MenuWindow::applyTheme()
{
    std::string theme;
    try {
        theme = RConfiguration::instance().getString(kCommon, "Theme");
    } catch (const RConfiguration::Exeception &) {
        ULOG_ERROR("Can't get theme param from config");
        return;
    }
    // An unknown theme name leaves the current style sheet in place, as an unreadable setting
    // does.
    const char *file = theme == "Light" ? "/etc/quillon/styleLight.qss" : theme == "Dark" ? "/etc/quillon/styleDark.qss" : nullptr;
    if (!file)
        return;
    const std::string path = phone_path(file);
    // The same file goes to the window and to StyleManager; a new theme has to reach both.
    setStyleSheet(readStyleSheet(path));
    StyleManager::instance().loadStyleSheet(QString::fromStdString(path));
}

void MenuWindow::setRootBackground()
{
    // Each of the two background methods sets the button width along with the picture, 240 here
    // and 190 in setThemeBackground, so switching between them leaves nothing of the other look
    // behind.
    m_funcLeft->setButtonsWidth(240);
    m_funcRight->setButtonsWidth(240);
    setBackgroundPalette(makeBackgroundPalette(backgroundImagePath()));
}

void MenuWindow::setThemeBackground()
{
    // Set before the theme is read, so the width changes even when the theme can't be read and the
    // old palette stays.
    m_funcLeft->setButtonsWidth(190);
    m_funcRight->setButtonsWidth(190);
    std::string theme;
    try {
        theme = RConfiguration::instance().getString(kCommon, "Theme");
    } catch (const RConfiguration::Exeception &) {
        ULOG_ERROR("Can't get theme param from config");
        return;
    }
    if (theme == "Light")
        setBackgroundPalette(makeBackgroundPalette(phone_path("/var/images/lightScreen.png")));
    else if (theme == "Dark")
        setBackgroundPalette(makeBackgroundPalette(phone_path("/var/images/darkScreen.png")));
    else
        setBackgroundPalette(QPalette());
    // Handing the heap back walks every thread's arena and unmaps page by page: after the
    // screens have stopped changing, not on the key that changes them.
    if (!m_heapTrim) {
        m_heapTrim = new QTimer(this);
        m_heapTrim->setSingleShot(true);
        m_heapTrim->setInterval(kHeapTrimDelayMs);
        connect(m_heapTrim, &QTimer::timeout, [] { malloc_trim(0); });
    }
    // Starting a running timer begins the delay anew: calls at 0, 400 and 800 ms lead to a single
    // trim at about 1800 ms.
    m_heapTrim->start();
}

namespace {
void nameVolumeWidget(VolumeViewWidget *volume, const char *slider, const char *label, bool light)
{
    if (!volume)
        return;
    // Qt style sheets can address a widget by its object name, so a name changed here must change
    // in any sheet that uses it.
    volume->volumeSlider()->setObjectName(slider);
    volume->volumeLabel()->setObjectName(label);
    volume->setLightIcons(light);
}
}  // namespace

void MenuWindow::setRootVolumeStyle()
{
    nameVolumeWidget(m_volume, "rootVolumeSlider", "rootVolumeLabel", true);
}

void MenuWindow::setMenuVolumeStyle()
{
    nameVolumeWidget(m_volume, "volumeSlider", "volumeLabel", false);
}

void MenuWindow::configNotify(const ObserverKeyList &keys)
{
    ScreenStack &stack = ScreenStack::instance();
    for (const auto &key : keys) {
        const std::string &node = std::get<0>(key);
        const std::string &param = std::get<1>(key);
        ULOG_DEBUG("Node: %s; Param: %s", node.c_str(), param.c_str());
        if (node == kCommon && param == "Language") {
            std::string language;
            try {
                language = RConfiguration::instance().getString(kCommon, "Language");
                ULOG_DEBUG("Language %s", language.c_str());
            } catch (const RConfiguration::Exeception &e) {
                ULOG_ERROR("%s", e.message().c_str());
            }
            // When the read above failed, language is still empty and languageFile's fallback is
            // loaded.
            Localization::instance().reload(languageFile(language));
            updateLanguage();
        } else if (node == kCommon && param == "Theme") {
            applyTheme();
            if (stack.isRootOnTop())
                setRootBackground();
            else
                setThemeBackground();
        } else if (node == kCommon && param == "KeepMute") {
            // Starts as 1 and is used only when found, so a setting that can't be read never
            // unmutes. The microphone state is changed only if it is muted, no call exists and
            // none of the three number-entry screens is on top.
            int keepMute = 1;
            const bool found = RConfiguration::instance().getBool(kCommon, "KeepMute", keepMute);
            if (found && !keepMute && Audio::getInstance().isMuted() && CallsManager::getInstance().getCallsCount() == 0 &&
                !stack.isDialNumberOnTop() && !stack.isTop("Transfer") && !stack.isTop("Forward"))
                Audio::getInstance().setMute(0);
        } else if (param == "Image") {
            // This branch tests the parameter alone; the name is read from the kBackground node
            // whichever node was reported.
            const std::string name = backgroundImageName();
            // The list borrows name's buffer, so name must outlive the runExec call; the null
            // pointer ends the list.
            const char *const argv[] = {"control", "image", "set", "phone", "background", name.c_str(), nullptr};
            runExec(argv, kControlTimeoutMs);
            if (stack.isRootOnTop())
                setRootBackground();
        }
    }
}

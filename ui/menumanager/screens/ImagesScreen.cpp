// The image chooser.
#include "menumanager/screens/ImagesScreen.h"

#include <phone/run_root.h>
#include <phone/sundry.h>

#include "configmanager/RConfiguration.h"
#include "database/DatabaseIds.h"
#include "log/Log.h"
#include "menumanager/ConfigEvent.h"
#include "menumanager/EventSender.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/customwidgets/ImageName.h"
#include "menumanager/customwidgets/InfoBanner.h"
#include "menumanager/customwidgets/PreviewImage.h"
#include "menumanager/menuconfig/Localization.h"

namespace {
// Offers the images of one device, read from the catalogue database, and sends the chosen name as
// a configuration event. The constructor works out from the configuration node and parameter which
// device, target and console number are meant, and everything later depends on these: the query,
// the folders and the node that is written. Each row gets a callback that builds and sends its
// event when the row is chosen. The preview and the loading note are separate widgets made on the
// window, which this screen hides and deletes itself.
const char kLogSource[] = "menumanager/screens/ImagesScreen";
const char kDisplayNode[] = "config.UserInterface.Display";
const char kConsoleNode[] = "config.Console.Console";
const char kCustomImageDir[] = "/usr/images/custom/";
const int kShowSoftkey = 2;
// The loading note in the middle of the list, clear of its sides.
const int kLoadingMargin = 40;
}  // namespace

ImagesScreen::ImagesScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : CatalogueScreen(config, window, DatabasePath::images, DatabaseId::images), m_preview(new PreviewImage(window)),
      m_banner(new InfoBanner(getSoftkeys(), window))
{
    // This comes first because the node and parameter tested below are read from m_node and
    // m_param.
    unpack("image");
    if (m_node.find(kDisplayNode) != std::string::npos) {
        m_device = "phone";
        if (m_node.find("Background") != std::string::npos)
            m_target = "background";
        else if (m_node.find("ScreenSaver") != std::string::npos)
            m_target = "screensaver";
    } else if (m_node.find(kConsoleNode) != std::string::npos) {
        m_device = "console";
        // sizeof counts the terminating zero, so one less is the index just past the prefix. The
        // node must begin with the prefix and go on with a digit: "config.Console.Console2" gives
        // 2. Only that one digit is read, and without it the number stays 0.
        const size_t at = sizeof(kConsoleNode) - 1;
        if (m_node.compare(0, at, kConsoleNode) == 0 && m_node.size() > at && m_node[at] >= '0' && m_node[at] <= '9')
            m_consoleNumber = m_node[at] - '0';
        if (m_param == "Background")
            m_target = "background";
        else if (m_param == "ScreenSaver")
            m_target = "screensaver";
    }
    if (m_device == "phone") {
        setSoftkey(kShowSoftkey, "buttonShow");
        m_imageDir = "/usr/images/phone/";
        m_defaultImage = "phone_default.png";
    } else {
        m_imageDir = "/usr/images/console/";
        m_defaultImage = "console_default.png";
    }
    // The rows need the device, target, folder and default image, so the list is filled only after
    // all of them are set.
    fillMainWidget();
    subscribe();
}

ImagesScreen::~ImagesScreen()
{
    delete m_preview;
    delete m_banner;
}

void ImagesScreen::fillMainWidget()
{
    // A parameter that is missing and one that is stored empty are treated alike: the device's
    // default image counts as the current one.
    std::string current = RConfiguration::optionalString(m_node, m_param).value_or(std::string());
    if (current.empty())
        current = m_defaultImage;
    const std::string device = m_device;
    const std::string target = m_target;
    const int console = m_consoleNumber;
    // The lambdas capture copies of the strings and the number, not the screen, so a row's
    // callback does not depend on the screen's members when it runs. For console 2 and a
    // background, the event writes "Background" under "config.Console.Console2.Display".
    auto choose = [device, target, console](CatalogueRow *row) {
        const std::string name = row->name();
        row->setChoice([device, target, console, name] {
            ConfigEvent event(1000, 0);
            if (device != "console")
                event.add(std::string(kDisplayNode) + (target == "background" ? ".Background" : ".ScreenSaver"), "Image",
                          name);
            else  // a module's screen-saver chooser stores the screen saver, not the background
                event.add(std::string(kConsoleNode) + std::to_string(console) + ".Display",
                          target == "screensaver" ? "ScreenSaver" : "Background", name);
            event.finish();
            EventSender::instance().sendEvent(&event);
            return true;
        });
    };
    // The result tells whether the catalogue could be read; the extra row below is added only
    // after a successful read, and only if the name is not listed already.
    const bool read = fillRows("SELECT name FROM Images WHERE type=:device OR type='custom';",
                               {{":device", QString::fromStdString(m_device)}}, current, choose);
    // The picture in use may be in the folder without a catalogue entry (put there by
    // provisioning, say): it is listed too, so that the list shows what is chosen.
    if (read && !rows().contains(current) && isImageFileName(current) &&
        (isFileExist(phone_path(m_imageDir + current).c_str()) || isFileExist(phone_path(kCustomImageDir + current).c_str())))
        addRow(QString::fromStdString(current), current, choose);
}

void ImagesScreen::hide()
{
    m_preview->hide();
    m_banner->hide();
    CatalogueScreen::hide();
}

void ImagesScreen::onSoftkeyClicked(int key)
{
    if (key == Qt::Key_F3)
        previewImage();
    else
        CatalogueScreen::onSoftkeyClicked(key);
}

void ImagesScreen::previewImage()
{
    // Nothing is shown when no row is highlighted or when the row reports itself unusable for a
    // preview.
    CatalogueRow *row = currentRow("previewImage");
    if (!row || !row->usable("Preview"))
        return;
    std::string path = phone_path(m_imageDir + row->name());
    // The device's own folder wins when both folders hold a file of this name. The custom path is
    // taken without a further check.
    if (!isFileExist(path.c_str()))
        path = phone_path(kCustomImageDir + row->name());
    m_preview->setImagePath(QString::fromStdString(path));
    m_preview->show();
}

void ImagesScreen::showLoadingBanner()
{
    m_banner->setText(QString::fromStdString(Localization::instance().text("loc.ImgLoading", "Error: Text is empty")));
    // mapTo() turns the body's corner into window coordinates, since the note is placed on the
    // window and not inside the body. The margin comes off both sides, so a body 400 wide leaves
    // 320 for the note.
    if (QWidget *body = m_window ? m_window->getMainWidget() : nullptr)
        m_banner->fitTo(QRect(body->mapTo(m_window, QPoint(0, 0)), body->size()).adjusted(kLoadingMargin, 0, -kLoadingMargin, 0));
    m_banner->show();
}

void ImagesScreen::hideLoadingBanner(int delayMs)
{
    // No delayed hiding is started for a note that is not on screen.
    if (m_banner->isVisible())
        hideWidgetAfter(m_banner, delayMs);
}

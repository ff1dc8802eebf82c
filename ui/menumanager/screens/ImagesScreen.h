// The image chooser: the background or screen-saver image of the phone, or a module's
// background (or screen saver), from the catalogue (images.db) of the device's and the custom
// images; the stored choice checked, a choice written as one configuration line, a preview of
// the highlighted image, and the note shown while a module loads its new background.
#pragma once

#include "menumanager/screens/CatalogueScreen.h"

class InfoBanner;
class PreviewImage;

class ImagesScreen : public CatalogueScreen {
    Q_OBJECT
public:
    ImagesScreen(MenuConfig::MenuScreen *config, MenuWindow *window);
    ~ImagesScreen() override;

    // The preview and the loading note go with the screen: neither may stay over (and keep the
    // keyboard from) a screen that comes on top.
    void hide() override;
    // F3 previews; the other soft keys as the bar has them.
    void onSoftkeyClicked(int key) override;
    // The highlighted image full screen, from the device's folder or else the custom one.
    void previewImage();
    // While a module loads a background (the main window calls these for the module's
    // background screen on top).
    void showLoadingBanner();
    void hideLoadingBanner(int delayMs);

    const std::string &device() const { return m_device; }
    const std::string &target() const { return m_target; }
    int consoleNumber() const { return m_consoleNumber; }
    PreviewImage *preview() const { return m_preview; }
    InfoBanner *banner() const { return m_banner; }

private:
    void fillMainWidget();

    int m_consoleNumber = 0;
    PreviewImage *m_preview;
    std::string m_device;
    std::string m_target;
    std::string m_imageDir;
    std::string m_defaultImage;
    InfoBanner *m_banner;
};

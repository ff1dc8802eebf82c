// The result of a copy into the local phonebook, shown for two seconds.
#pragma once

#include "menumanager/screens/SystemMessageScreen.h"

class Label;
namespace MenuConfig {
class MenuScreen;
}

class RemoteBookSaveScreen : public SystemMessageScreen {
    Q_OBJECT
public:
    static constexpr int kShowMs = 2000;

    RemoteBookSaveScreen(MenuConfig::MenuScreen *config, MenuWindow *window);

    bool processRemoteBookUpdateResponse(const MQPackage *package) override;

public slots:
    // The message's text is shown.
    void show(ScreenMsg *message) override;
    void actionBack() override;

private:
    Label *m_title;
};

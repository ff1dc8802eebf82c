// The ring-tone chooser of one account: the ring tones of the catalogue (sounds.db), the
// account's stored ring tone checked, a choice handed to the `control` tool, and a preview of
// the highlighted ring tone that stops on moves, on leaving and when a call comes in.
#pragma once

#include "menumanager/screens/CatalogueScreen.h"

class RingtonesScreen : public CatalogueScreen {
    Q_OBJECT
public:
    RingtonesScreen(MenuConfig::MenuScreen *config, MenuWindow *window);
    ~RingtonesScreen() override;

    bool isPlaying() const { return m_playing; }

    void moveUp() override;
    void moveDown() override;
    // Leaving, or a screen coming on top, stops the preview: no other screen can.
    void hide() override;
    // Stops the preview; the call screens still get the call.
    bool processVoIPCallReceiveInvite(const uint8_t *payload) override;

public slots:
    void actionPlay() override;
    void actionStop() override;

private:
    void fillMainWidget();

    bool m_playing = false;
};

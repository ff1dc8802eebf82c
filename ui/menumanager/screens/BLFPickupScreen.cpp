// BLF pickup screen.
#include "menumanager/screens/BLFPickupScreen.h"

#include <cstring>

#include "log/Log.h"

namespace {
const char kLogSource[] = "menumanager/screens/BLFPickupScreen";
}

BLFPickupScreen::BLFPickupScreen(MenuConfig::ConfigObject *config, QWidget *window)
    : m_config(config)
{
}

void BLFPickupScreen::process(const uint8_t *payload)
{
    if (!payload)
        return;
    int32_t dialogId = 0;
    memcpy(&dialogId, payload, sizeof dialogId);
    ULOG_DEBUG("%s(): dialog id=%d value=%u", __func__, dialogId, payload[4]);
}

bool isPickupDialog(int direction, int state)
{
    return direction != 1 && state >= 2 && state <= 4;
}

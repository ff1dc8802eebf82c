// One LED's state.
#include "menumanager/led/Led.h"

void LED::Led::on(int color, int mode)
{
    m_color = color;
    m_mode = mode;
}

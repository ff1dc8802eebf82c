// Dial-number screen.
#include "menumanager/screens/DialNumber.h"

#include <QLabel>

#include "calls/CallsManager.h"
#include "menumanager/ScreenStack.h"

namespace {
// Longer numbers are not a phone number; the SIP program's fields end at 255 bytes.
const size_t kMaxDigits = 255;
}  // namespace

DialNumber::DialNumber(QWidget *window) : BaseScreen(window), m_text(addLine("dialNumber"))
{
}

void DialNumber::enter(ScreenMsg *message)
{
    m_number.clear();
    showNumber();
    BaseScreen::enter(message);
}

void DialNumber::showNumber()
{
    m_text->setText(QString::fromStdString(m_number));
}

bool DialNumber::pressDigit(char digit)
{
    if (m_number.size() < kMaxDigits)
        m_number.push_back(digit);
    showNumber();
    return true;
}

bool DialNumber::actionOk()
{
    // The dial plan takes the number here once it exists.
    const std::string number = m_number;
    CallsManager::getInstance().callNumber(number);
    return true;
}

bool DialNumber::actionBack()
{
    if (m_number.empty()) {
        ScreenStack::instance().exitScreen(nullptr);
        return true;
    }
    m_number.pop_back();
    showNumber();
    return true;
}

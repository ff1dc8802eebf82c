// The call screens' headers.
#include "menumanager/customwidgets/TopWidget.h"

#include "menumanager/customwidgets/CallWidget.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/customwidgets/StatusIcons.h"
#include "menumanager/menuconfig/Localization.h"

namespace {
// A localisation key gives a title that follows the language; anything else is shown as is.
Label *titleLabel(const std::string &title)
{
    const std::string *text = title.rfind("loc.", 0) == 0 ? Localization::instance().value(title) : nullptr;
    if (text)
        return new Label(text);
    auto *label = new Label;
    label->setText(title);
    return label;
}
}  // namespace

// The children are made inside the header: a widget shown before it has a parent (the audio
// icon shows itself at once) is a window of its own, which flashes on the screen and takes the
// focus from the main window.
TopWidget::TopWidget(const std::string &title, QWidget *parent)
    : BaseTopWidget(parent), m_audio(new CWAudioInterface(this)), m_account(new CWAccountLabel(this)),
      m_title(titleLabel(title))
{
    addLeftWidget(m_audio);
    addLeftWidget(m_account);
    m_title->setObjectName("callScreenHeader");
    addMidWidget(m_title);
    m_title->show();
}

void TopWidget::updateLanguage()
{
    m_title->updateLanguage();
}

void TopWidget::showEvent(QShowEvent *event)
{
    BaseTopWidget::showEvent(event);
    m_account->updateText();
}

TopCallWidget::TopCallWidget(const std::string &title, QWidget *parent)
    : TopWidget(title, parent), m_counter(new CWCallCounter), m_mic(new CWMuteMic)
{
    addRightWidget(m_counter);
    addRightWidget(m_mic);
}

void TopCallWidget::setCallCounter(int current, int total)
{
    m_counter->setCount(current, total);
}

void TopCallWidget::updateAccountLabel(int callId)
{
    m_account->updateText(callId);
}

TopDialWidget::TopDialWidget(const std::string &title, QWidget *parent)
    : TopWidget(title, parent), m_speaker(new CWMuteSpeaker), m_mic(new CWMuteMic)
{
    addRightWidget(m_speaker);
    addRightWidget(m_mic);
}

void TopDialWidget::updateAccountLabel()
{
    m_account->updateText();
}

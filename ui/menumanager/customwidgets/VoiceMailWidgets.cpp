// The voice-mail row and banner.
#include "menumanager/customwidgets/VoiceMailWidgets.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/MessageSender.h"
#include "menumanager/PassedKeyEvent.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/Softkey.h"
#include "menumanager/customwidgets/SoftkeyWidget.h"
#include "menumanager/MWIController.h"
#include "menumanager/StyleManager.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/menuconfig/Localization.h"

namespace {
// Puts the controller's voice-mail counts on screen, as a list row for one account and as a banner
// with the total. The row takes its account from its config node's name once, at construction.
// From then on a vmailsUpdated signal refreshes its counter, while a config notice or a language
// change rebuilds its text. Pressing the row creates the screen stored by setScreenName and hands
// it to the screen stack. The banner keeps no count: it asks MWIController again when its text is
// built, at the latest when it is shown.
const char kLogSource[] = "menumanager/customwidgets/VoiceMailWidgets";

std::string commonNode(int account)
{
    // Account 3 gives "config.VoIP.Accounts.Account3.Common". The reads in updateText and the
    // observed keys both come from here, so the row watches the node it displays.
    return "config.VoIP.Accounts.Account" + std::to_string(account) + ".Common";
}
}  // namespace

namespace CustomWidgets {

QString countText(int count)
{
    // Every negative count becomes the dash, not just -1.
    return count < 0 ? QString("-") : QString::number(count);
}

int VoiceMailButton::accountOfNode(const std::string &nodeName)
{
    // back() on an empty string is undefined, so this test has to come first.
    if (nodeName.empty())
        return -1;
    const char last = nodeName.back();
    // Only the final character counts: "Account3" gives 3, "Account0" and "Account9" give -1.
    return last >= '1' && last <= '8' ? last - '0' : -1;
}

VoiceMailButton::VoiceMailButton(MenuConfig::ConfigObject *config, QWidget *parent)
    : QPushButton(parent), m_config(config),
      m_account(accountOfNode(config && config->treeNode() ? config->treeNode()->name() : std::string())),
      m_layout(new QHBoxLayout), m_mainLabel(new QPushButton(this)), m_counter(new QPushButton(this))
{
    setObjectName("VoiceMailButton");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_layout->setObjectName("HBoxLayout");
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(20, 0, 20, 0);
    m_mainLabel->setObjectName("MainLabel");
    m_mainLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The texts are buttons themselves; without NoFocus they could take the keyboard focus from
    // the row, whose focus events mark them.
    m_mainLabel->setFocusPolicy(Qt::NoFocus);
    m_counter->setObjectName("Counter");
    // Maximum keeps the counter at its size hint, so spare width goes to the main label.
    m_counter->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    m_counter->setFocusPolicy(Qt::NoFocus);
    m_layout->addWidget(m_mainLabel);
    m_layout->addWidget(m_counter);
    setLayout(m_layout);
    updateText();
    updateCounter();

    // The signal comes for every account, so the row filters for its own. It carries no count;
    // updateCounter reads the stored one back.
    connect(&MWIController::instance(), &MWIController::vmailsUpdated, this, [this](int account) {
        if (account == m_account)
            updateCounter();
    });
    connect(this, &QPushButton::clicked, this, &VoiceMailButton::openScreen);
    // Account -1 has no node to watch. m_keys then stays empty, which tells the destructor that
    // nothing was attached.
    if (m_account > 0) {
        m_keys = {commonNode(m_account) + ",Name", commonNode(m_account) + ",Number"};
        MessageSender::instance().cmAttach(*this, m_keys);
    }
}

VoiceMailButton::~VoiceMailButton()
{
    disconnect(&MWIController::instance(), nullptr, this, nullptr);
    // MessageSender was given a reference to this row, so the attachment is undone with the same
    // keys before the row is gone.
    if (!m_keys.empty())
        MessageSender::instance().cmDetach(*this, m_keys);
}

void VoiceMailButton::updateText()
{
    const std::string node = commonNode(m_account);
    // A missing entry and an empty one count the same, so a Name cleared to an empty text also
    // falls through to Number.
    std::string text = RConfiguration::optionalString(node, "Name").value_or("");
    if (text.empty())
        text = RConfiguration::optionalString(node, "Number").value_or("");
    if (text.empty())
        text = Localization::instance().text("loc.account", "Account") + " " + std::to_string(m_account);
    // Names are the user's own texts: no mnemonic ampersands.
    m_mainLabel->setText(QString::fromStdString(text).replace("&", "&&"));
}

void VoiceMailButton::updateCounter()
{
    // An account without a notice so far shows 0; account -1 gets -1 from the controller and shows
    // the dash.
    m_counter->setText(countText(MWIController::instance().getNewMessages(m_account)));
}

void VoiceMailButton::focusInEvent(QFocusEvent *event)
{
    QPushButton::focusInEvent(event);
    markSelected(true);
}

void VoiceMailButton::focusOutEvent(QFocusEvent *event)
{
    QPushButton::focusOutEvent(event);
    markSelected(false);
}

void VoiceMailButton::markSelected(bool selected)
{
    for (QWidget *text : {m_mainLabel, m_counter})
        StyleManager::setStyleProperty(text, "selected", selected);
}

void VoiceMailButton::updateLanguage()
{
    updateText();
}

void VoiceMailButton::configNotify(const ObserverKeyList &)
{
    // The changed keys need no look: both attached keys feed the same text.
    updateText();
}

void VoiceMailButton::openScreen()
{
    BaseScreen *screen = ScreenFactory::instance().create(m_screenName);
    if (!screen) {
        ULOG_ERROR("%s(): No screen '%s'", "openScreen", m_screenName.c_str());
        return;
    }
    ScreenStack::instance().showScreen(screen, nullptr);
}

}  // namespace CustomWidgets

NewVMailsBanner::NewVMailsBanner(SoftkeyWidget *softkeys, QWidget *parent)
    : InfoBanner(softkeys, parent), m_messagesKey(new Softkey(softkeys))
{
    // Styled like the missed-calls banner.
    setObjectName("missedCallsBanner");
    m_messagesKey->hide();
    setBannerSoftkey(3, m_messagesKey);
    // Needs m_messagesKey to exist, since it sets that key's label. It also loads m_format and
    // builds the first text.
    updateLanguage();
}

void NewVMailsBanner::updateText()
{
    // With the fallback format and a total of 4 this reads "___ New voice messages: 4 ___".
    setText(m_format.arg(MWIController::instance().newMessages()));
}

void NewVMailsBanner::updateLanguage()
{
    // The format has to be loaded before updateText, which fills the total into it.
    m_format = QString::fromStdString(Localization::instance().text("loc.InfoNewVMailsFormat", kFallbackFormat));
    updateText();
    m_messagesKey->setText(Localization::instance().value("loc.Messages"));
    InfoBanner::updateLanguage();
}

void NewVMailsBanner::showEvent(QShowEvent *event)
{
    // The banner connects to none of the controller's signals here, so a total that changed while
    // it was hidden is fetched now.
    updateText();
    InfoBanner::showEvent(event);
}

void NewVMailsBanner::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_F1: emit closed(); return;
    case Qt::Key_F2:
    case Qt::Key_F3: return;
    case Qt::Key_F4: {
        if (BaseScreen *screen = ScreenFactory::instance().create("Messages.VoiceMail"))
            ScreenStack::instance().showScreen(screen, nullptr);
        hide();
        return;
    }
    default:
        passKeyOn(owner(), event);
        return;
    }
}

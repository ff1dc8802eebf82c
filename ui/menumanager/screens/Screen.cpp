// Screen base: the soft-key bar and its wiring.
#include "menumanager/screens/Screen.h"

#include "log/Log.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/customwidgets/Softkey.h"
#include "menumanager/customwidgets/SoftkeyWidget.h"
#include "menumanager/menuconfig/ButtonConfig.h"
#include "menumanager/menuconfig/ConfigObject.h"

namespace {
// Builds a screen's soft-key bar from its configuration and connects the keys' action signals to
// slots of the screen. The constructor creates the bar, makes it the bottom widget and runs
// initSoftkeys, which hands each key to connectSoftkey; plainAction picks the slot for the simple
// types and labelFromTarget fills in missing captions. Later changes go through m_softkeys by
// position, and setDefaultSoftkeys undoes them, also on exit. Name, type and label are read from
// m_config at each call, with a fallback when it is null.
const char kLogSource[] = "menumanager/screens/Screen";

using Action = void (BaseScreen::*)();

// The slot of each button type that takes no argument; null: a type wired otherwise or
// not at all.
Action plainAction(MenuConfig::ButtonType type)
{
    // The pointers name BaseScreen members, yet a call through a virtual one still reaches the
    // subclass's override, such as Transfer::actionTransfer. Paired types (transfer and forward,
    // hold and unhold) share a slot, so the slot cannot tell from the call which of the two keys
    // was pressed.
    switch (type) {
    case MenuConfig::kButtonBack: return &BaseScreen::actionBack;
    case MenuConfig::kButtonOk: return &BaseScreen::actionOk;
    case MenuConfig::kButtonMakeCall: return &BaseScreen::actionMakeCall;
    case MenuConfig::kButtonEndCall: return &BaseScreen::actionEndCall;
    case MenuConfig::kButtonEraseSymbol: return &BaseScreen::actionBackspace;
    case MenuConfig::kButtonIncrease: return &BaseScreen::actionIncrease;
    case MenuConfig::kButtonDecrease: return &BaseScreen::actionDecrease;
    case MenuConfig::kButtonChangeAccount: return &BaseScreen::actionChangeAccount;
    case MenuConfig::kButtonTransfer:
    case MenuConfig::kButtonForward: return &BaseScreen::actionTransfer;
    case MenuConfig::kButtonRingMute: return &BaseScreen::actionRingMute;
    case MenuConfig::kButtonHold:
    case MenuConfig::kButtonUnHold: return &BaseScreen::actionHold;
    case MenuConfig::kButtonSave: return &BaseScreen::actionSave;
    case MenuConfig::kButtonConference: return &BaseScreen::actionConference;
    case MenuConfig::kButtonLayoutDialTransfer: return &BaseScreen::actionLayoutDialTransfer;
    case MenuConfig::kButtonPlay: return &BaseScreen::actionPlay;
    case MenuConfig::kButtonStop: return &BaseScreen::actionStop;
    case MenuConfig::kButtonSetAll: return &BaseScreen::actionSetAll;
    default: return nullptr;
    }
}

// A key that opens a screen shows the target's label unless it has its own.
void labelFromTarget(Softkey *softkey, const MenuConfig::ButtonConfig &button)
{
    MenuConfig::ConfigObject *target = ScreenFactory::instance().getConfigObject(button.screen());
    if (button.label())
        return;
    // A target the factory does not know clears the caption, so the key does not keep an older
    // text.
    if (target)
        softkey->setText(target->label());
    else
        softkey->setText(std::string());
}
}  // namespace

Screen::Screen(MenuConfig::ScreenConfig *config, MenuWindow *window) : m_config(config)
{
    // Static, so that the empty maps outlive the constructor whatever the bar keeps of them.
    static const MenuConfig::ScreenButtonMap noButtons;
    static const MenuConfig::KeyStateMap noState;
    m_softkeys = new SoftkeyWidget(config ? config->buttons() : noButtons, config ? config->defaultState() : noState,
                                   window, window);
    m_softkeys->setObjectName("menuSoftKeys");
    setBottomWidget(m_softkeys);
    // Wiring in the base constructor is early enough: the slots are resolved virtually when a key
    // fires, not when it is connected. The bar has to exist first, because initSoftkeys walks its
    // keys.
    initSoftkeys();
}

void Screen::initSoftkeys()
{
    for (Softkey *softkey : m_softkeys->softkeys())
        connectSoftkey(this, softkey);
}

// Static and typed on BaseScreen, so it can wire a key to a screen that is not a Screen. It does
// not look for an existing connection: a second call for the same pair would make the action run
// twice per press.
void Screen::connectSoftkey(BaseScreen *screen, Softkey *softkey)
{
    // A null key and a key without configuration are both skipped here.
    const MenuConfig::ButtonConfig *button = softkey ? softkey->buttonConfig() : nullptr;
    if (!button)
        return;
    const MenuConfig::ButtonType type = button->type();
    if (Action action = plainAction(type)) {
        QObject::connect(softkey, &Softkey::action, screen, action);
        // These two plain types also name a target screen, so they may borrow its label like a
        // goto key.
        if (type == MenuConfig::kButtonTransfer || type == MenuConfig::kButtonForward)
            labelFromTarget(softkey, *button);
        return;
    }
    switch (type) {
    case MenuConfig::kButtonGoto:
        QObject::connect(softkey, &Softkey::action, screen, &BaseScreen::actionGoTo);
        labelFromTarget(softkey, *button);
        break;
    case MenuConfig::kButtonAnswerCall:
        // The lambda drops the signal's argument and calls actionAnswerCall without one. Passing
        // screen as the context object ends the connection when the screen is destroyed.
        QObject::connect(softkey, &Softkey::action, screen, [screen] { screen->actionAnswerCall(); });
        break;
    case MenuConfig::kButtonChangeKeyboardLayout:
        QObject::connect(softkey, &Softkey::action, screen, &BaseScreen::actionChangeKeyboardLayout);
        // The reverse direction: the screen's own signal goes back to the key, so this type needs
        // two connections.
        QObject::connect(screen, &BaseScreen::changeKeyboardLayout, softkey, &Softkey::changeKeyboardLayout);
        break;
    // A function key gets no connection here; it only loads its own configuration. Types that
    // reach the default stay unconnected.
    case MenuConfig::kButtonFunction: softkey->loadConfig(); break;
    default: break;
    }
}

void Screen::setSoftkey(int position, const QString &name)
{
    m_softkeys->setSoftkey(position, name);
}

void Screen::setDefaultSoftkeys()
{
    m_softkeys->setDefaultSoftkeys();
}

void Screen::exit()
{
    setDefaultSoftkeys();
    hide();
}

void Screen::moveLeft()
{
    if (m_softkeys->softkey(QString("buttonBack")))
        actionBack();
}

void Screen::onSoftkeyClicked(int key)
{
    m_softkeys->keyPressed(key);
}

QString Screen::getName() const
{
    if (!m_config || !m_config->treeNode())
        return BaseScreen::getName();
    // Names are decoded as Latin-1 but labels as UTF-8, so a non-ASCII name would read differently
    // from a label with the same bytes.
    return QString::fromLatin1(m_config->treeNode()->name().c_str());
}

int Screen::getType() const
{
    return m_config ? m_config->type() : noType;
}

QString Screen::getLabel() const
{
    if (!m_config || !m_config->label())
        return QString();
    return QString::fromStdString(*m_config->label());
}

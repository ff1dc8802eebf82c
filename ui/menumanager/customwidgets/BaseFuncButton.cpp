// A programmable key: configuration, commands and LED.
#include "menumanager/customwidgets/BaseFuncButton.h"

#include <cstring>

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/MessageSender.h"
#include "menumanager/command/CommandManager.h"
#include "menumanager/command/ICommand.h"
#include "menumanager/led/LedController.h"
#include "menumanager/menuconfig/Vocabulary.h"

namespace {
// Connects a key's configuration node to the commands that act for it. loadConfig picks the LED,
// reads the function and asks CommandManager for a press command, an indication command or one
// serving both roles; execute then runs the first, updateState the second. A configuration change
// arrives in configNotify, which either lets the current commands read their parameters again or
// also replaces them. The label written by the commands doubles as a switch, because a key with an
// empty label ignores presses and state updates.
const char kLogSource[] = "customwidgets/BaseFuncButton";
const char kButtonsNode[] = "config.UserInterface.Buttons.";
// The order must match the Function enum: functionOf turns the index found here into the enum
// value, and None, the last enumerator, is the number of entries it searches.
const char *const kFunctions[] = {"Screen", "SwitchAccount", "Call", "Account", "CFU", "CFB",
                                  "CFNR", "BLF", "GroupListening", "DND", "Pickup", "GroupPickup"};

// The account nodes whose change makes the commands read their parameters again.
bool isAccountNode(const std::string &node)
{
    if (node == "config.VoIP.Accounts.Common")
        return true;
    const char prefix[] = "config.VoIP.Accounts.Account";
    const size_t length = sizeof(prefix) - 1;
    // The 8 extra characters are one digit and ".Common". The size is tested first, which keeps
    // node[length] in range and rules out two-digit accounts: "Account3.Common" passes,
    // "Account10.Common" is one character too long.
    return node.size() == length + 8 && node.compare(0, length, prefix) == 0 && node[length] >= '1' &&
           node[length] <= '8' && node.compare(length + 1, std::string::npos, ".Common") == 0;
}
}  // namespace

BaseFuncButton::BaseFuncButton(QWidget *parent) : QPushButton(parent)
{
    // Keys never take the focus: the window holds the keyboard.
    setFocusPolicy(Qt::NoFocus);
}

BaseFuncButton::BaseFuncButton(int key, QWidget *owner, QWidget *parent)
    : QPushButton(parent), m_key(key), m_owner(owner), m_icon(32, 32)
{
    setFocusPolicy(Qt::NoFocus);
    m_icon.fill(Qt::transparent);
    // These keys leave with m_node and m_keys empty, so nothing is subscribed here and the
    // destructor has nothing to detach unless a derived key fills m_keys.
    if (key == kModuleKey || key == kNoKey)
        return;
    m_node = kButtonsNode + MenuConfig::keyToString(key);
    m_keys.push_back(m_node);
    subscribe();
}

BaseFuncButton::~BaseFuncButton()
{
    // The commands are given back while the LED still exists, since detaching a key may switch it
    // off. Virtual calls made from here on reach this class's versions, not those of a derived
    // key.
    CommandManager::instance().release(this);
    if (!m_keys.empty())
        MessageSender::instance().cmDetach(*this, m_keys);
    // Only a module key created its LED with new; the others point at one held by LED::Controller.
    if (m_key == kModuleKey)
        delete led;
}

void BaseFuncButton::subscribe()
{
    if (!m_keys.empty())
        MessageSender::instance().cmAttach(*this, m_keys);
}

BaseFuncButton::Function BaseFuncButton::functionOf(const std::string &text)
{
    for (int i = 0; i < None; ++i)
        if (text == kFunctions[i])
            return static_cast<Function>(i);
    return None;
}

void BaseFuncButton::loadConfig()
{
    loadLed();
    loadFunction();
    createCommands();
}

void BaseFuncButton::loadLed()
{
    if (m_key >= MenuConfig::kKeyF5 && m_key <= MenuConfig::kKeyF14)
        led = &LED::Controller::instance().led(m_key - 3);
    else if (m_key == kModuleKey && !led)
        led = new LED::ExtLed(keyIndex(), consoleAddress());
}

void BaseFuncButton::loadFunction()
{
    std::string function;
    try {
        // When this read throws, function stays empty and the key becomes None. When only the
        // "Params" read throws, the function is already stored and remains in use.
        function = RConfiguration::instance().getString(m_node, "Function");
        // The parameters are the commands' to read; a missing one is worth the line.
        RConfiguration::instance().getString(m_node, "Params");
    } catch (const RConfiguration::Exeception &e) {
        ULOG_ERROR("%s", e.message().c_str());
    }
    m_function = functionOf(function);
}

void BaseFuncButton::createCommands()
{
    // The old commands are released before new ones are requested, and both pointers are cleared
    // because not every function below sets both.
    if (m_press || m_indication) {
        CommandManager::instance().release(this);
        m_press = nullptr;
        m_indication = nullptr;
    }
    CommandManager &manager = CommandManager::instance();
    switch (m_function) {
    // A BLF key has two separate commands: pressing it runs a Call command, while the BLF command
    // handles its indication.
    case BLF:
        m_press = manager.create(Call, this);
        m_indication = manager.create(BLF, this);
        break;
    case Account:
        // One command fills both roles, which is why reloadParams and detachCommands compare the
        // two pointers before using the second.
        m_press = m_indication = manager.create(Account, this);
        break;
    case None:
        setText(QString());
        break;
    default:
        // m_indication stays null here, so updateState does nothing for these functions.
        m_press = manager.create(m_function, this);
        break;
    }
}

void BaseFuncButton::reloadParams()
{
    if (m_indication)
        m_indication->reloadParams();
    if (m_press && m_press != m_indication)
        m_press->reloadParams();
}

void BaseFuncButton::updateState(int function)
{
    if (function == m_function && m_indication && !m_label.isEmpty())
        m_indication->execute(0);
}

void BaseFuncButton::execute()
{
    if (!m_press || m_label.isEmpty()) {
        ULOG_DEBUG("Key %s: no command (function %d)", MenuConfig::keyToString(m_key).c_str(), m_function);
        return;
    }
    m_press->execute(1);
}

void BaseFuncButton::updateImage(int) {}

void BaseFuncButton::setText(const std::string *text)
{
    if (text)
        setText(QString::fromStdString(*text));
}

void BaseFuncButton::setText(const QString &text)
{
    m_label = text;
}

void BaseFuncButton::setImage(const QPixmap &) {}

void BaseFuncButton::applyImage(const QPixmap &icon)
{
    setImage(icon);
}

void BaseFuncButton::updateView() {}

QString BaseFuncButton::text() const
{
    return m_label;
}

int BaseFuncButton::consoleAddress() const
{
    return 0;
}

int BaseFuncButton::keyIndex() const
{
    return 0;
}

void BaseFuncButton::configNotify(const ObserverKeyList &keys)
{
    for (const auto &key : keys) {
        const std::string &node = std::get<0>(key);
        const std::string &param = std::get<1>(key);
        if (isAccountNode(node)) {
            // A BLF key follows its subscription, not the account's settings.
            if (m_function != BLF)
                reloadParams();
            continue;
        }
        std::string value;
        try {
            value = RConfiguration::instance().getString(node, param);
        } catch (const RConfiguration::Exeception &e) {
            // After a failed read the key keeps its previous function, and the remaining changes
            // are still handled.
            ULOG_ERROR("%s", e.message().c_str());
            continue;
        }
        ULOG_DEBUG("Node: %s", node.c_str());
        ULOG_DEBUG("Param: %s; Value: %s", param.c_str(), value.c_str());
        if (param == "Function")
            m_function = functionOf(value);
    }
    // Runs once after the loop, so a notification carrying both "Function" and "Params" builds the
    // commands a single time, with the new function already set.
    createCommands();
}

void BaseFuncButton::updateLanguage()
{
    if (m_indication)
        m_indication->updateLanguage();
    if (m_press)
        m_press->updateLanguage();
}

std::vector<ICommand *> BaseFuncButton::detachCommands()
{
    std::vector<ICommand *> orphans;
    ICommand *indication = m_indication;
    ICommand *press = m_press;
    // Cleared first: a command's removeButton may look at the key.
    m_indication = nullptr;
    m_press = nullptr;
    if (indication && indication->removeButton(this) == 0)
        orphans.push_back(indication);
    // A command holding both roles is asked only once and can therefore appear only once in the
    // list, which matters because the registry deletes what it finds there.
    if (press && press != indication && press->removeButton(this) == 0)
        orphans.push_back(press);
    return orphans;
}

int BaseFuncButton::ledColor() const
{
    return led ? led->color() : -1;
}

int BaseFuncButton::ledMode() const
{
    return led ? led->mode() : 0;
}

// A programmable key of the function-key columns.
#include "menumanager/customwidgets/FuncButton.h"

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/MessageSender.h"

namespace {
const char kLogSource[] = "customwidgets/FuncButton";
const char kButtonsNode[] = "config.UserInterface.Buttons.";
const char *const kFunctions[] = {"Screen", "SwitchAccount", "Call", "Account", "CFU", "CFB",
                                  "CFNR", "BLF", "GroupListening", "DND", "Pickup", "GroupPickup"};
}  // namespace

FuncButton::FuncButton(const QString &objectName, int key, QWidget *owner, QWidget *parent)
    : QPushButton(parent), m_key(key), m_owner(owner), m_node(kButtonsNode + keyName(key).toStdString())
{
    QFont bold = font();
    bold.setWeight(57);
    setFont(bold);
    setObjectName(objectName);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedHeight(56);
    setMinimumHeight(56);
    // Keys never take the focus: the window holds the keyboard.
    setFocusPolicy(Qt::NoFocus);
    m_keys.push_back(m_node);
    MessageSender::instance().cmAttach(*this, m_keys);
    loadFunction();
    applyWidth();
}

FuncButton::~FuncButton()
{
    MessageSender::instance().cmDetach(*this, m_keys);
}

QString FuncButton::keyName(int key)
{
    return key >= 0 && key <= 13 ? QString("F%1").arg(key + 1) : QString("unknown");
}

FuncButton::Function FuncButton::functionOf(const std::string &text)
{
    for (int i = 0; i < None; ++i)
        if (text == kFunctions[i])
            return static_cast<Function>(i);
    return None;
}

void FuncButton::loadFunction()
{
    std::string function;
    try {
        function = RConfiguration::instance().getString(m_node, "Function");
        RConfiguration::instance().getString(m_node, "Params");
    } catch (const RConfiguration::Exeception &e) {
        ULOG_ERROR("%s", e.message().c_str());
    }
    m_function = functionOf(function);
    // Without a command the key shows no text.
    m_label.clear();
}

void FuncButton::execute()
{
    if (!hasCommand() || m_label.isEmpty()) {
        ULOG_DEBUG("Key %s: no command (function %d)", qPrintable(keyName(m_key)), m_function);
        return;
    }
}

void FuncButton::updateLanguage()
{
    // The commands write the labels; a key without one has nothing to refresh.
}

void FuncButton::setButtonWidth(int width)
{
    m_buttonWidth = width;
    applyWidth();
    update();
}

void FuncButton::applyWidth()
{
    setFixedWidth(hasCommand() && !m_label.isEmpty() ? m_buttonWidth : kNarrowWidth);
}

void FuncButton::configNotify(const ObserverKeyList &keys)
{
    for (const auto &key : keys) {
        const std::string &node = std::get<0>(key);
        const std::string &param = std::get<1>(key);
        std::string value;
        try {
            value = RConfiguration::instance().getString(node, param);
        } catch (const RConfiguration::Exeception &e) {
            ULOG_ERROR("%s", e.message().c_str());
            continue;
        }
        ULOG_DEBUG("Node: %s", node.c_str());
        ULOG_DEBUG("Param: %s; Value: %s", param.c_str(), value.c_str());
        if (param == "Function")
            m_function = functionOf(value);
    }
    applyWidth();
}


// Soft keys: labels, language switch and the keyboard-layout key.
#include "menumanager/customwidgets/Softkey.h"

#include "menumanager/customwidgets/PaintMemo.h"
#include "menumanager/menuconfig/ButtonConfig.h"

namespace {
// The themes style every soft key by this name.
const char kObjectName[] = "menuSoftBtn";
}  // namespace

Softkey::Softkey(QWidget *parent) : BaseFuncButton(parent), m_memo(new PaintMemo(this))
{
    setObjectName(kObjectName);
}

Softkey::Softkey(int key, QWidget *owner, QWidget *parent)
    : BaseFuncButton(key, owner, parent), m_memo(new PaintMemo(this))
{
    setObjectName(kObjectName);
}

void Softkey::paintEvent(QPaintEvent *event)
{
    // The callback captures event by reference, so it may run only during this call.
    m_memo->paint(event, PaintMemo::buttonState(this), [&] { BaseFuncButton::paintEvent(event); });
}

void Softkey::loadConfig()
{
    BaseFuncButton::loadConfig();
}

void Softkey::setText(const std::string *text)
{
    m_textPtr = text;
    // A null pointer leaves the shown label alone; it only stops updateLanguage from writing the
    // label again.
    if (text)
        setText(QString::fromStdString(*text));
}

void Softkey::setText(const QString &text)
{
    BaseFuncButton::setText(text);
    // The base class keeps the label and this call shows it on the button. KeyboardLayoutSoftkey
    // makes only this second call, so its stored label stays.
    QPushButton::setText(text);
}

void Softkey::setText(const std::string &text)
{
    setText(QString::fromStdString(text));
}

QString Softkey::name() const
{
    return m_buttonConfig ? QString::fromStdString(m_buttonConfig->name()) : QString("empty");
}

void Softkey::updateLanguage()
{
    // The string is read afresh through the kept pointer, so a text changed in place shows up
    // here. It must live as long as the key holds the pointer.
    if (m_textPtr)
        setText(QString::fromStdString(*m_textPtr));
    BaseFuncButton::updateLanguage();
}

void Softkey::changeKeyboardLayout(QString) {}

KeyboardLayoutSoftkey::KeyboardLayoutSoftkey(QWidget *parent) : Softkey(parent) {}

void KeyboardLayoutSoftkey::changeKeyboardLayout(QString text)
{
    QPushButton::setText(text);
}

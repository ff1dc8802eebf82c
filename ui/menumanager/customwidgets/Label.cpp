// The text line widget.
#include "menumanager/customwidgets/Label.h"

#include <QHBoxLayout>
#include <QLabel>

// Shows one line of text in a QLabel that buildForm creates, so both constructors call it before
// any text is set. The string pointer given to the constructor is kept and read again on a
// language switch, so it must stay valid as long as the label may be updated.
Label::Label(QWidget *parent) : CustomQWidget(parent)
{
    buildForm();
    hide();
}

Label::Label(const std::string *text, QWidget *parent) : CustomQWidget(parent), m_text(text)
{
    buildForm();
    setText(text);
    hide();
}

void Label::buildForm()
{
    if (objectName().isEmpty())
        setObjectName("Label");
    resize(589, 56);
    setWindowTitle("Form");
    m_layout = new QHBoxLayout(this);
    m_layout->setObjectName("horizontalLayout");
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(this);
    m_label->setObjectName("mainLabel");
    QFont font = m_label->font();
    font.setPointSize(25);
    m_label->setFont(font);
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_label->setWordWrap(true);
    m_layout->addWidget(m_label);
}

void Label::setText(const std::string *text)
{
    if (text)
        m_label->setText(QString::fromStdString(*text));
}

void Label::setText(const std::string &text)
{
    m_label->setText(QString::fromStdString(text));
}

void Label::setLayoutMargins(int left, int top, int right, int bottom)
{
    m_layout->setContentsMargins(left, top, right, bottom);
}

void Label::updateLanguage()
{
    // Text set later through setText is replaced here by the constructor's, unless that pointer
    // was null.
    setText(m_text);
}

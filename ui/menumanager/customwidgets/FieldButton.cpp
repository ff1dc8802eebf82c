// List rows and their check mark.
#include "menumanager/customwidgets/FieldButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVariant>

#include <algorithm>

#include "log/Log.h"
#include "menumanager/StyleManager.h"
#include "menumanager/customwidgets/ScrollLabel.h"

namespace {
// Builds a list row as a button whose text is drawn by a label in its own horizontal layout, and
// adds icons and a second label to that layout on request. Each constructor runs buildRow first,
// so the layout and the text label exist before any other method needs them. The layout starts
// with a spacer, which the signal icon replaces and alignTextStart resizes. Focus changes pass
// through markSelected to the labels. The check mark is a small button of its own that changes its
// object name to change its look.
const char kLogSource[] = "menumanager/customwidgets/FieldButton";
const int kIconPx = 32;
}  // namespace

CheckIcon::CheckIcon(QWidget *parent) : QPushButton(parent)
{
    setObjectName("CheckIcon");
    setFocusPolicy(Qt::NoFocus);
    hide();
}

// The stored state starts at 0, which matches the hidden mark the constructor leaves. States above
// 2 show the mark under the name it had last.
void CheckIcon::setState(int state)
{
    if (state == m_state)
        return;
    m_state = static_cast<uint8_t>(state);
    if (state == 0) {
        hide();
        return;
    }
    if (state == 1)
        setObjectName("LoadingIcon");
    else if (state == 2)
        setObjectName("CheckIcon");
    // The theme's rule for the new name applies once the own sheet is set again.
    setStyleSheet(QString());
    show();
}

FieldButton::FieldButton(QWidget *parent) : QPushButton(parent)
{
    buildRow(QString());
}

// The pointer is kept for updateLanguage, so the string must outlive the row. With a null pointer
// the label stays empty, as buildRow left it.
FieldButton::FieldButton(const std::string *text, const std::string &value, QWidget *parent)
    : QPushButton(parent), m_textRef(text), m_value(QString::fromStdString(value))
{
    buildRow(QString());
    setText(text);
}

FieldButton::FieldButton(const std::string &text, QWidget *parent) : QPushButton(parent)
{
    buildRow(QString::fromStdString(text));
}

FieldButton::FieldButton(const QString &text, QWidget *parent) : QPushButton(parent)
{
    buildRow(text);
}

// takeAt hands over each item, so the item and its widget are both deleted here. Spacers have no
// widget, and deleting null does nothing.
FieldButton::~FieldButton()
{
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void FieldButton::buildRow(const QString &text)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setSpacing(0);
    m_layout->addSpacing(StyleManager::instance().fieldButtonSpacerLeft());
    m_textLabel = new ScrollLabel;
    m_textLabel->setObjectName(m_textObjectName);
    m_textLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_textLabel->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    m_layout->addWidget(m_textLabel);
    m_textLabel->setText(text);
}

void FieldButton::setText(const std::string *text)
{
    if (text)
        m_textLabel->setText(QString::fromStdString(*text));
}

void FieldButton::setText(const std::string &text)
{
    m_textLabel->setText(QString::fromStdString(text));
}

// Writes to the label, not to the button's own caption, which stays empty; text() reads the label
// as well.
void FieldButton::setText(const QString &text)
{
    m_textLabel->setText(text);
}

void FieldButton::setScrollText(const QString &text)
{
    setText(text);
}

QString FieldButton::text() const
{
    return m_textLabel->text();
}

// Reads the string again through the stored pointer, which replaces any text set since. Rows built
// from a plain text have a null pointer and keep what they show.
void FieldButton::updateLanguage()
{
    setText(m_textRef);
}

void FieldButton::setValue(const std::string &value)
{
    m_value = QString::fromStdString(value);
}

void FieldButton::addRightLabel(const QString &objectName)
{
    if (m_rightLabel)
        return;
    m_rightLabel = new QLabel(this);
    m_rightLabel->setObjectName(objectName);
    m_rightLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_layout->addSpacing(10);
    m_layout->addWidget(m_rightLabel);
}

void FieldButton::setRightText(const QString &text)
{
    if (m_rightLabel)
        m_rightLabel->setText(text);
}

void FieldButton::addArrowIcon()
{
    auto *arrow = new QLabel(this);
    arrow->setObjectName("arrowIcon");
    arrow->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_layout->addWidget(arrow);
    m_layout->addSpacing(StyleManager::instance().fieldButtonArrowImgSpacerRight());
    m_hasArrow = true;
}

void FieldButton::addSignalIcon()
{
    if (m_signalIcon) {
        ULOG_WARNING("Icon already exists. Ignore");
        return;
    }
    // The icon takes the place of the leading spacer, so it starts at the layout's left margin.
    // takeAt gives up ownership, hence the delete.
    QLayoutItem *first = m_layout->itemAt(0);
    if (first && first->spacerItem())
        delete m_layout->takeAt(0);
    m_signalIcon = new QLabel(this);
    m_signalIcon->setObjectName("SignalLevelIcon");
    m_layout->insertWidget(0, m_signalIcon);
}

void FieldButton::setIcon(const QString &svgPath, const QString &colour)
{
    if (!m_signalIcon) {
        ULOG_ERROR("Icon is null. Ignore");
        return;
    }
    QPixmap pixmap(kIconPx, kIconPx);
    StyleManager::renderSvg(svgPath, "#B1B1B1", colour, pixmap);
    m_signalIcon->setPixmap(pixmap);
}

void FieldButton::addCheckIcon()
{
    if (m_checkIcon) {
        ULOG_WARNING("Icon already exists. Ignore");
        return;
    }
    // The new mark is hidden and takes no room in the layout until setCheckIconState gives it a
    // state other than 0.
    m_checkIcon = new CheckIcon(this);
    // On the text's middle line, whatever height the theme gives the mark.
    m_layout->addWidget(m_checkIcon, 0, Qt::AlignVCenter);
}

void FieldButton::setCheckIconState(int state)
{
    if (!m_checkIcon) {
        ULOG_ERROR("Icon is null. Ignore");
        return;
    }
    m_checkIcon->setState(state);
}

// The layout's left margin counts towards the indent: with a margin of 9, an indent of 40 gives a
// spacer of 31, and an indent of 5 gives 0. Where a signal icon has replaced the leading spacer, a
// new one goes in before the icon.
void FieldButton::alignTextStart(int indent)
{
    // The label as wide as its text and the room after it empty: the centred text then
    // starts at the label's left edge.
    const int spacing = std::max(0, indent - m_layout->contentsMargins().left());
    QLayoutItem *first = m_layout->itemAt(0);
    if (first && first->spacerItem())
        first->spacerItem()->changeSize(spacing, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    else
        m_layout->insertSpacing(0, spacing);
    m_textLabel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::MinimumExpanding);
    m_layout->insertStretch(m_layout->indexOf(m_textLabel) + 1, 1);
    // Resizing a spacer that is already in a layout does not tell the layout, so its cached sizes
    // are dropped here.
    m_layout->invalidate();
}

// A right-hand label gets the smaller font only if it was added before this call.
void FieldButton::setCompactStyle()
{
    if (m_rightLabel)
        m_rightLabel->setStyleSheet("font-size: 18pt;");
    m_textLabel->setStyleSheet("font-size: 18pt;");
    m_layout->setContentsMargins(0, 0, 9, 0);
    m_layout->setAlignment(Qt::AlignVCenter);
    m_textLabel->setObjectName("mObjName");
    m_textLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_textLabel->setAlignment(Qt::AlignVCenter);
    // Setting the sheet restyles the row and its children, so the theme's rule for the label's new
    // object name takes effect.
    setStyleSheet(QString());
}

void FieldButton::focusInEvent(QFocusEvent *event)
{
    QPushButton::focusInEvent(event);
    markSelected(true);
}

void FieldButton::focusOutEvent(QFocusEvent *event)
{
    QPushButton::focusOutEvent(event);
    markSelected(false);
}

void FieldButton::markSelected(bool selected)
{
    m_textLabel->setSelected(selected);
    if (m_rightLabel)
        StyleManager::setStyleProperty(m_rightLabel, "selected", selected);
}

void FieldButton::startScroll()
{
    m_textLabel->startScroll();
}

void FieldButton::stopScroll()
{
    m_textLabel->stopScroll();
}

// The chooser.
#include "menumanager/customwidgets/ChooseWidget.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>

#include <algorithm>

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/KeyNames.h"
#include "menumanager/MessageSender.h"
#include "menumanager/StyleManager.h"
#include "menumanager/customwidgets/SoftkeyWidget.h"
#include "menumanager/menuconfig/ScreenConfigs.h"

namespace {
// Shows one value out of a radio configuration's list and lets the Left and Right keys change it
// without storing it. setConfig fills the parallel lists m_values and m_labels, picks the stored
// value and subscribes; from then on the keys, configNotify and the getters share m_index. A step
// runs through selectIndex and updateValueText, while Return or F4 only emits saveConfig, after
// which a listener can fetch the value with getConfigParam. Gaining the focus also grabs the
// keyboard, and dropFocus gives up both.
const char kLogSource[] = "customwidgets/ChooseWidget";

QPushButton *textButton(const char *name, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without focus and mouse events of its own the button lets a press through to the widgets
    // behind it, so the chooser with its StrongFocus policy is what takes the focus.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAttribute(Qt::WA_TransparentForMouseEvents);
    return button;
}

QLabel *arrowLabel(const char *name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setScaledContents(false);
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    return label;
}
}  // namespace

// Members are built in the order the header declares them, so m_valueBox must stay declared before
// its grid, the value button and the arrows, which take it as their parent.
ChooseWidget::ChooseWidget(QWidget *parent)
    : QWidget(parent), m_grid(new QGridLayout(this)), m_label(textButton("mLabel", this)), m_valueBox(new QWidget(this)),
      m_valueGrid(new QGridLayout(m_valueBox)), m_value(textButton("mValue", m_valueBox)),
      m_arrowLeft(arrowLabel("mArrowLeft", m_valueBox)), m_arrowRight(arrowLabel("mArrowRight", m_valueBox))
{
    setObjectName("ChooseWidget");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFocusPolicy(Qt::StrongFocus);
    m_grid->setObjectName("mGridLayout");
    m_grid->setSpacing(0);
    m_grid->setContentsMargins(24, 9, 9, 9);
    m_valueBox->setObjectName("mValueBox");
    m_valueBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_valueGrid->setObjectName("mValueGridLayout");
    m_valueGrid->setSpacing(0);
    m_valueGrid->setContentsMargins(0, 0, 0, 0);
    m_grid->addWidget(m_label, 0, 0);
    m_grid->addWidget(m_valueBox, 0, 1);
    m_valueGrid->addWidget(m_value, 0, 0);
    m_valueGrid->addWidget(m_arrowLeft, 0, 1);
    m_valueGrid->addWidget(m_arrowRight, 0, 2);
}

ChooseWidget::~ChooseWidget()
{
    // Unsubscribing comes first, so that no notification reaches a chooser being torn down.
    // dropFocus comes before disconnect, so that listeners still get focusCleared.
    if (m_config && !m_keys.empty())
        MessageSender::instance().cmDetach(*this, m_keys);
    if (hasFocus())
        dropFocus();
    disconnect();
}

void ChooseWidget::setConfig(MenuConfig::RadioButtonScreenConfig *config)
{
    m_config = config;
    if (!config)
        return;
    for (const auto &entry : config->items()) {
        const MenuConfig::RadioItem &item = entry.second;
        // The position is clamped to the list built so far, because inserting past the end is
        // undefined: a position of 5 with two values present goes in at 2, a negative one at 0.
        // Both lists take the same place, which keeps value and label paired.
        const size_t at = item.position() < 0 ? 0 : std::min<size_t>(item.position(), m_values.size());
        m_values.insert(m_values.begin() + at, item.value());
        m_labels.insert(m_labels.begin() + at, item.label());
    }
    loadValue();
    updateLanguage();
    m_keys.push_back(config->configNode() + "," + config->configParam());
    MessageSender::instance().cmAttach(*this, m_keys);
}

void ChooseWidget::loadValue()
{
    // A missing stored value keeps the current index; a stored value that is not in the list
    // selects index 0.
    const std::optional<std::string> stored = RConfiguration::optionalString(m_config->configNode(), m_config->configParam());
    if (!stored)
        return;
    const auto found = std::find(m_values.begin(), m_values.end(), *stored);
    selectIndex(found == m_values.end() ? 0 : int(found - m_values.begin()));
}

void ChooseWidget::selectIndex(int index)
{
    // Without values there is nothing to select; the chooser shows "Unknown value 0".
    if (m_values.empty())
        return;
    m_index = index;
    // Emitted for each selection, also when the binding or a notification loads the index that is
    // already current.
    emit valueChanged(m_values[size_t(index)]);
}

void ChooseWidget::step(int delta)
{
    const int count = int(m_values.size());
    // Adding count keeps the left operand of % from going negative. With three values, Left from
    // index 0 gives (0 - 1 + 3) % 3 = 2, and Right from index 2 gives (2 + 1 + 3) % 3 = 0.
    if (count > 0)
        selectIndex((m_index + delta + count) % count);
    updateValueText();
}

QString ChooseWidget::valueText() const
{
    return m_value->text();
}

void ChooseWidget::updateValueText()
{
    const size_t index = size_t(m_index);
    // A null or empty label falls back to the raw value. The labels are kept as pointers and read
    // on each call, so the strings they point to must outlive the chooser.
    if (index < m_labels.size() && m_labels[index] && !m_labels[index]->empty())
        m_value->setText(QString::fromStdString(*m_labels[index]));
    else if (index < m_values.size())
        m_value->setText(QString::fromStdString(m_values[index]));
    else
        m_value->setText(QString("Unknown value %1").arg(m_index));
}

void ChooseWidget::updateLanguage()
{
    if (m_config) {
        const std::string *label = m_config->label();
        m_label->setText((label ? QString::fromStdString(*label) : QString("Choose")) + ":");
    }
    updateValueText();
}

std::string ChooseWidget::getValue()
{
    if (!m_config || m_values.empty()) {
        ULOG_WARNING("%s(): Config not set", "getValue");
        return std::string();
    }
    // The index needs no range test: selectIndex is its only writer and gets positions inside
    // m_values.
    return m_values[size_t(m_index)];
}

void ChooseWidget::getConfigParam(std::string &node, std::string &param, std::string &value)
{
    if (!m_config || m_values.empty()) {
        ULOG_WARNING("%s(): Config not set", "getConfigParam");
        return;
    }
    node = m_config->configNode();
    param = m_config->configParam();
    value = m_values[size_t(m_index)];
}

void ChooseWidget::configNotify(const ObserverKeyList &keys)
{
    if (!m_config)
        return;
    for (const auto &key : keys)
        ULOG_DEBUG("%s(): Node: %s; Param: %s", "configNotify", std::get<0>(key).c_str(), std::get<1>(key).c_str());
    // The stored value wins over a choice that was stepped to but not saved yet.
    loadValue();
    updateValueText();
}

void ChooseWidget::keyPressEvent(QKeyEvent *event)
{
    ULOG_DEBUG("Key Press: %s", qPrintable(getKeyEventName(event)));
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_F4:
        if (m_config)
            emit saveConfig();
        event->accept();
        return;
    case Qt::Key_Left: step(-1); event->accept(); return;
    case Qt::Key_Right: step(1); event->accept(); return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (m_config && m_softkeys)
            m_softkeys->setDefaultSoftkeys();
        // The soft keys are reset and the keyboard released before the event goes on. The base
        // handler then ignores the key, so Qt passes it to the parent, which can move its
        // selection with the same press.
        dropFocus();
        break;
    default: break;
    }
    QWidget::keyPressEvent(event);
}

void ChooseWidget::dropFocus()
{
    clearFocus();
    releaseKeyboard();
    emit focusCleared();
}

void ChooseWidget::focusInEvent(QFocusEvent *event)
{
    grabKeyboard();
    if (m_config && m_softkeys)
        m_softkeys->setSoftkey(3, "buttonSave");
    QWidget::focusInEvent(event);
    markSelected(true);
}

void ChooseWidget::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    markSelected(false);
}

void ChooseWidget::markSelected(bool selected)
{
    StyleManager::setStyleProperty(this, "selected", selected);
    StyleManager::setStyleProperty(m_label, "selected", selected);
    StyleManager::setStyleProperty(m_value, "selected", selected);
}

void ChooseWidget::hideEvent(QHideEvent *event)
{
    // The test is on the grab and not on the focus, since focusOutEvent leaves the grab in place
    // and a hidden chooser would otherwise keep swallowing the keys.
    if (QWidget::keyboardGrabber() == this)
        dropFocus();
    QWidget::hideEvent(event);
}

void ChooseWidget::paintEvent(QPaintEvent *)
{
    // The class derives straight from QWidget, so it has to paint PE_Widget itself for a
    // style-sheet background to appear.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void ChooseWidget::drawArrow(QLabel *arrow, const QString &path)
{
    // Nothing is drawn until path, colour and both sizes (-1 at first) are known. Each property
    // setter tries again, so the theme may set them in whatever order it likes and the last one to
    // arrive draws the arrow.
    if (path.isEmpty() || m_svgColor.isEmpty() || m_svgWidth < 0 || m_svgHeight < 0)
        return;
    QPixmap pixmap(m_svgWidth, m_svgHeight);
    StyleManager::renderSvg(path, "#B1B1B1", m_svgColor, pixmap);
    arrow->setPixmap(pixmap);
}

void ChooseWidget::setSvgColor(const QString &colour)
{
    // An unchanged value returns early, which spares rendering both files again when the style
    // sheet is applied anew.
    if (colour == m_svgColor)
        return;
    m_svgColor = colour;
    drawArrow(m_arrowLeft, m_leftPath);
    drawArrow(m_arrowRight, m_rightPath);
}

void ChooseWidget::setSvgWidthPx(int width)
{
    if (width == m_svgWidth)
        return;
    m_svgWidth = width;
    drawArrow(m_arrowLeft, m_leftPath);
    drawArrow(m_arrowRight, m_rightPath);
}

void ChooseWidget::setSvgHeightPx(int height)
{
    if (height == m_svgHeight)
        return;
    m_svgHeight = height;
    drawArrow(m_arrowLeft, m_leftPath);
    drawArrow(m_arrowRight, m_rightPath);
}

void ChooseWidget::setLeftArrowSvgPath(const QString &path)
{
    if (path == m_leftPath)
        return;
    m_leftPath = path;
    drawArrow(m_arrowLeft, m_leftPath);
}

void ChooseWidget::setRightArrowSvgPath(const QString &path)
{
    if (path == m_rightPath)
        return;
    m_rightPath = path;
    drawArrow(m_arrowRight, m_rightPath);
}

// A column of function keys.
#include "menumanager/customwidgets/FuncButtonsWidget.h"

#include <QEvent>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "menumanager/MenuWindow.h"
#include "menumanager/StyleManager.h"
#include "menumanager/customwidgets/FuncButton.h"

// Holds one column of function keys and reaches them by key code through a map. setMenuWindow
// comes first, then createButtons once, because each key receives the window when it is built. The
// keys are children of the column, so the map only borrows them. Changes of the idle look are
// remembered as a property and applied to the keys at once when visible, otherwise at the next
// show.
FuncButtonsWidget::FuncButtonsWidget(QWidget *parent) : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName("FuncButtonsWidget");
    resize(255, 340);
    setWindowTitle("Form");
}

void FuncButtonsWidget::createButtons(bool inactive, int side, int count)
{
    if (inactive)
        return;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    QString name;
    int first = 0;
    if (side == 0) {
        name = "FuncBtnLeft";
        first = 4;
    } else if (side == 1) {
        name = "FuncBtnRight";
        first = 9;
    } else {
        return;
    }
    layout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int i = 0; i < count; ++i) {
        // Codes run on from first: side 0 with count 5 gives 4 to 8, side 1 gives 9 to 13.
        auto *button = new FuncButton(name, first + i, m_window, this);
        m_buttons[first + i] = button;
        layout->addWidget(button);
    }
}

void FuncButtonsWidget::pressButton(int key)
{
    if (FuncButton *b = button(key))
        b->execute();
}

void FuncButtonsWidget::updateLanguage()
{
    for (auto &entry : m_buttons)
        entry.second->updateLanguage();
}

void FuncButtonsWidget::setButtonsWidth(int width)
{
    for (auto &entry : m_buttons) {
        entry.second->setButtonWidth(width);
        // setButtonWidth only changes the size; the repaint is asked for here.
        entry.second->update();
    }
}

FuncButton *FuncButtonsWidget::button(int key) const
{
    auto it = m_buttons.find(key);
    return it == m_buttons.end() ? nullptr : it->second;
}

void FuncButtonsWidget::setIdleLook(bool idle)
{
    // A polish of the column re-reads every rule for it, at each change of screen.
    setProperty("idle", idle);
    if (isVisible())
        restyleKeys();
}

void FuncButtonsWidget::restyleKeys()
{
    const QVariant idle = property("idle");
    // An invalid m_keysIdle means unknown and forces a restyle. If the look goes from true to
    // false and back to true while hidden, the next show finds the values equal and skips the
    // work.
    if (m_keysIdle.isValid() && m_keysIdle == idle)
        return;
    for (QPushButton *key : findChildren<QPushButton *>())
        StyleManager::repolish(key);
    m_keysIdle = idle;
}

void FuncButtonsWidget::showEvent(QShowEvent *event)
{
    // Done before the keys are painted, so a change made while hidden is not seen late.
    restyleKeys();
    QWidget::showEvent(event);
}

void FuncButtonsWidget::changeEvent(QEvent *event)
{
    // A new style sheet restyles every widget under the values of that moment: what the keys
    // were styled under is no longer known.
    if (event->type() == QEvent::StyleChange)
        m_keysIdle = QVariant();
    QWidget::changeEvent(event);
}

// One column of function keys beside the display: the left one holds F5-F9 (key codes
// 4-8), the right one F10-F14 (9-13). Main thread only.
#pragma once

#include <QVariant>
#include <QWidget>

#include <map>

class FuncButton;
class MenuWindow;

class FuncButtonsWidget : public QWidget {
    Q_OBJECT
public:
    explicit FuncButtonsWidget(QWidget *parent = nullptr);

    // The window becomes the owner of the keys created afterwards.
    void setMenuWindow(MenuWindow *window) { m_window = window; }
    // Builds count keys: side 0 "FuncBtnLeft" from code 4, side 1 "FuncBtnRight" from code
    // 9; any other side makes none. Nothing at all when inactive.
    void createButtons(bool inactive, int side, int count);
    // Runs the key of that code; nothing when this column has no such key.
    void pressButton(int key);
    void updateLanguage();
    void setButtonsWidth(int width);
    // The key of that code, null when this column has none.
    FuncButton *button(int key) const;
    // The themes' idle look ("idle" property). Only the keys' rule names this column's
    // property, so the column itself is not polished again: the keys are restyled now when
    // shown, else when next shown, and only if they were last styled under the other value.
    void setIdleLook(bool idle);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyleKeys();

    // The "idle" value the keys were last styled under; none when unknown.
    QVariant m_keysIdle;
    std::map<int, FuncButton *> m_buttons;
    MenuWindow *m_window = nullptr;
};

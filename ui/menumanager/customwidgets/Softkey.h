// A soft key under the display (F1 to F4). Most are labelled buttons whose press the bar
// reports through action; a key of a function-type button is a programmable key with its
// own node and commands, like a function key. The keyboard-layout key shows the name of
// the layout in use instead of a label. Main thread only.
#pragma once

#include <string>

#include "menumanager/customwidgets/BaseFuncButton.h"

namespace MenuConfig {
class ButtonConfig;
}

class PaintMemo;

class Softkey : public BaseFuncButton {
    Q_OBJECT
public:
    // A plain key: no node, no commands.
    explicit Softkey(QWidget *parent = nullptr);
    // A programmable key bound to the node of its key code; the creator calls loadConfig.
    Softkey(int key, QWidget *owner, QWidget *parent);

    void loadConfig();
    // Keeps the pointer (null included; never owned); a text behind it becomes the label.
    void setText(const std::string *text) override;
    void setText(const QString &text) override;
    // The label from a copy; the kept pointer stays.
    void setText(const std::string &text);

    const MenuConfig::ButtonConfig *buttonConfig() const { return m_buttonConfig; }
    void setButtonConfig(const MenuConfig::ButtonConfig *config) { m_buttonConfig = config; }
    // The button's name, "empty" without one.
    QString name() const;

public slots:
    // The label from the kept pointer again, then the commands' texts.
    virtual void updateLanguage();
    // Nothing here; the keyboard-layout key shows the text.
    virtual void changeKeyboardLayout(QString text);

signals:
    void action(Softkey *softkey);
    void goNextState();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PaintMemo *m_memo;
    const std::string *m_textPtr = nullptr;
    const MenuConfig::ButtonConfig *m_buttonConfig = nullptr;
};

class KeyboardLayoutSoftkey : public Softkey {
    Q_OBJECT
public:
    explicit KeyboardLayoutSoftkey(QWidget *parent = nullptr);

public slots:
    // Its text names the layout, not a localised label.
    void updateLanguage() override {}
    // Shows text; the stored label is not changed.
    void changeKeyboardLayout(QString text) override;
};

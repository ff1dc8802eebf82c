// A drawn key of the columns beside the display (F5 to F14): a 32 x 32 icon in the theme's
// green or red and the label, elided with "…" when it does not fit. A key without command
// or label draws as a narrow button without text. Main thread only.
#pragma once

#include <QRect>

#include "menumanager/customwidgets/BaseFuncButton.h"

class PaintMemo;

class FuncButton : public BaseFuncButton {
    Q_OBJECT
public:
    static constexpr int kNarrowWidth = 81;

    // objectName: "FuncBtnLeft" or "FuncBtnRight" (the layout follows it); key: 4-13.
    // Reads its configuration at once.
    FuncButton(const QString &objectName, int key, QWidget *owner, QWidget *parent);

    using BaseFuncButton::setText;
    // A different text is kept and repainted; an equal one changes nothing.
    void setText(const QString &text) override;
    void updateImage(int colour) override;
    void setImage(const QPixmap &icon) override;
    // The base's handling; then the width of the commands taken again.
    void configNotify(const ObserverKeyList &keys) override;
    // The width the key takes while it has a command and a label.
    void setButtonWidth(int width);
    int buttonWidth() const { return m_buttonWidth; }
    // What paintEvent shows: the label or its elided form, and its alignment.
    QString shownText();
    int textFlags() const { return m_textFlags; }
    int textWidth() const { return m_textWidth; }
    // The file of an icon number, empty for a number without one.
    static QString imageFile(int imageNumber);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyWidth();
    void computeLayout();
    // A key with a command and a label shows its icon beside the label.
    bool drawsIcon() const { return hasCommand() && !m_label.isEmpty() && !m_icon.isNull(); }
    void drawKey(QPaintEvent *event);
    QString elidedText() const;

    QRect m_iconRect;
    QRect m_textRect;
    int m_textFlags = 0;
    QString m_shownText;
    int m_textWidth = 0;
    int m_buttonWidth = 240;
    PaintMemo *m_memo;
};

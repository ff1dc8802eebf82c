// The rows of the field lists: FieldButton, a button showing a scrolling text with optional
// extras (a value string, a right-hand label, a sub-menu arrow, a signal-level icon, a check
// or loading mark); CheckIcon, that mark; CWInfoButton, a row built from a plain text (the
// held-call rows derive it). Extras are only ever added, never removed. Main thread only.
#pragma once

#include <QPushButton>

#include <string>

class QHBoxLayout;
class QLabel;
class ScrollLabel;

// The check (state 2, "CheckIcon") or loading (state 1, "LoadingIcon") mark of a row; state
// 0 hides it. The theme gives each name its picture.
class CheckIcon : public QPushButton {
    Q_OBJECT
public:
    explicit CheckIcon(QWidget *parent = nullptr);
    // An unchanged state does nothing, so the icon is re-polished once per change.
    void setState(int state);
    int state() const { return m_state; }

private:
    uint8_t m_state = 0;
};

class FieldButton : public QPushButton {
    Q_OBJECT
public:
    explicit FieldButton(QWidget *parent = nullptr);
    // text points into Localization (never owned, may be null) and follows updateLanguage.
    FieldButton(const std::string *text, const std::string &value, QWidget *parent = nullptr);
    FieldButton(const std::string &text, QWidget *parent = nullptr);
    FieldButton(const QString &text, QWidget *parent = nullptr);
    ~FieldButton() override;

    // Every form shows the text as given: the row draws plain text, where a doubled "&"
    // would show twice. The pointer form ignores null; none of them keeps the pointer.
    void setText(const std::string *text);
    void setText(const std::string &text);
    void setText(const QString &text);
    void setScrollText(const QString &text);
    QString text() const;

    QString value() const { return m_value; }
    void setValue(const std::string &value);

    // Only the first call adds the label (aligned right, after 10 px).
    void addRightLabel(const QString &objectName);
    void setRightText(const QString &text);
    QLabel *rightLabel() const { return m_rightLabel; }

    void addArrowIcon();
    bool hasArrow() const { return m_hasArrow; }

    // "SignalLevelIcon" at the row's start; setIcon renders an SVG into it, "#B1B1B1" of the
    // file drawn in colour.
    void addSignalIcon();
    void setIcon(const QString &svgPath, const QString &colour);
    QLabel *signalIcon() const { return m_signalIcon; }

    void addCheckIcon();
    void setCheckIconState(int state);
    CheckIcon *checkIcon() const { return m_checkIcon; }

    // The text starts indent px into the row instead of standing in its middle (rows among
    // check boxes, whose texts start there).
    void alignTextStart(int indent);

    // The look of the search result rows: 18 pt texts, tight margins.
    void setCompactStyle();

    void startScroll();
    void stopScroll();
    ScrollLabel *textLabel() const { return m_textLabel; }

public slots:
    void updateLanguage();

protected:
    // The row's labels carry the property "selected" while it has the focus, for the theme.
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void buildRow(const QString &text);
    void markSelected(bool selected);

    const std::string *m_textRef = nullptr;
    QString m_value;
    QString m_textObjectName = QStringLiteral("fieldButtonTextMenu");
    ScrollLabel *m_textLabel = nullptr;
    QLabel *m_rightLabel = nullptr;
    bool m_hasArrow = false;
    QHBoxLayout *m_layout = nullptr;
    QLabel *m_signalIcon = nullptr;
    CheckIcon *m_checkIcon = nullptr;
};

class CWInfoButton : public FieldButton {
    Q_OBJECT
public:
    CWInfoButton(const std::string &text, QWidget *parent = nullptr) : FieldButton(text, parent) {}
};

// The call line of the call screens (icon, name, number in parentheses) and their call
// counter ("current/total", hidden below two calls). Main thread only.
#pragma once

#include <QLabel>

#include "menumanager/customwidgets/CustomQWidget.h"

class QVBoxLayout;
class ScrollLabel;

class CWCallCounter : public QLabel {
    Q_OBJECT
public:
    explicit CWCallCounter(QWidget *parent = nullptr);
    void setCount(int current, int total);
};

class CallWidget : public CustomQWidget {
    Q_OBJECT
public:
    // Built hidden.
    explicit CallWidget(QWidget *parent = nullptr);

    // An empty name shows the number as the name and hides the number line.
    void setName(const QString &name);
    // "(number)"; an empty number hides the line.
    void setNumber(const QString &number);
    QString name() const;
    // The number line's text without its parentheses.
    QString number() const;
    // Appended under the number, centred (status lines, animations).
    void addWidget(QWidget *widget);

    // Hidden while no picture is in it: whoever puts one there shows it.
    QLabel *icon() const { return m_icon; }
    ScrollLabel *nameLabel() const { return m_name; }
    ScrollLabel *numberLabel() const { return m_number; }

protected:
    // The texts scroll while the line is shown; neither event reports visibility.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QVBoxLayout *m_column = nullptr;
    QLabel *m_icon = nullptr;
    ScrollLabel *m_name = nullptr;
    ScrollLabel *m_number = nullptr;
};

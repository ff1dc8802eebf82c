// Messages handed to a screen when it is shown or entered; the receiving screen owns and
// deletes them.
#pragma once

#include <QString>

class ScreenMsg {
public:
    virtual ~ScreenMsg() = default;
};

// The error screen's message: a text and how long it stays, in milliseconds.
class ErrorMessage : public ScreenMsg {
public:
    ErrorMessage(const QString &text, int timeMs) : m_text(text), m_time(timeMs) {}
    const QString &getText() const { return m_text; }
    int getTime() const { return m_time; }

private:
    QString m_text;
    int m_time;
};

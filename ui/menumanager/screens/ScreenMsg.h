// The message that travels with a screen change. Whoever creates one hands it over with the
// call that takes it; the screen whose enter or show receives it owns it from then on and
// deletes it, keeps it to hand on (close cascade) or hands it on at once.
#pragma once

#include <QString>

#include <string>

class ScreenMsg {
public:
    enum Type {
        // The receiver leaves too and hands the same message on; the end of the chain deletes it.
        closeCascade = 0,
        // Text: the name of the screen just left.
        returnedFromChild = 1,
        plain = 2,
    };

    ScreenMsg() = default;
    explicit ScreenMsg(int type) : m_type(type) {}
    ScreenMsg(int type, const QString &text, int value) : m_text(text), m_value(value), m_type(type) {}
    ScreenMsg(const QString &text, int value) : m_text(text), m_value(value) {}
    // text: UTF-8, may be null (empty text).
    ScreenMsg(const std::string *text, int value)
        : m_text(text ? QString::fromStdString(*text) : QString()), m_value(value)
    {
    }
    virtual ~ScreenMsg() = default;
    ScreenMsg(const ScreenMsg &) = delete;
    ScreenMsg &operator=(const ScreenMsg &) = delete;

    const QString &getText() const { return m_text; }
    int getValue() const { return m_value; }
    int getType() const { return m_type; }
    void setType(int type) { m_type = type; }

private:
    QString m_text;
    int m_value = -1;
    int m_type = plain;
};

// The error box's message: the text and how long it stays, in milliseconds (0 or less: until
// a key closes it).
class ErrorMessage : public ScreenMsg {
public:
    ErrorMessage(const QString &text, int timeMs) : ScreenMsg(text, timeMs) {}
    ErrorMessage(const std::string *text, int timeMs) : ScreenMsg(text, timeMs) {}
    int getTime() const { return getValue(); }
};

// The question a question screen shows instead of its configured one.
class QuestionRequestMsg : public ScreenMsg {
public:
    explicit QuestionRequestMsg(const QString &question) : ScreenMsg(question, -1) {}
    explicit QuestionRequestMsg(const std::string *question) : ScreenMsg(question, -1) {}
};

// The answer of a question or edit screen: 1 confirmed, -1 refused; id of what the
// answering screen saved, -1 when none.
class QuestionResponseMsg : public ScreenMsg {
public:
    QuestionResponseMsg(int answer, int id) : m_answer(answer), m_id(id) {}
    int getAnswer() const { return m_answer; }
    int getId() const { return m_id; }

private:
    int m_answer;
    int m_id;
};

// The time and date editors: one cursor over three fields, padding and validation.
#include "menumanager/customwidgets/TimeEditWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>

#include "configmanager/RConfiguration.h"
#include "history/Clock.h"
#include "log/Log.h"
#include "menumanager/MessageSender.h"

namespace {
const char kLogSource[] = "customwidgets/TimeEditWidget";
const char kTimeNode[] = "config.System.Time.Common";
const char kTimeFormat[] = "TimeFormat";
}  // namespace

const char TimeEditWidget::kPattern24[] = "^(?:[0-1][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]$";
const char TimeEditWidget::kPattern12[] = "^(?:0[0-9]|1[0-1]):[0-5][0-9]:[0-5][0-9]$";
// Three alternatives share the work: days 29 to 31 outside February, 29 February in leap years,
// and days 1 to 28 of any month. So 31.04.2024 and 29.02.2023 fail while 29.02.2024 passes. The
// back references require the second dot to repeat the first, and the year may have two digits or
// four.
const char DateEditWidget::kPattern[] =
    "^(?:(?:31(\\.)(?:0?[13578]|1[02]))\\1|(?:(?:29|30)(\\.)(?:0?[1,3-9]|1[0-2])\\2))(?:(?:1[6-9]|[2-9]\\d)?\\d{2})$"
    "|^(?:29(\\.)0?2\\3(?:(?:(?:1[6-9]|[2-9]\\d)?(?:0[48]|[2468][048]|[13579][26])|(?:(?:16|[2468][048]|[3579][26])00))))$"
    "|^(?:0?[1-9]|1\\d|2[0-8])(\\.)(?:(?:0?[1-9])|(?:1[0-2]))\\4(?:(?:1[6-9]|[2-9]\\d)?\\d{2})$";

TimeEditWidget::TimeEditWidget(QWidget *parent) : BaseInputWidget(parent), m_layout(new QHBoxLayout(this))
{
    if (objectName().isEmpty())
        setObjectName("TimeEditWidget");
    resize(580, 67);
    setWindowTitle("Form");
    m_layout->setObjectName("horizontalLayout");
    QFont fieldFont = font();
    fieldFont.setPointSize(25);
    QFont delimiterFont = fieldFont;
    delimiterFont.setBold(true);
    const char *const fieldNames[] = {"left", "middle", "right"};
    const char *const delimiterNames[] = {"leftDelim", "rightDelim"};
    m_layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    for (int i = 0; i < 3; ++i) {
        QLineEdit *field = new QLineEdit(this);
        field->setObjectName(fieldNames[i]);
        field->setFont(fieldFont);
        field->setMaximumWidth(75);
        field->setAlignment(Qt::AlignCenter);
        m_fields[i] = field;
        m_layout->addWidget(field);
        if (i < 2) {
            QLabel *label = new QLabel(this);
            label->setObjectName(delimiterNames[i]);
            label->setFont(delimiterFont);
            label->setAlignment(Qt::AlignCenter);
            m_delimiters[i] = label;
            m_layout->addWidget(label);
        }
    }
    m_layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // The policy keeps clicks and the tab key from focusing this field; enterField() can still
    // focus it, because an explicit setFocus() does not depend on the policy.
    m_fields[0]->setFocusPolicy(Qt::NoFocus);
    m_fields[2]->setAutoFillBackground(true);
    setAlignment(Qt::AlignCenter);
    // Virtual calls in a constructor stop at this class, so even a date editor gets the time
    // format here and must run its own initFormat() afterwards.
    initFormat();
    hide();
    // The date editor inherits this subscription too; configNotify() drops the change for it by
    // checking the input type. The list is a member because the destructor detaches with the same
    // keys.
    m_keys.push_back(std::string(kTimeNode) + "," + kTimeFormat);
    MessageSender::instance().cmAttach(*this, m_keys);
}

TimeEditWidget::~TimeEditWidget()
{
    MessageSender::instance().cmDetach(*this, m_keys);
}

// The lengths and the separator drive all the cursor arithmetic and the splitting in setText(), so
// a format has to change them together with the pattern. Text already in the fields is not
// reformatted.
void TimeEditWidget::setFormat(int type, const QString &pattern, std::array<int, 3> lengths, const QString &separator)
{
    setInputType(type);
    setRegExp(pattern);
    m_lengths = lengths;
    for (int i = 0; i < 3; ++i)
        m_fields[i]->setMaxLength(lengths[i]);
    m_separator = separator;
    for (QLabel *label : m_delimiters)
        label->setText(separator);
}

void TimeEditWidget::initFormat()
{
    setFormat(Time, kPattern24, {{2, 2, 2}}, ":");
}

DateEditWidget::DateEditWidget(QWidget *parent) : TimeEditWidget(parent)
{
    initFormat();
}

void DateEditWidget::initFormat()
{
    setFormat(Date, kPattern, {{2, 2, 4}}, ".");
    QLineEdit *year = field(2);
    year->setMinimumWidth(year->width() + 50);
    // The base constructor capped every field at 75, so the raised minimum needs a maximum at
    // least as large.
    year->setMaximumWidth(std::max(year->maximumWidth(), year->minimumWidth()));
}

QString TimeEditWidget::currentValue() const
{
    return Clock::currentDateTime().toString("hh:mm:ss");
}

// The dots must match the separator given to setFormat(), since setText() splits this string
// there.
QString DateEditWidget::currentValue() const
{
    return Clock::currentDateTime().toString("dd.MM.yyyy");
}

// Adds one for each separator passed, so the end of a field and the start of the next are
// different positions. The fields start at 0, 3 and 6 for the time and the date alike.
int TimeEditWidget::fieldStart(int index) const
{
    int start = 0;
    for (int i = 0; i < index; ++i)
        start += m_lengths[i] + 1;
    return start;
}

// The 2 stands for the two separators: the last position is 8 for a time and 10 for a date.
int TimeEditWidget::lastPosition() const
{
    return m_lengths[0] + m_lengths[1] + m_lengths[2] + 2;
}

// A position right after a field's last character still belongs to that field. With lengths 2, 2,
// 4, position 2 gives field 0, 3 to 5 give field 1, and 6 onwards gives field 2.
int TimeEditWidget::fieldAt(int position) const
{
    if (position <= m_lengths[0])
        return 0;
    if (position <= m_lengths[0] + 1 + m_lengths[1])
        return 1;
    return 2;
}

void TimeEditWidget::enterField(int index, int offset)
{
    // The cursor methods go by m_current and not by Qt's focus, so it has to change whenever the
    // editor moves to another field.
    m_current = index;
    for (int i = 0; i < 3; ++i)
        if (i != index)
            m_fields[i]->clearFocus();
    m_fields[index]->setFocus(Qt::OtherFocusReason);
    m_fields[index]->setCursorPosition(offset);
}

void TimeEditWidget::setText(const QString &text)
{
    // Empty parts are kept so that the later ones stay in their own fields. Missing parts leave
    // their fields untouched and surplus ones are ignored: "9:5" sets "09" and "05" and keeps the
    // seconds.
    const QStringList parts = text.split(m_separator, Qt::KeepEmptyParts);
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        const bool pad = i < 2 || inputType() != Date;
        m_fields[i]->setText(pad ? parts[i].rightJustified(m_lengths[i], '0') : parts[i]);
    }
    validate();
}

QString TimeEditWidget::text() const
{
    return m_fields[0]->text() + m_separator + m_fields[1]->text() + m_separator + m_fields[2]->text();
}

// An empty editor still returns its separators from text(), "::" for a time, so the fields are
// tested one by one.
bool TimeEditWidget::isEmpty() const
{
    return m_fields[0]->text().isEmpty() && m_fields[1]->text().isEmpty() && m_fields[2]->text().isEmpty();
}

bool TimeEditWidget::hasFocus() const
{
    return m_fields[0]->hasFocus() || m_fields[1]->hasFocus() || m_fields[2]->hasFocus();
}

int TimeEditWidget::cursorPosition() const
{
    if (m_current < 0)
        return 0;
    return fieldStart(m_current) + m_fields[m_current]->cursorPosition();
}

void TimeEditWidget::setCursorPosition(int position)
{
    // Out-of-range positions are ignored, not clamped; inputKey() counts on this at the end of the
    // last field.
    if (position < 0 || position > lastPosition())
        return;
    const int index = fieldAt(position);
    enterField(index, position - fieldStart(index));
}

void TimeEditWidget::setFocus()
{
    setCursorPosition(lastPosition());
}

void TimeEditWidget::inputKey(char key)
{
    if (m_current < 0)
        return;
    // A cursor behind a full field steps over the separator first: position 2 becomes 3, the start
    // of the middle field. In the last field of a time, 8 + 1 is out of range, so the cursor stays
    // and the field's maximum length drops the key.
    if (m_fields[m_current]->cursorPosition() >= m_lengths[m_current])
        setCursorPosition(cursorPosition() + 1);
    m_fields[m_current]->insert(QString(QChar::fromLatin1(key)));
    validate();
}

void TimeEditWidget::insertSymbol(QChar symbol)
{
    // A NUL would end the text for the validator and the clock.
    if (symbol.unicode() >= 256 || symbol.isNull())
        return;
    inputKey(symbol.toLatin1());
}

void TimeEditWidget::backspace()
{
    if (m_current < 0)
        return;
    if (m_fields[m_current]->cursorPosition() == 0) {
        if (m_current == 0)
            return;
        // At the start of a field the deletion carries on in the previous one: position 3 becomes
        // 2, the end of the first field, whose last character then goes. QLineEdit limits the
        // offset if that field is shorter.
        setCursorPosition(cursorPosition() - 1);
    }
    m_fields[m_current]->backspace();
    validate();
}

void TimeEditWidget::moveCursorLeft()
{
    const int position = cursorPosition();
    if (position == 0 || m_current < 0)
        return;
    QLineEdit *field = m_fields[m_current];
    if (field->cursorPosition() > 0)
        field->setCursorPosition(field->cursorPosition() - 1);
    else
        enterField(m_current - 1, m_fields[m_current - 1]->text().size());
}

void TimeEditWidget::moveCursorRight()
{
    if (m_current < 0 || cursorPosition() > lastPosition() - 1)
        return;
    QLineEdit *field = m_fields[m_current];
    if (field->cursorPosition() < field->text().size())
        field->setCursorPosition(field->cursorPosition() + 1);
    else if (m_current < 2)
        enterField(m_current + 1, 0);
    // At the end of the last field's text the cursor stays.
}

void TimeEditWidget::validate()
{
    // setText(), inputKey() and backspace() all finish here, which keeps the flag in step with the
    // text.
    m_valid = judge(text());
}

void TimeEditWidget::setLineStyleSheet(const QString &sheet)
{
    for (QLineEdit *field : m_fields)
        field->setStyleSheet(sheet);
}

void TimeEditWidget::setAlignment(Qt::Alignment alignment)
{
    for (QLineEdit *field : m_fields)
        field->setAlignment(alignment);
}

void TimeEditWidget::configNotify(const ObserverKeyList &keys)
{
    for (const auto &key : keys) {
        const std::string &node = std::get<0>(key);
        const std::string &param = std::get<1>(key);
        ULOG_DEBUG("Node: %s; Param: %s", node.c_str(), param.c_str());
        // The date keeps its pattern whatever the hour mode.
        if (inputType() != Time || node != kTimeNode || param != kTimeFormat)
            continue;
        std::string value;
        try {
            value = RConfiguration::instance().getString(node, param);
        } catch (const RConfiguration::Exeception &e) {
            ULOG_ERROR("%s", e.message().c_str());
            // An unreadable setting leaves the pattern as it was and skips the remaining keys. A
            // value other than "24" or "12" also changes nothing.
            return;
        }
        if (value == "24")
            setRegExp(QString(kPattern24));
        else if (value == "12")
            setRegExp(QString(kPattern12));
    }
}

void TimeEditWidget::showEvent(QShowEvent *event)
{
    // Each show discards what was typed before. currentValue() is virtual, so the date editor
    // fills in its own format here.
    setText(currentValue());
    setFocus();
    BaseInputWidget::showEvent(event);
}

// The input line's base and its one-line implementation.
#include "menumanager/customwidgets/InputWidget.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QRegExpValidator>
#include <QVBoxLayout>

#include "log/Log.h"
#include "menumanager/menuconfig/Localization.h"

namespace {
// Keeps a line of text in a QLineEdit that is driven by calls instead of keyboard events. The base
// class supplies neutral answers and the shared checking, and InputWidget forwards the calls to
// its line edit. A key passes from inputKey to insertSymbol, which rewrites the text, moves the
// cursor and calls validate; judge then marks the line without altering the text. These steps are
// virtual, so a subclass can change one and still be reached by the others. A separate event
// filter, owned by the line edit, looks after the placeholder's colour.
const char kLogSource[] = "customwidgets/InputWidget";

// The theme's sheet gives a line's placeholder the colour of its text, so an empty line
// would read as filled in. The placeholder takes the text's colour two thirds of the way
// to the background's, again after each change of the sheet: still legible, plainly a hint.
class PlaceholderTint : public QObject {
public:
    // The line is also the parent, so the filter is deleted with it and needs no other owner.
    explicit PlaceholderTint(QLineEdit *line) : QObject(line), m_line(line) { line->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_line && (event->type() == QEvent::PaletteChange || event->type() == QEvent::Polish))
            tint();
        // False lets the line handle the event itself as well.
        return false;
    }

    void tint()
    {
        QPalette palette = m_line->palette();
        const QColor text = palette.color(QPalette::Text);
        const QColor base = palette.color(QPalette::Base);
        // Weighs each channel 65 to 35 in integers: black text on white gives (0 * 65 + 255 * 35)
        // / 100 = 89, a dark grey.
        auto mix = [](int t, int b) { return (t * 65 + b * 35) / 100; };
        const QColor hint(mix(text.red(), base.red()), mix(text.green(), base.green()), mix(text.blue(), base.blue()));
        // Setting the palette raises another PaletteChange, which comes back here through the
        // filter. Text and base are unchanged by then, so the same hint results and this return
        // ends the recursion.
        if (palette.color(QPalette::PlaceholderText) == hint)
            return;
        palette.setColor(QPalette::PlaceholderText, hint);
        m_line->setPalette(palette);
    }

private:
    QLineEdit *m_line;
};
}  // namespace

const char BaseInputWidget::kInvalidStyle[] = "border: 3px solid rgb(239, 41, 41)";

BaseInputWidget::BaseInputWidget(QWidget *parent) : CustomQWidget(parent) {}

void BaseInputWidget::setText(const QString &) {}

// Goes through the virtual insertSymbol, so a subclass that overrides just that method still
// receives keys.
void BaseInputWidget::inputKey(char key)
{
    insertSymbol(QChar::fromLatin1(key));
}

void BaseInputWidget::insertSymbol(QChar) {}
void BaseInputWidget::validate() {}
void BaseInputWidget::backspace() {}
void BaseInputWidget::setFocus() {}

bool BaseInputWidget::hasFocus() const
{
    return false;
}

QString BaseInputWidget::text() const
{
    return QString();
}

bool BaseInputWidget::isEmpty() const
{
    return true;
}

void BaseInputWidget::moveCursorLeft()
{
    moveCursor(-1, 1);
}

void BaseInputWidget::moveCursorRight()
{
    moveCursor(1, 1);
}

void BaseInputWidget::setPlaceholderText(const QString &) {}

void BaseInputWidget::setPlaceholderKey(const std::string &key)
{
    m_placeholderKey = key;
    // Virtual: on a text line this also reloads the language and labels and resets the layout,
    // ending a pending key.
    updateLanguage();
}

void BaseInputWidget::setInputMask(const QString &) {}

int BaseInputWidget::cursorPosition() const
{
    return 0;
}

void BaseInputWidget::setCursorPosition(int) {}

void BaseInputWidget::setRegExp(const std::string &pattern)
{
    setRegExp(QString::fromStdString(pattern));
}

void BaseInputWidget::setRegExp(const QString &pattern)
{
    const QRegExp expression(pattern, Qt::CaseSensitive, QRegExp::RegExp);
    if (pattern.isEmpty())
        return;
    // The old validator is a child of this widget and would otherwise stay until the widget is
    // destroyed. The new one is not given to the line edit, which would make it refuse keys.
    delete m_validator;
    m_validator = new QRegExpValidator(expression, this);
}

void BaseInputWidget::switchKeyboardLayout()
{
    ULOG_DEBUG("Ignore");
}

void BaseInputWidget::moveCursor(int, int) {}

void BaseInputWidget::setInputType(int type)
{
    m_inputType = type;
}

void BaseInputWidget::setLineStyleSheet(const QString &) {}
void BaseInputWidget::setAlignment(Qt::Alignment) {}

void BaseInputWidget::showEvent(QShowEvent *)
{
    // Virtual, so a text line that gains the focus here also publishes its layout label.
    setFocus();
    validate();
}

bool BaseInputWidget::judge(const QString &text)
{
    if (!m_validator)
        return true;
    // The validator takes its arguments by non-const reference and could change them, so it gets a
    // copy.
    QString copy = text;
    int position = 0;
    // Intermediate passes too: a text that could still grow into a match, such as "12" for four
    // digits, gets no red border while it is being typed.
    if (m_validator->validate(copy, position) != QValidator::Invalid) {
        setLineStyleSheet(QString());
        return true;
    }
    setLineStyleSheet(kInvalidStyle);
    if (holdsSecret())
        ULOG_WARNING("Invalid!!! Text of %d characters", text.size());
    else
        ULOG_WARNING("Invalid!!! Text: %s", qPrintable(text));
    return false;
}

InputWidget::InputWidget(QWidget *parent, const QString &placeholder)
    : BaseInputWidget(parent), m_layout(new QVBoxLayout(this)), m_lineEdit(new QLineEdit(this))
{
    if (objectName().isEmpty())
        setObjectName("InputWidget");
    resize(580, 67);
    setWindowTitle("Form");
    m_layout->setObjectName("verticalLayout");
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_lineEdit->setObjectName("lineEdit");
    QFont font = m_lineEdit->font();
    font.setPointSize(40);
    font.setBold(true);
    m_lineEdit->setFont(font);
    // A capital with a mark above (Й, Ё) reaches the font's full ascent, which the line's
    // own height meets exactly: keep a gap above it, and the same below the descenders.
    const int gap = QFontMetrics(font).descent() / 2;
    m_lineEdit->setTextMargins(0, gap, 0, gap);
    // Stops clicks and Tab from moving the focus here; an explicit setFocus call still works and
    // makes the cursor show.
    m_lineEdit->setFocusPolicy(Qt::NoFocus);
    m_lineEdit->setAutoFillBackground(false);
    m_lineEdit->setStyleSheet(QString());
    m_lineEdit->setFrame(false);
    m_lineEdit->setCursorPosition(0);
    m_lineEdit->setAlignment(Qt::AlignCenter);
    m_layout->addWidget(m_lineEdit);
    m_lineEdit->setPlaceholderText(placeholder);
    (new PlaceholderTint(m_lineEdit))->tint();
    // An explicit hide keeps the line hidden when its parent is shown, until the line itself is
    // shown.
    hide();
}

void InputWidget::setText(const QString &text)
{
    m_lineEdit->setText(text);
}

void InputWidget::inputKey(char key)
{
    insertSymbol(QChar::fromLatin1(key));
}

void InputWidget::insertSymbol(QChar symbol)
{
    // Read before setText, which moves the cursor to the end. With "ac" and the cursor at 1,
    // inserting b gives "abc", the cursor goes back to 1 and then on to 2, after the new
    // character.
    const int position = m_lineEdit->cursorPosition();
    QString text = m_lineEdit->text();
    text.insert(position, symbol);
    m_lineEdit->setText(text);
    m_lineEdit->setCursorPosition(position);
    // Runs a subclass's override, so a text line must have stopped its multi-tap timer before
    // inserting.
    moveCursorRight();
    validate();
}

void InputWidget::validate()
{
    judge(m_lineEdit->text());
}

void InputWidget::backspace()
{
    m_lineEdit->backspace();
    // Erasing can make a text match or stop matching, so the border is judged again.
    validate();
}

void InputWidget::setFocus()
{
    m_lineEdit->setFocus(Qt::OtherFocusReason);
}

bool InputWidget::hasFocus() const
{
    return m_lineEdit->hasFocus();
}

QString InputWidget::text() const
{
    return m_lineEdit->text();
}

bool InputWidget::isEmpty() const
{
    return m_lineEdit->text().isEmpty();
}

void InputWidget::setPlaceholderText(const QString &text)
{
    m_lineEdit->setPlaceholderText(text);
}

void InputWidget::setInputMask(const QString &mask)
{
    m_lineEdit->setInputMask(mask);
}

int InputWidget::cursorPosition() const
{
    return m_lineEdit->cursorPosition();
}

void InputWidget::setCursorPosition(int position)
{
    m_lineEdit->setCursorPosition(position);
}

void InputWidget::switchKeyboardLayout()
{
    ULOG_DEBUG("Ignore");
}

void InputWidget::moveCursor(int direction, int step)
{
    // Direction is -1 or 1 in the calls here; the floor of 0 keeps a step left at the start of the
    // text in place.
    m_lineEdit->setCursorPosition(std::max(0, m_lineEdit->cursorPosition() + direction * step));
}

void InputWidget::setLineStyleSheet(const QString &sheet)
{
    m_lineEdit->setStyleSheet(sheet);
}

void InputWidget::setAlignment(Qt::Alignment alignment)
{
    m_lineEdit->setAlignment(alignment);
}

void InputWidget::updateLanguage()
{
    // Without a key the constructor's placeholder stays, and a key with no translation leaves the
    // current one.
    if (m_placeholderKey.empty())
        return;
    if (const std::string *text = Localization::instance().value(m_placeholderKey))
        m_lineEdit->setPlaceholderText(QString::fromStdString(*text));
}

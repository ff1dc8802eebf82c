// Multi-tap entry, letter case and the layout cycle of a text line.
#include "menumanager/customwidgets/InputTextWidget.h"

#include <QHideEvent>
#include <QLineEdit>
#include <QTimer>

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/customwidgets/InputKeyHandler.h"
#include "menumanager/menuconfig/Localization.h"

namespace {
// Types text from keypad presses: inputKey asks the handler in use for a character, puts it in the
// line and starts a timer, and the same key pressed before the timer ends replaces that character
// with the next of its group. The timer, the pending key and the handler's index form one state
// and are cleared together when a press ends. The layout key walks through the case modes and then
// the handlers, with the label index moving alongside. The language is loaded before the labels
// and the reset, which both depend on it.
const char kLogSource[] = "customwidgets/InputTextWidget";

bool isUpperLetter(QChar c)
{
    // Latin capitals are matched by range, others such as Ж by their Unicode category; digits and
    // symbols give false.
    return (c >= 'A' && c <= 'Z') || (c.unicode() > 127 && c.category() == QChar::Letter_Uppercase);
}
}  // namespace

using namespace InputKeyHandler;

InputTextWidget::InputTextWidget(QWidget *parent, const QString &placeholder)
    : InputWidget(parent, placeholder), m_digits(new InputDigitHandler), m_latin(new InputEngKeyHandler),
      m_cyrillic(new InputRuKeyHandler), m_handler(m_cyrillic.get()), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    // Qt's default coarse timer may be off by 5 percent, which is 40 ms of an 800 ms timeout.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &InputTextWidget::finishEnterSymbol);
    m_pendingKey = 0;
    // Virtual calls in a constructor reach this class's versions, not a subclass's overrides.
    loadLanguage();
    loadLayoutLabels();
    resetLayout();
    setInputType(Text);
}

// Defined here because the unique_ptr members need the complete handler types, which the header
// only declares.
InputTextWidget::~InputTextWidget() = default;

int InputTextWidget::multiTapTimeout()
{
    // Asked for at each accepted key, so a changed parameter applies from the next press.
    return RConfiguration::optionalInt("config.UserInterface.Buttons.Common", "DigitTimeout").value_or(kDefaultTimeoutMs);
}

void InputTextWidget::loadLanguage()
{
    try {
        const std::string language = RConfiguration::instance().getString("config.UserInterface.Common", "Language");
        // An unknown value or a failed read leaves the earlier language in force.
        if (language == "RU")
            m_language = Russian;
        else if (language == "EN")
            m_language = English;
        else
            ULOG_WARNING("Unknown language: %s", language.c_str());
    } catch (const RConfiguration::Exeception &e) {
        ULOG_ERROR("%s", e.message().c_str());
    }
}

void InputTextWidget::loadLayoutLabels()
{
    if (const std::string *text = Localization::instance().value("loc.keyboardLayoutLabels")) {
        m_labels.clear();
        size_t start = 0;
        // "a,,b" gives three labels with an empty one in the middle, while "a,b," gives two,
        // because the loop ends once start reaches the size.
        while (start < text->size()) {
            const size_t comma = text->find(',', start);
            if (comma == std::string::npos) {
                m_labels.push_back(text->substr(start));
                break;
            }
            m_labels.push_back(text->substr(start, comma - start));
            start = comma + 1;
        }
        // Russian has three case modes for Cyrillic, one step for digits and three modes for
        // Latin, 3 + 1 + 3 = 7; English has 3 + 1 = 4.
        const size_t steps = m_language == Russian ? 7 : m_language == English ? 4 : 0;
        if (m_labels.size() < steps)
            ULOG_WARNING("Keyboard layout labels: %zu for %zu layouts; they repeat", m_labels.size(), steps);
    }
    m_labelIndex = 0;
}

void InputTextWidget::resetLayout()
{
    m_timer->stop();
    m_pendingKey = 0;
    // Resets the outgoing handler before the swap, so a handler that is not in use waits at index
    // 0.
    m_handler->reset();
    if (m_language == Russian)
        m_handler = m_cyrillic.get();
    else if (m_language == English)
        m_handler = m_latin.get();
    else
        ULOG_WARNING("Unknown language: %d", m_language);
    m_caseMode = Automatic;
    m_labelIndex = 0;
}

int InputTextWidget::layout() const
{
    return m_handler->layout();
}

QString InputTextWidget::currentLabel() const
{
    if (m_labels.empty())
        return QString();
    return QString::fromStdString(m_labels[size_t(m_labelIndex) % m_labels.size()]);
}

bool InputTextWidget::isPending() const
{
    return m_timer->isActive();
}

void InputTextWidget::emitLayoutLabel()
{
    // Without labels there is nothing to name the layout by.
    if (m_labels.empty() || !hasFocus())
        return;
    emit changeKeyboardLayout(currentLabel());
}

void InputTextWidget::finishPending()
{
    if (!m_timer->isActive())
        return;
    m_timer->stop();
    finishEnterSymbol();
}

void InputTextWidget::finishEnterSymbol()
{
    ULOG_DEBUG("finish input timer, symbol selected");
    m_pendingKey = 0;
    m_handler->reset();
}

void InputTextWidget::inputKey(char key)
{
    if (key != m_pendingKey) {
        // Another key settles the previous character. This also stops the timer, so the checks
        // below see a fresh press.
        finishPending();
        m_pendingKey = key;
    }
    const QChar chosen = m_handler->handleKey(&key, isUpperCase(&key));
    if (chosen.isNull())
        return;
    // A one-character group has nothing to step to, so a repeat adds a character: pressing 5 twice
    // in the digit layout gives 55.
    if (m_handler->groupSize() == 1) {
        finishPending();
    } else if (m_timer->isActive()) {
        // The same key again in time: its candidate replaces the previous one.
        m_timer->stop();
        // The base version is named because this class's backspace would clear the pending key and
        // the index, and the third press of "abc" would then add an a instead of replacing b with
        // c.
        InputWidget::backspace();
    }
    InputWidget::insertSymbol(chosen);
    // Started after the insertion, which moves the cursor through the virtual moveCursorRight;
    // with the timer already running, finishPending there would end the press at once.
    m_timer->start(multiTapTimeout());
}

void InputTextWidget::backspace()
{
    // Clears the state directly instead of through finishEnterSymbol, as the pending character is
    // about to be erased, not accepted.
    m_timer->stop();
    m_pendingKey = 0;
    m_handler->reset();
    InputWidget::backspace();
}

void InputTextWidget::setFocus()
{
    InputWidget::setFocus();
    emitLayoutLabel();
}

void InputTextWidget::moveCursorLeft()
{
    // Settle the character first: a repeat erases what stands left of the cursor, which would be a
    // different character after the move.
    finishPending();
    moveCursor(-1, 1);
}

void InputTextWidget::moveCursorRight()
{
    finishPending();
    moveCursor(1, 1);
}

bool InputTextWidget::isUpperCase(const char *key)
{
    const QString shown = text();
    const int position = cursorPosition();
    // Keeps the case while stepping. In automatic mode the first press at position 0 gives A and
    // moves the cursor to 1, where the rules below would turn the next candidate into a lower-case
    // b.
    if (*key == m_pendingKey && m_timer->isActive() && !shown.isEmpty() && position > 0 &&
        isUpperLetter(shown[position - 1]))
        return true;
    if (m_caseMode == Upper)
        return true;
    if (m_caseMode == Lower)
        return false;
    return position == 0 || isSentenceStart();
}

bool InputTextWidget::isSentenceStart()
{
    const QString shown = text();
    const int position = cursorPosition();
    // Looks for a mark and one space before the cursor, with at least one character ahead of them:
    // "Hi. " at position 4 qualifies, ". " at position 2 does not.
    return position >= 3 && position <= shown.size() && shown[position - 1] == ' ' &&
           QString(".!?").contains(shown[position - 2]);
}

void InputTextWidget::switchKeyboardLayout()
{
    m_timer->stop();
    m_pendingKey = 0;
    m_handler->reset();
    if (!m_labels.empty()) {
        ++m_labelIndex;
        if (m_labelIndex >= int(m_labels.size()))
            m_labelIndex = 0;
    }
    // Digits have no case, so they go straight to the next layout. In Russian with seven labels,
    // presses one and two change the Cyrillic case, the third reaches digits, the fourth Latin,
    // and the seventh returns to Cyrillic and label 0.
    if (m_handler != m_digits.get()) {
        switch (m_caseMode) {
        case Automatic:
            m_caseMode = Lower;
            emitLayoutLabel();
            return;
        case Lower:
            m_caseMode = Upper;
            emitLayoutLabel();
            return;
        case Upper:
            break;
        default:
            ULOG_ERROR("Going beyond the state machine");
            emitLayoutLabel();
            return;
        }
    }
    nextLayout();
    emitLayoutLabel();
}

void InputTextWidget::nextLayout()
{
    m_caseMode = Automatic;
    InputKeyHandler::InputKeyHandler *next = nullptr;
    const int current = m_handler->layout();
    if (m_language == Russian)
        next = current == InputKeyHandler::InputKeyHandler::Cyrillic ? static_cast<InputKeyHandler::InputKeyHandler *>(m_digits.get())
               : current == InputKeyHandler::InputKeyHandler::Digits ? static_cast<InputKeyHandler::InputKeyHandler *>(m_latin.get())
                                                                     : m_cyrillic.get();
    else if (m_language == English && current != InputKeyHandler::InputKeyHandler::Cyrillic)
        next = current == InputKeyHandler::InputKeyHandler::Digits ? static_cast<InputKeyHandler::InputKeyHandler *>(m_latin.get())
                                                                   : m_digits.get();
    // Without a known language, or in English with the Cyrillic handler, no successor exists and
    // the handler stays.
    if (!next) {
        ULOG_ERROR("Going beyond the state machine");
        return;
    }
    m_handler = next;
}

void InputTextWidget::updateLanguage()
{
    loadLanguage();
    loadLayoutLabels();
    resetLayout();
    emitLayoutLabel();
    InputWidget::updateLanguage();
}

void InputTextWidget::hideEvent(QHideEvent *)
{
    // The next showing starts from the language's first layout and automatic case.
    resetLayout();
}

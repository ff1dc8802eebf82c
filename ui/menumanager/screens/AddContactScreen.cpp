// Contact form.
#include "menumanager/screens/AddContactScreen.h"

#include "history/HistoryManager.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/customwidgets/EditLinesFieldsWidget.h"
#include "menumanager/customwidgets/InputWidget.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/menuconfig/ScreenConfigs.h"
#include "phonebook/PhoneBookManager.h"

// Shows a form of four lines, the name in row 0 and three numbers in rows 1 to 3, and stores it as
// a contact of the current group. Typed keys go to the line selected in the form; typing, erasing
// and moving up or down end in updateSoftkeys, so that the erase and OK keys follow the text. show
// can fill the first two rows from the call history, actionOk adds the contact and leaves with its
// id, and exit empties the lines.
AddContactScreen::AddContactScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : Screen(config, window),
      m_title(new Label(config ? config->label() : nullptr, window ? window->getTopWidget() : nullptr)),
      m_form(new EditLinesFieldsWidget(4, window ? window->getMainWidget() : nullptr))
{
    setTopWidget(m_title);
    setMainWidget(m_form);
    const struct {
        int type;
        const char *placeholder;
    } rows[] = {
        {BaseInputWidget::Name, "loc.enterTheName"},
        {BaseInputWidget::Number, "loc.OfficeNumber"},
        {BaseInputWidget::Number, "loc.MobileNumber"},
        {BaseInputWidget::Number, "loc.OtherNumber"},
    };
    // The order of the table gives the row numbers that setLine, lineText and numbers use, so a
    // new row in the middle would shift them.
    int at = 0;
    for (const auto &row : rows)
        if (BaseInputWidget *line = m_form->insertInputWidget(at++, row.type, QString()))
            line->setPlaceholderKey(row.placeholder);
    connect(m_form, &EditLinesFieldsWidget::changeKeyboardLayout, this, &BaseScreen::changeKeyboardLayout);
}

QString AddContactScreen::lineText(int row) const
{
    BaseInputWidget *line = m_form->inputWidget(row);
    return line ? line->text() : QString();
}

void AddContactScreen::setLine(int row, const QString &text)
{
    if (BaseInputWidget *line = m_form->inputWidget(row))
        line->setText(text);
}

QVector<QString> AddContactScreen::numbers() const
{
    return {lineText(1), lineText(2), lineText(3)};
}

bool AddContactScreen::isComplete() const
{
    return m_form->hasRequiredInputs(0, 1);
}

void AddContactScreen::updateSoftkeys()
{
    BaseInputWidget *line = m_form->currentInputWidget();
    // Erase depends on the selected line alone, while OK depends on the whole form, so a move
    // between lines can change the first without the second.
    setSoftkey(1, line && !line->isEmpty() ? QString("buttonEraseSymbol") : QString());
    setSoftkey(3, isComplete() ? QString("buttonOk") : QString());
}

void AddContactScreen::show(ScreenMsg *message)
{
    if (message && message->getText() == kFromHistory) {
        const HistoryCall call = HistoryManager::instance().getCurrentCall();
        // An empty name or number in the history entry leaves its row as it was.
        if (!call.getName().isEmpty())
            setLine(0, call.getName());
        if (!call.getNumber().isEmpty())
            setLine(1, call.getNumber());
    }
    // The message is used up here, which is why the base class gets null and not the freed
    // pointer.
    delete message;
    m_form->selectFirstField();
    BaseScreen::show(nullptr);
    // Comes after the filling and the selection, so an entry with both name and number offers OK
    // at once.
    updateSoftkeys();
}

void AddContactScreen::inputKey(char key)
{
    if (BaseInputWidget *line = m_form->currentInputWidget())
        line->inputKey(key);
    updateSoftkeys();
}

void AddContactScreen::pressDigit(char digit)
{
    inputKey(digit);
}

void AddContactScreen::actionBackspace()
{
    if (BaseInputWidget *line = m_form->currentInputWidget())
        line->backspace();
    updateSoftkeys();
}

void AddContactScreen::moveUp()
{
    m_form->selectPreviousField();
    updateSoftkeys();
}

void AddContactScreen::moveDown()
{
    m_form->selectNextField();
    updateSoftkeys();
}

void AddContactScreen::moveLeft()
{
    m_form->moveCursorLeft();
}

void AddContactScreen::moveRight()
{
    m_form->moveCursorRight();
}

void AddContactScreen::actionChangeKeyboardLayout(Softkey *)
{
    m_form->switchKeyboardLayout();
}

void AddContactScreen::leaveWith(int id)
{
    ScreenStack::instance().exitScreen(new QuestionResponseMsg(1, id));
}

void AddContactScreen::actionOk()
{
    // actionSave also ends here without looking at the softkeys, so the form is checked again.
    if (!isComplete())
        return;
    PhoneBookManager &manager = PhoneBookManager::instance();
    const unsigned group = static_cast<unsigned>(manager.getCurrentGroup().id);
    leaveWith(manager.getLocalPhoneBook()->addContact(lineText(0), numbers(), group));
}

void AddContactScreen::actionSave()
{
    actionOk();
}

void AddContactScreen::actionBack()
{
    // No response message is sent, so the screen below gets no contact id.
    ScreenStack::instance().exitScreen(nullptr);
}

void AddContactScreen::exit()
{
    // show does not empty the lines itself; without this, the text of the last visit would still
    // be there on the next one.
    m_form->clearInputs();
    Screen::exit();
}

// The search widgets.
#include "menumanager/customwidgets/SearchWidget.h"

#include <QSpacerItem>
#include <QVBoxLayout>

#include "history/HistoryManager.h"
#include "menumanager/customwidgets/DynamicFields.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/TypedInputWidgets.h"

// Lays out a search line above a result list and passes keys to whichever of the two has the turn.
// A derived constructor builds both and hands them to setParts, which has to come before the other
// calls, since those use the line and list directly. m_inputMode tells whose turn it is: typing, a
// new result and showing the form give it to the line, moving into the rows gives it to the list.
// setContacts and setCalls store the result first and then call resultChanged, because the row
// builders read the stored list by index.
SearchWidget::SearchWidget(QWidget *parent) : CustomQWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName("SearchWidget");
    resize(589, 277);
    QFont font;
    font.setPointSize(20);
    setFont(font);
    setContextMenuPolicy(Qt::NoContextMenu);
    setWindowTitle("Form");
    setStyleSheet("QLabel {\n\tfont-size: 40px;\n}");
    auto *outer = new QVBoxLayout(this);
    outer->setObjectName("verticalLayout_2");
    outer->setSpacing(0);
    outer->setContentsMargins(9, 0, 9, 0);
    m_mainLayout = new QVBoxLayout;
    m_mainLayout->setObjectName("mainLayout");
    m_mainLayout->setSpacing(6);
    outer->addLayout(m_mainLayout);
    // The expanding spacer takes up spare height below the main layout.
    outer->addItem(new QSpacerItem(20, 272, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

SearchWidget::~SearchWidget()
{
    if (m_line)
        m_line->deleteLater();
    // Deleting a child widget also removes it from its parent, so QWidget's destructor does not
    // delete it a second time.
    delete m_list;
}

void SearchWidget::setParts(InputWidget *line, DynamicFields *list)
{
    m_line = line;
    m_list = list;
    m_mainLayout->addWidget(line);
    m_mainLayout->addWidget(list);
    // The line's signal is passed on as this widget's own, so a listener can connect without
    // knowing the line.
    connect(line, &InputWidget::changeKeyboardLayout, this, &SearchWidget::changeKeyboardLayout);
}

void SearchWidget::inputKey(char key)
{
    m_line->inputKey(key);
    // After typing, Down starts from the first result again, whatever row was current before.
    m_inputMode = true;
}

void SearchWidget::backspace()
{
    m_line->backspace();
}

void SearchWidget::moveCursorLeft()
{
    m_line->moveCursorLeft();
}

void SearchWidget::moveCursorRight()
{
    m_line->moveCursorRight();
}

void SearchWidget::switchKeyboardLayout()
{
    m_line->switchKeyboardLayout();
}

QString SearchWidget::text() const
{
    return m_line->text();
}

void SearchWidget::updateLanguage()
{
    m_line->updateLanguage();
}

void SearchWidget::selectPrevious()
{
    if (m_list->count() <= 0) {
        m_inputMode = true;
        return;
    }
    // The index alone cannot decide, since the list keeps one while the line has the turn. At
    // index 0 with input mode off, Up falls through to the line; at index 0 with input mode on, it
    // steps back from the first row and so reaches the last result.
    if (m_list->currentIndex() != 0 || m_inputMode) {
        m_list->selectPrevious();
        m_inputMode = false;
        return;
    }
    m_inputMode = true;
    m_line->setFocus();
}

void SearchWidget::selectNext()
{
    if (m_list->count() <= 0)
        return;
    if (m_inputMode) {
        // selectNext would skip a row here: the list is already at its first row after showEvent,
        // though the line has the turn.
        m_list->selectFirst();
        m_inputMode = false;
        return;
    }
    m_list->selectNext();
}

void SearchWidget::resultChanged(int count)
{
    // Even an unchanged list or a count of 0 gives the turn back to the line.
    m_line->setFocus();
    m_inputMode = true;
    m_list->updateData(count);
}

void SearchWidget::showEvent(QShowEvent *event)
{
    m_inputMode = true;
    m_list->show();
    m_list->selectFirst();
    m_line->show();
    m_line->setFocus();
    QWidget::showEvent(event);
}

void SearchWidget::hideEvent(QHideEvent *event)
{
    // The typed text does not survive hiding, while the stored result is left as it is.
    m_line->setText(QString());
    m_line->hide();
    m_list->hide();
    QWidget::hideEvent(event);
}

PBSearchWidget::PBSearchWidget(QWidget *parent) : SearchWidget(parent)
{
    auto *list = new DynamicFields(this);
    // The builder reads m_contacts when a row is written, so one builder serves later lists too.
    // value() gives a default contact for an index outside the list.
    list->setTextBuilder([this](FieldButton *row, int index) { row->setText(m_contacts.value(index).getName()); });
    list->setCompactStyle();
    setParts(new InputNameWidget(this, QString()), list);
    hide();
}

void PBSearchWidget::setLDAPTextBuilder()
{
    resultList()->setTextBuilder([this](FieldButton *row, int index) {
        const Contact contact = m_contacts.value(index);
        row->setText(contact.getName() + "/" + contact.getNumber(0));
    });
}

void PBSearchWidget::setContacts(const QList<Contact> &contacts)
{
    // The same list again is not copied again.
    if (!m_contacts.isSharedWith(contacts))
        m_contacts = contacts;
    resultChanged(m_contacts.size());
}

Contact PBSearchWidget::currentContact() const
{
    if (m_contacts.isEmpty())
        return Contact();
    return m_contacts.value(resultList()->currentIndex());
}

HistorySearchWidget::HistorySearchWidget(QWidget *parent) : SearchWidget(parent)
{
    auto *list = new DynamicFields(this);
    list->setTextBuilder([this](FieldButton *row, int index) { writeRow(row, m_calls.value(index)); });
    list->addDateTimeLabels();
    list->setCompactStyle();
    setParts(new InputNameWidget(this, QString()), list);
    hide();
}

void HistorySearchWidget::writeRow(FieldButton *row, const HistoryCall &call)
{
    row->setRightText(HistoryManager::instance().formatTime(call.getTimeCreate()));
    row->setText(call.getName().isEmpty() ? call.getNumber() : call.getName() + " / " + call.getNumber());
}

void HistorySearchWidget::setCalls(const QList<HistoryCall> &calls)
{
    // isSharedWith compares the shared data, not the entries: an equal list built separately is
    // still assigned.
    if (!m_calls.isSharedWith(calls))
        m_calls = calls;
    resultChanged(m_calls.size());
}

HistoryCall HistorySearchWidget::currentCall() const
{
    if (m_calls.isEmpty())
        return HistoryCall(0, QString(), QString(), QDateTime(), 0, 0, QString(), 0, QTime());
    return m_calls.value(resultList()->currentIndex());
}

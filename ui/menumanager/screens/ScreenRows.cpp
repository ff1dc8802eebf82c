// Rows built in code.
#include "menumanager/screens/ScreenRows.h"

#include "menumanager/ScreenFactory.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/screens/MenuState.h"

// Adds rows to a screen's field list: insertScreenRow makes one that opens a described screen, and
// SlotRows keeps the rows that stand for configuration slots. Its lists m_rows and m_slots run in
// parallel, so append and clear must change both together for the index lookups to hold.
FieldButton *insertScreenRow(MenuState *screen, int index, const std::string &name)
{
    MenuConfig::ConfigObject *config = ScreenFactory::instance().getConfigObject(name);
    if (!config)
        return nullptr;
    auto *row = new FieldButton(config->label(), name, screen->fields());
    QObject::connect(row, &FieldButton::clicked, screen, &MenuState::openScreen);
    screen->fields()->insertWidget(index, row);
    return row;
}

void SlotRows::append(Fields *fields, FieldButton *row, int slot)
{
    // The row count is the insert index, so slot rows stay together at the top of fields.
    // Appending slots 1 and 3 gives rows 0 and 1, and slotOf(1) is then 3.
    fields->insertWidget(m_rows.size(), row);
    m_rows.append(row);
    m_slots.append(slot);
}

void SlotRows::clear(Fields *fields)
{
    for (FieldButton *row : m_rows) {
        fields->removeWidget(row);
        delete row;
    }
    m_rows.clear();
    m_slots.clear();
}

int SlotRows::slotOf(int row) const
{
    return row >= 0 && row < m_slots.size() ? m_slots.at(row) : -1;
}

void SlotRows::setIconState(int row, int state)
{
    if (row >= 0 && row < m_rows.size())
        m_rows[row]->setCheckIconState(state);
}

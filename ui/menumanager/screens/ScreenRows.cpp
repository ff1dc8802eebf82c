// Rows that open a screen.
#include "menumanager/screens/ScreenRows.h"

#include "menumanager/ScreenFactory.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/screens/MenuState.h"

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

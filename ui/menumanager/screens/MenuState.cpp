// Menu screen.
#include "menumanager/screens/MenuState.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/ConfigEvent.h"
#include "menumanager/EventSender.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/StyleManager.h"
#include "menumanager/customwidgets/CheckBox.h"
#include "menumanager/customwidgets/ChooseWidget.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/customwidgets/IConfigParam.h"
#include "menumanager/customwidgets/InfoLabel.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/menuconfig/ScreenConfigs.h"

namespace {
// Builds a list of rows from the children of a menu-tree node and turns keys into actions on the
// current row. The constructor creates the rows through createField(); button rows open their
// screen through openScreen(), while chooser rows receive the keys themselves by way of
// keyToChooser(). Moves and digits change the current row in m_fields, and the actions read it
// back from there, so the row must be made current before it is acted on. saveConfig() walks the
// same rows to collect their parameters into one event.
const char kLogSource[] = "menumanager/screens/MenuState";

// Gives 0 for a null configuration or one without a tree node, so the constructor can use it
// before any check of its own.
size_t childCount(const MenuConfig::ConfigObject *config)
{
    return config && config->treeNode() ? config->treeNode()->children().size() : 0;
}
}  // namespace

MenuState::MenuState(MenuConfig::MenuScreen *config, MenuWindow *window)
    : Screen(config, window), m_window(window),
      m_head(new Label(config ? config->label() : nullptr, window ? window->getTopWidget() : nullptr)),
      m_fields(new ButtonFieldsWidget(int(childCount(config)), window ? window->getMainWidget() : nullptr))
{
    setTopWidget(m_head);
    setMainWidget(m_fields);
    StyleManager &style = StyleManager::instance();
    m_fields->setSpacers(style.fieldButtonMenuSpacerLeft(), style.fieldButtonMenuSpacerRight());
    m_fields->setFitToHeight(true);
    initFields();
}

// Disconnecting each chooser from this object keeps its signals from reaching slots of a screen
// that is already being destroyed.
MenuState::~MenuState()
{
    // The rows go with the list after this object: none may call back into it then. The
    // list itself may be gone already, with the window.
    if (CustomQWidget *list = getMainWidget())
        for (ChooseWidget *chooser : list->findChildren<ChooseWidget *>())
            chooser->disconnect(this);
}

// A child without a configuration, or one for which createField() returns null, is skipped and the
// remaining rows are still built.
void MenuState::initFields()
{
    const MenuConfig::ConfigObject *config = getConfig();
    if (!config || !config->treeNode())
        return;
    ScreenFactory &factory = ScreenFactory::instance();
    for (const std::string &name : config->treeNode()->children()) {
        MenuConfig::ConfigObject *child = factory.getConfigObject(name);
        if (!child) {
            ULOG_ERROR("%s(): No configuration for the child %s: no row", "initFields", name.c_str());
            continue;
        }
        QWidget *row = createField(name, child);
        if (!row)
            continue;
        // The child's own position in the tree decides its place. Without a tree node, or with a
        // negative position, it goes to the end: with three rows present, -1 becomes 3.
        const int at = child->treeNode() ? child->treeNode()->row() : m_fields->count();
        m_fields->insertWidget(at < 0 ? m_fields->count() : at, row);
    }
    // Has to wait until all rows exist, because one check box anywhere changes how every button is
    // aligned.
    alignRowsWithCheckBoxes();
}

void MenuState::alignRowsWithCheckBoxes()
{
    // Among check boxes a centred text stands out of the column their texts make.
    bool boxes = false;
    m_fields->forEachField([&boxes](QObject *row) { boxes = boxes || qobject_cast<CustomWidgets::CheckBox *>(row); });
    if (!boxes)
        return;
    m_fields->forEachField([](QObject *row) {
        if (auto *button = qobject_cast<FieldButton *>(row))
            button->alignTextStart(CustomWidgets::CheckBox::kTextIndent);
    });
}

// The new row is a child of m_fields. Types without a case of their own become a button that
// carries the child's name, which openScreen() later uses to create the screen.
QWidget *MenuState::createField(const std::string &name, MenuConfig::ConfigObject *config)
{
    switch (config->type()) {
    case MenuConfig::kScreenInfo: {
        MenuConfig::InfoButtonConfig item;
        item.MenuConfig::ConfigObject::setLabel(config->label());
        // The value's key is node and parameter joined by a dot: node "A" with parameter "B" gives
        // "A.B". A configuration that is no MenuScreen gets a row with its label only.
        if (auto *screen = dynamic_cast<MenuConfig::MenuScreen *>(config))
            item.setDataFromConfig(screen->configNode() + "." + screen->configParam());
        return new CustomWidgets::InfoLabel(item, m_fields);
    }
    case MenuConfig::kScreenCheckBox: return new CustomWidgets::CheckBox(config, m_fields);
    case MenuConfig::kScreenVoiceMailInfo: return nullptr;
    case MenuConfig::kScreenChooseWidget: return createChooseWidget(config);
    default: break;
    }
    auto *button = new FieldButton(config->label(), name, m_fields);
    connect(button, &FieldButton::clicked, this, &MenuState::openScreen);
    // The arrow is more than decoration: moveRight() clicks only arrow rows, so a type missing
    // from hasSubMenu() opens with OK but not with the Right key.
    if (hasSubMenu(config->type()))
        button->addArrowIcon();
    return button;
}

ChooseWidget *MenuState::createChooseWidget(MenuConfig::ConfigObject *config)
{
    auto *chooser = new ChooseWidget(m_fields);
    chooser->setSoftkeyWidget(getSoftkeys());
    chooser->setConfig(dynamic_cast<MenuConfig::RadioButtonScreenConfig *>(config));
    connect(chooser, &ChooseWidget::focusCleared, this, &MenuState::returnFocus);
    // saveConfig() is virtual, so a derived screen's override is what runs when a chooser saves.
    connect(chooser, &ChooseWidget::saveConfig, this, &MenuState::saveConfig);
    return chooser;
}

bool MenuState::hasSubMenu(int type)
{
    switch (type) {
    case MenuConfig::kScreenList:
    case MenuConfig::kScreenRadioButtonBox:
    case MenuConfig::kScreenRadioButtonTimeZone:
    case MenuConfig::kScreenDateTimeSettings:
    case MenuConfig::kScreenRemoteBookGroups:
    case MenuConfig::kScreenLdap:
    case MenuConfig::kScreenLocalBookGroups:
    case MenuConfig::kScreenInfoEnum:
    case MenuConfig::kScreenHistoryAllCalls:
    case MenuConfig::kScreenHistoryMissedCalls:
    case MenuConfig::kScreenHistoryDialedCalls:
    case MenuConfig::kScreenHistoryAnsweredCalls:
    case MenuConfig::kScreenVoiceMail: return true;
    default: return false;
    }
}

void MenuState::moveUp()
{
    m_fields->selectPreviousField();
}

void MenuState::moveDown()
{
    m_fields->selectNextField();
}

// True means that the current row is a chooser and was given the key, whether or not it made use
// of it; callers then skip their own action.
bool MenuState::keyToChooser(int key)
{
    auto *chooser = qobject_cast<ChooseWidget *>(m_fields->currentField());
    if (!chooser)
        return false;
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    // sendEvent() delivers before it returns, so the event can live on the stack; a posted event
    // would have to be allocated.
    QCoreApplication::sendEvent(chooser, &event);
    return true;
}

void MenuState::moveRight()
{
    if (!keyToChooser(Qt::Key_Right))
        m_fields->clickCurrentArrowField();
}

void MenuState::moveLeft()
{
    if (!keyToChooser(Qt::Key_Left))
        Screen::moveLeft();
}

void MenuState::actionOk()
{
    if (!keyToChooser(Qt::Key_Return))
        m_fields->clickCurrentField();
}

// '1' is the first row: '3' gives index 2. '0' gives -1 and is ignored, as is '5' in a list of
// four rows.
void MenuState::pressDigit(char digit)
{
    const int index = digit - '1';
    if (index < 0 || index >= m_fields->count())
        return;
    // A greyed row is no choice, as for the cursor keys.
    QWidget *row = m_fields->field(index);
    if (!row || !row->isEnabled())
        return;
    // Must come before actionOk(), which acts on the current row and knows nothing of the digit.
    m_fields->setCurrentIndex(index);
    // The screen's own OK: an options screen records its pending action there.
    actionOk();
}

void MenuState::actionBack()
{
    returnWithMessage(new ScreenMsg(ScreenMsg::returnedFromChild, getName(), -1));
}

void MenuState::returnWithMessage(ScreenMsg *message)
{
    ScreenStack::instance().exitScreen(message);
}

// Works on the current row, not on the button that sent the signal.
void MenuState::openScreen()
{
    FieldButton *button = m_fields->currentFieldButton();
    if (!button) {
        ULOG_ERROR("%s(): Button is null", "openScreen");
        return;
    }
    ScreenStack::instance().showScreen(ScreenFactory::instance().create(button->value().toStdString()), nullptr);
}

QString MenuState::currentRow() const
{
    FieldButton *row = m_fields->currentFieldButton();
    return row ? row->value() : QString();
}

// The window can be null, as the constructor accepts a screen without one.
void MenuState::returnFocus()
{
    if (m_window)
        m_window->grabKeyboard();
}

// Collects the parameters of all rows in one pass, not just those of the row that asked for
// saving.
void MenuState::saveConfig()
{
    ConfigEvent event(1000, 0);
    bool any = false;
    m_fields->forEachField([&](QObject *row) {
        // A cross cast: the rows are handed over as QObject, and those that do not implement
        // IConfigParam, such as plain ones, give null and are passed over.
        auto *param = dynamic_cast<IConfigParam *>(row);
        if (!param)
            return;
        std::string node, name, value;
        param->getConfigParam(node, name, value);
        ULOG_DEBUG("node=%s param=%s value=%s", node.c_str(), name.c_str(), value.c_str());
        // A row without a node or a name has nowhere to be stored. An empty value is kept, since
        // it may be the setting itself.
        if (!node.empty() && !name.empty()) {
            event.add(node, name, value);
            any = true;
        }
    });
    event.finish();
    if (any)
        EventSender::instance().sendEvent(&event);
}

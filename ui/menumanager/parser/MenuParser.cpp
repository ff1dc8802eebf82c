// The menu description's sections, read by position.
#include "menumanager/parser/MenuParser.h"

#include "log/Log.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/parser/ParserExeception.h"

using namespace MenuConfig;

namespace {

// Reads a YAML menu description into screen, button and icon objects and hangs them on one root
// screen. A section is walked key by key with take(), so keys must come in the order the code asks
// for them, and a missing or misplaced key ends the parse with an exception. The tree of names is
// read first, then the buttons, the screens and the root, since each step looks up what earlier
// ones stored. Names with a placeholder are expanded into numbered copies; m_account and m_console
// hold the current number while a copy is read, and 0 otherwise.
const char kLogSource[] = "menumanager/parser/MenuParser";
const char kAccounts[] = "{NUM_ACCOUNTS}";
const char kConsoles[] = "{NUM_CONSOLES}";
// Both the tree and the screens are expanded with these counts, which is what makes their numbered
// names meet in addScreen().
const int kAccountCount = 8;
const int kConsoleCount = 3;

// Where a check is, for the error texts: the operation and the line of the check.
std::string at(const char *operation, int line)
{
    return std::string(kLogSource) + ":" + operation + ":" + std::to_string(line) + ": ";
}
// A macro, so that __LINE__ is the place of the check and not a place inside at().
#define CHECK_AT(operation) at(operation, __LINE__)

bool contains(const std::string &text, const char *part)
{
    return text.find(part) != std::string::npos;
}

// Works on its own copy of the text and changes the first occurrence only; without one the text
// comes back unchanged.
std::string replaceFirst(std::string text, const std::string &what, const std::string &with)
{
    const size_t found = text.find(what);
    if (found != std::string::npos)
        text.replace(found, what.size(), with);
    return text;
}

// A text value. yaml-cpp gives "null" for a null value; the format wants an error there.
std::string text(const YAML::Node &value)
{
    // IsScalar() is false for a null value too, so null, lists and maps all throw here. Keys that
    // may be left empty go through textOrEmpty() or localised() instead.
    if (!value.IsScalar())
        throw YAML::TypedBadConversion<std::string>(value.Mark());
    return value.Scalar();
}

std::string textOrEmpty(const YAML::Node &value)
{
    return value.IsNull() ? std::string() : text(value);
}

// A localisation key's text, or null for a null value.
const std::string *localised(const YAML::Node &value)
{
    return value.IsNull() ? nullptr : Localization::instance().value(text(value));
}

// The place of a node; a null value has none of its own, so the key's place stands in.
YAML::Mark markOf(const YAML::Node &node, const YAML::Node &fallback)
{
    const YAML::Mark mark = node.Mark();
    return mark.is_null() ? fallback.Mark() : mark;
}

}  // namespace

// The node is kept beside the iterators because take() needs its place for the error when the
// section runs out.
MenuParser::Section::Section(const YAML::Node &map) : node(map)
{
    if (map.IsMap()) {
        it = map.begin();
        end = map.end();
    } else {
        // Anything but a map, a null value included, becomes an empty section: two equal
        // iterators, so that the first take() reports the missing key.
        it = end = YAML::const_iterator();
    }
}

// The single step by which sections are read: it checks that the next key is the expected one,
// hands out its value and moves on. Keys left over after the last take() of a section are not
// reported.
YAML::Node MenuParser::take(Section &section, const char *expected, const std::string &source)
{
    if (section.atEnd()) {
        // The section ended before its keys were all there: nothing past it is read.
        const YAML::Mark mark = section.node.Mark();
        // A null mark carries no usable position, so 0 and 0 are reported for it.
        throw Parser::EExpected(source, mark.is_null() ? 0 : mark.line, mark.is_null() ? 0 : mark.column, expected, "");
    }
    Parser::expectKey(source, section.it->first, expected);
    // The value has to be fetched before the iterator moves, or it would belong to the next key.
    YAML::Node value = section.it->second;
    ++section.it;
    return value;
}

// The parser owns the screens, buttons and root. Several screens may hold the same button pointer,
// so buttons are deleted through m_buttons, where each has one entry.
MenuParser::~MenuParser()
{
    deleteScreens();
    for (auto &s : m_freeScreens)
        delete s.second;
    for (auto &b : m_buttons)
        delete b.second;
    delete m_root;
}

void MenuParser::deleteScreens()
{
    for (auto &s : m_treeScreens)
        delete s.second;
    // Emptying the map keeps the destructor, which calls this again, from deleting the same
    // screens twice.
    m_treeScreens.clear();
}

// Expects the top-level keys screensTree, buttons, screens and root in this order. The tree must
// be known before the screens, because addScreen() sorts them by it, and the buttons before the
// screens and root, because their bottoms name buttons. A file that cannot be loaded throws from
// YAML::LoadFile.
void MenuParser::parse(const std::string &path)
{
    m_file = path;
    Parser::setDocument(path);
    const YAML::Node document = YAML::LoadFile(path);
    Section top(document);

    const YAML::Node tree = take(top, "screensTree", CHECK_AT("parse"));
    const std::vector<std::string> topLevel = parseScreensTree(tree, "");
    if (topLevel.empty()) {
        // The idle screen's menu is the first top-level screen: without one there is no menu.
        const YAML::Mark mark = markOf(tree, document);
        throw Parser::EExpected(CHECK_AT("parseScreensTree"), mark.line, mark.column, "a top-level screen", "");
    }
    parseButtons(take(top, "buttons", CHECK_AT("parse")));
    parseScreens(take(top, "screens", CHECK_AT("parse")));

    // A name in the tree need not have a configuration: addScreen() stores nothing for an empty
    // screen or one with only a head. The entry is null then.
    auto entry = m_treeScreens.find(topLevel.front());
    m_entry = entry != m_treeScreens.end() ? dynamic_cast<MenuScreen *>(entry->second) : nullptr;

    // The new root is complete before the old one is deleted, so an error inside parseRoot()
    // leaves m_root as it was.
    RootScreen *root = parseRoot(take(top, "root", CHECK_AT("parse")));
    root->setEntry(m_entry);
    root->setScreens(m_treeScreens);
    root->setFreeScreens(m_freeScreens);
    root->setButtons(m_buttons);
    delete m_root;
    m_root = root;
    ULOG_DEBUG("Menu: %zu tree screens, %zu free screens, %zu buttons", m_treeScreens.size(), m_freeScreens.size(),
               m_buttons.size());
}

// Builds the nodes below one parent and returns their names in document order; createTreeNode()
// calls back here for the next level. A value that is not a map has no children and gives an empty
// list.
std::vector<std::string> MenuParser::parseScreensTree(const YAML::Node &map, const std::string &parent)
{
    std::vector<std::string> names;
    if (!map.IsMap())
        return names;
    // Numbered copies take a row each: with accounts at row 2, the eight copies get rows 2 to 9
    // and the next entry gets row 10.
    int row = 0;
    for (const auto &entry : map) {
        // A leading "::" stands for the parent's full name: "::Sound" below "Settings" becomes
        // "Settings.Sound".
        const std::string name = replaceFirst(text(entry.first), "::", parent + ".");
        const struct {
            const char *placeholder;
            int count;
            int *number;
        } kinds[] = {{kConsoles, kConsoleCount, &m_console}, {kAccounts, kAccountCount, &m_account}};
        bool expanded = false;
        // Consoles are tried first, and the first kind found is the only one expanded for this
        // name.
        for (const auto &kind : kinds) {
            if (!contains(name, kind.placeholder))
                continue;
            if (*kind.number != 0) {
                // One number per kind: an expansion inside one of the same kind would number
                // both levels alike.
                const YAML::Mark mark = entry.first.Mark();
                throw Parser::EExpected(CHECK_AT("parseScreensTree"), mark.line, mark.column,
                                        std::string("a name without ") + kind.placeholder + " inside its expansion",
                                        text(entry.first));
            }
            // The number stays set while createTreeNode() descends, which is how the check above
            // notices a nested expansion of the same kind. The whole subtree is built again for
            // each number, so names inside it must differ between copies, as "::" names do through
            // their numbered parent. A plain child name would be met a second time at n = 2 and
            // throw ETokenExist.
            for (int n = 1; n <= kind.count; n++) {
                *kind.number = n;
                createTreeNode(replaceFirst(name, kind.placeholder, std::to_string(n)), row++, names, entry);
            }
            *kind.number = 0;
            expanded = true;
            break;
        }
        if (!expanded)
            createTreeNode(name, row++, names, entry);
    }
    return names;
}

void MenuParser::createTreeNode(const std::string &name, int row, std::vector<std::string> &names,
                                const std::pair<YAML::Node, YAML::Node> &entry)
{
    // Names are unique across the whole tree, not just among siblings, because screens are later
    // found by name alone.
    if (m_treeNodes.count(name)) {
        const YAML::Mark mark = entry.first.Mark();
        throw Parser::ETokenExist(CHECK_AT("parseScreensTree"), mark.line, mark.column, "screen", name);
    }
    auto node = std::make_shared<TreeNode>(name, row);
    // Registered before the children are read, so that a descendant repeating this name is caught
    // as well.
    m_treeNodes[name] = node;
    names.push_back(name);
    // The parent's name passed down is the expanded one, so children of copy 3 are named after
    // copy 3.
    if (entry.second.IsMap())
        node->setChildren(parseScreensTree(entry.second, name));
}

// Fills m_buttons, from which parseScreenButtons() later takes its pointers.
void MenuParser::parseButtons(const YAML::Node &map)
{
    for (const auto &entry : map) {
        const std::string name = text(entry.first);
        if (m_buttons.count(name)) {
            const YAML::Mark mark = entry.first.Mark();
            throw Parser::ETokenExist(CHECK_AT("parseButtons"), mark.line, mark.column, "button", name);
        }
        // A button of unknown type gives null and is left out, so a screen that lists it fails
        // later with ETokenNotExist.
        if (ButtonConfig *button = parseButton(name, entry.second))
            m_buttons[name] = button;
    }
}

// Reads "type" first, since it decides which keys follow. The unique_ptr frees a half-read button
// when a later take() throws. The caller owns the result.
ButtonConfig *MenuParser::parseButton(const std::string &name, const YAML::Node &map)
{
    Section section(map);
    const ButtonType type = ButtonConfig::typeFromString(text(take(section, "type", CHECK_AT("parseButton"))));
    std::unique_ptr<ButtonConfig> button;
    const std::string *label = nullptr;
    // A function button names a hardware key in place of a label, so its label stays null.
    if (type == kButtonFunction) {
        auto *function = new FunctionButton;
        button.reset(function);
        function->setKey(keyFromString(text(take(section, "button", CHECK_AT("parseButton")))));
    } else {
        // Read before the type is examined further, so even a button of unknown type must have a
        // "label" key, though its value may be null.
        label = localised(take(section, "label", CHECK_AT("parseButton")));
        switch (type) {
        case kButtonChangeKeyboardLayout: {
            auto *layouts = new KeyBoardLayoutBtnCfg;
            button.reset(layouts);
            // Index 0 is "ru" and index 1 is "en"; the keys must stand in this order in the
            // description too.
            layouts->addLayouts(0, text(take(section, "ru", CHECK_AT("parseButton"))));
            layouts->addLayouts(1, text(take(section, "en", CHECK_AT("parseButton"))));
            break;
        }
        case kButtonGoto:
        case kButtonTransfer:
        case kButtonForward:
            button.reset(new ButtonConfig);
            // The key itself is required, but a null value is accepted and stored as an empty
            // screen name.
            button->setScreen(textOrEmpty(take(section, "screen", CHECK_AT("parseButton"))));
            break;
        case kButtonUnknown:
            ULOG_ERROR("Unknown button type: %d", type);
            return nullptr;
        default:
            button.reset(new ButtonConfig);
            break;
        }
    }
    button->setName(name);
    button->setType(type);
    button->setLabel(label);
    return button.release();
}

// Reads each entry once, or once per number when its name has a placeholder. "::" is not expanded
// here: a screen must be written with its full name, such as "Settings.Sound", to match its tree
// node.
void MenuParser::parseScreens(const YAML::Node &map)
{
    for (const auto &entry : map) {
        const std::string name = text(entry.first);
        if (contains(name, kConsoles)) {
            // The member is the loop counter itself, so that address(), parseHeadScreen() and the
            // filters of parseInfoButtons() put in the number of the copy being read.
            for (m_console = 1; m_console <= kConsoleCount; m_console++)
                addScreen(entry.second, replaceFirst(name, kConsoles, std::to_string(m_console)));
            // The loop ends with the counter at 4; left there, later screens outside an expansion
            // would have their placeholders replaced by 4.
            m_console = 0;
        } else if (contains(name, kAccounts)) {
            for (m_account = 1; m_account <= kAccountCount; m_account++)
                addScreen(entry.second, replaceFirst(name, kAccounts, std::to_string(m_account)));
            // Back from 9 to 0, for the same reason as with the consoles.
            m_account = 0;
        } else {
            addScreen(entry.second, name);
        }
    }
}

// Files the screen under the tree screens or the free ones, depending on whether the tree has its
// name. A free screen gets a node of its own, made without a row.
void MenuParser::addScreen(const YAML::Node &value, const std::string &name)
{
    std::unique_ptr<MenuScreen> config(parseScreen(value));
    if (!config)
        return;
    auto node = m_treeNodes.find(name);
    const bool inTree = node != m_treeNodes.end();
    config->setTreeNode(inTree ? node->second : std::make_shared<TreeNode>(name));
    ScreenMap &screens = inTree ? m_treeScreens : m_freeScreens;
    // A later definition of the same name replaces the earlier one.
    ConfigObject *&slot = screens[name];
    // For a new name operator[] has just made a null pointer, which delete accepts. The root is
    // given the maps only after all screens are read, so it never receives a replaced screen.
    delete slot;
    slot = config.release();
}

// Reads head, body and bottom in this order. Null means there is nothing to store: an empty value,
// or a head without a body, whose label is then dropped. A value that is neither null nor a map
// fails at "head".
MenuScreen *MenuParser::parseScreen(const YAML::Node &map)
{
    if (map.IsNull() || (map.IsMap() && map.size() == 0))
        return nullptr;
    Section section(map);
    const std::string *label = parseHeadScreen(take(section, "head", CHECK_AT("parseScreen")));
    if (section.atEnd())
        return nullptr;
    std::unique_ptr<MenuScreen> config(parseBodyScreen(take(section, "body", CHECK_AT("parseScreen"))));
    config->setLabel(label);
    // The bottom is optional, and for kScreenTest it is not read even when present.
    if (config->type() != kScreenTest && !section.atEnd())
        parseBottomScreen(take(section, "bottom", CHECK_AT("parseScreen")), config.get());
    return config.release();
}

const std::string *MenuParser::parseHeadScreen(const YAML::Node &map)
{
    Section section(map);
    const std::string key = text(take(section, "label", CHECK_AT("parseHeadScreen")));
    // The numbers go into the key before the lookup, so numbered copies can have texts of their
    // own: a key ending in "{NUM_ACCOUNTS}" is looked up with "3" at its end for the third
    // account.
    return Localization::instance().value(replaceNumConsoles(replaceNumAccounts(key)));
}

// Takes the type and lets the reader for that type go on from the same section, so the readers
// below start at the key after "typeScreen". They do not set the type themselves, as several types
// share one reader.
MenuScreen *MenuParser::parseBodyScreen(const YAML::Node &map)
{
    Section body(map);
    const ScreenType type =
        ConfigObject::typeFromString(text(take(body, "typeScreen", CHECK_AT("parseBodyScreen"))));
    MenuScreen *config = nullptr;
    switch (type) {
    case kScreenRadioButtonBox:
    case kScreenSecurityMode:
    case kScreenCipherType:
    case kScreenChooseWidget:
        config = parseBodyRadioButtonScreen(body);
        break;
    case kScreenRadioButtonTimeZone:
        config = parseBodyTimeZoneScreen(body);
        break;
    case kScreenRadioButtonRingtones:
    case kScreenRadioButtonImages:
        config = parseBodyRingtonesScreen(body);
        break;
    case kScreenCheckBox:
        config = parseBodyCheckBoxScreen(body);
        break;
    case kScreenInputIP:
    case kScreenInputDomainName:
    case kScreenInputText:
    case kScreenInputLatinAndDigit:
    case kScreenInputNumber:
    case kScreenInputPassword:
    case kScreenInputDate:
    case kScreenInputTime:
        config = parseBodyInputScreen(body);
        break;
    case kScreenQuestion:
        config = parseBodyQuestionScreen(body);
        break;
    case kScreenCommandQuestion:
        config = parseBodyCommandQuestionScreen(body);
        break;
    case kScreenUpgradeFW:
        config = parseBodyUpgradeFWScreen(body);
        break;
    case kScreenRebooting:
        config = parseBodyRebootingScreen(body);
        break;
    case kScreenCounter:
    case kScreenBrightnessCounter:
    case kScreenBacklightTimeCounter:
    case kScreenSoundVolumeCounter:
    case kScreenTransparencyCounter:
        config = parseBodyCounterScreen(body);
        break;
    case kScreenInfoEnum:
    case kScreenWiFiAvailableNetworkInfo:
        config = parseBodyInfoEnumScreen(body);
        break;
    case kScreenInfo:
        // The value an information row shows, when the description names one.
        config = new MenuScreen;
        // The key is optional here, so it is looked at without being taken; any other key is left
        // unread.
        if (!body.atEnd() && body.it->first.as<std::string>() == "dataFromConfig")
            config->setDataFromConfig(address(take(body, "dataFromConfig", CHECK_AT("parseBodyScreen"))));
        break;
    // Other types, kScreenUnknown among them, get a plain MenuScreen, and the rest of their body
    // is not read.
    default:
        config = new MenuScreen;
        break;
    }
    // One place for all branches. A type added to the switch needs only a reader that returns an
    // object.
    config->setType(type);
    return config;
}

// The six keys are required in this order. The two labels may be null, while the three numbers
// must convert to int or as<int>() throws.
MenuScreen *MenuParser::parseBodyCounterScreen(Section &body)
{
    std::unique_ptr<CounterScreenConfig> config(new CounterScreenConfig);
    config->setDataFromConfig(address(take(body, "dataFromConfig", CHECK_AT("parseBodyCounterScreen"))));
    config->setBegin(take(body, "begin", CHECK_AT("parseBodyCounterScreen")).as<int>());
    config->setEnd(take(body, "end", CHECK_AT("parseBodyCounterScreen")).as<int>());
    config->setStep(take(body, "step", CHECK_AT("parseBodyCounterScreen")).as<int>());
    config->setBeginLabel(localised(take(body, "beginLabel", CHECK_AT("parseBodyCounterScreen"))));
    config->setEndLabel(localised(take(body, "endLabel", CHECK_AT("parseBodyCounterScreen"))));
    return config.release();
}

MenuScreen *MenuParser::parseBodyTimeZoneScreen(Section &body)
{
    std::unique_ptr<TimeZoneScreen> config(new TimeZoneScreen);
    config->setCountry(text(take(body, "country", CHECK_AT("parseBodyTimeZoneScreen"))));
    return config.release();
}

// The question may be null, which leaves the screen without a text.
MenuScreen *MenuParser::parseBodyQuestionScreen(Section &body)
{
    std::unique_ptr<QuestionScreenConfig> config(new QuestionScreenConfig);
    config->setQuestion(localised(take(body, "question", CHECK_AT("parseBodyQuestionScreen"))));
    return config.release();
}

MenuScreen *MenuParser::parseBodyCommandQuestionScreen(Section &body)
{
    std::unique_ptr<CommandQuestionScreenConfig> config(new CommandQuestionScreenConfig);
    config->setQuestion(localised(take(body, "question", CHECK_AT("parseBodyScreen"))));
    // A null command is stored as the empty string.
    config->setCommand(textOrEmpty(take(body, "command", CHECK_AT("parseBodyScreen"))));
    return config.release();
}

// Serves ringtones and images alike: both need just the address, so a plain MenuScreen is enough.
MenuScreen *MenuParser::parseBodyRingtonesScreen(Section &body)
{
    std::unique_ptr<MenuScreen> config(new MenuScreen);
    config->setDataFromConfig(address(take(body, "dataFromConfig", CHECK_AT("parseBodyRingtonesScreen"))));
    return config.release();
}

MenuScreen *MenuParser::parseBodyCheckBoxScreen(Section &body)
{
    std::unique_ptr<CheckBoxScreenConfig> config(new CheckBoxScreenConfig);
    config->setDataFromConfig(address(take(body, "dataFromConfig", CHECK_AT("parseBodyCheckBoxScreen"))));
    return config.release();
}

MenuScreen *MenuParser::parseBodyRadioButtonScreen(Section &body)
{
    std::unique_ptr<RadioButtonScreenConfig> config(new RadioButtonScreenConfig);
    // address() refuses a null value, so a radio list must name where its choice is kept.
    config->setDataFromConfig(address(take(body, "dataFromConfig", CHECK_AT("parseBodyRadioButtonScreen"))));
    parseRadioButtons(take(body, "buttons", CHECK_AT("parseBodyRadioButtonScreen")), config.get());
    return config.release();
}

MenuScreen *MenuParser::parseBodyInputScreen(Section &body)
{
    std::unique_ptr<InputScreenConfig> config(new InputScreenConfig);
    const YAML::Node data = take(body, "dataFromConfig", CHECK_AT("parseBodyInputScreen"));
    // An input screen may have a null address, which address() would reject; the screen then keeps
    // its initial one.
    if (!data.IsNull())
        config->setDataFromConfig(address(data));
    config->setRegexp(textOrEmpty(take(body, "regexp", CHECK_AT("parseBodyInputScreen"))));
    return config.release();
}

MenuScreen *MenuParser::parseBodyInfoEnumScreen(Section &body)
{
    std::unique_ptr<InfoEnumCfgObj> config(new InfoEnumCfgObj);
    parseInfoButtons(take(body, "buttons", CHECK_AT("parseBodyInfoEnumScreen")), config.get());
    return config.release();
}

MenuScreen *MenuParser::parseBodyRebootingScreen(Section &body)
{
    std::unique_ptr<RebootingScreenConfig> config(new RebootingScreenConfig);
    config->setText(messageText(body, CHECK_AT("parseBodyRebootingScreen")));
    return config.release();
}

MenuScreen *MenuParser::parseBodyUpgradeFWScreen(Section &body)
{
    std::unique_ptr<UpgradeScreenConfig> config(new UpgradeScreenConfig);
    config->setText(messageText(body, CHECK_AT("parseBodyUpgradeFWScreen")));
    return config.release();
}

// The source comes from the caller, so that an error names the reader of the screen and not this
// helper. Unlike with localised(), a null text throws.
const std::string *MenuParser::messageText(Section &body, const std::string &source)
{
    return Localization::instance().value(text(take(body, "text", source)));
}

void MenuParser::parseRadioButtons(const YAML::Node &map, RadioButtonScreenConfig *config)
{
    // The map in the configuration is sorted by item name, so the position is what preserves the
    // description's order: items "b" then "a" get 0 and 1, though the map yields "a" first.
    int position = 0;
    for (const auto &entry : map) {
        const std::string name = text(entry.first);
        Section item(entry.second);
        const std::string key = text(take(item, "label", CHECK_AT("parseRadioButtons")));
        const std::string *label = Localization::instance().value(key);
        const std::string value = text(take(item, "value", CHECK_AT("parseRadioButtons")));
        config->addItem(name, RadioItem(position++, value, label));
    }
}

// Adds one item per entry to config. The keys that follow "dataSource" depend on its value.
void MenuParser::parseInfoButtons(const YAML::Node &map, InfoEnumCfgObj *config)
{
    int row = 0;
    for (const auto &entry : map) {
        (void)text(entry.first);  // the item's name only tells entries apart
        Section item(entry.second);
        const std::string label = text(take(item, "label", CHECK_AT("parseInfoButtons")));
        const std::string source = text(take(item, "dataSource", CHECK_AT("parseInfoButtons")));
        // The tests look for a part of the word, and "config" comes first: a source containing
        // both "config" and "localized" is read as a configuration item.
        if (contains(source, "config")) {
            const std::string data = text(take(item, "dataFromConfig", CHECK_AT("parseInfoButtons")));
            config->addConfigItem(row++, label, data);
            continue;
        }
        const std::string column = text(take(item, "dataColumn", CHECK_AT("parseInfoButtons")));
        const std::string table = text(take(item, "dataTable", CHECK_AT("parseInfoButtons")));
        const YAML::Node filterNode = take(item, "dataFilter", CHECK_AT("parseInfoButtons"));
        // A null filter becomes empty. In the copy for account 3, "{NUM_ACCOUNTS}" in the filter
        // becomes "3".
        const std::string filter =
            filterNode.IsNull() ? std::string() : replaceNumConsoles(replaceNumAccounts(text(filterNode)));
        std::string opts;
        std::string locale;
        // Only a localized source has these two keys; for other table items both stay empty.
        if (contains(source, "localized")) {
            opts = text(take(item, "valueOpts", CHECK_AT("parseInfoButtons")));
            locale = text(take(item, "valueLocale", CHECK_AT("parseInfoButtons")));
        }
        // The arguments run column, filter, table, while the description has column, table,
        // filter. All are strings, so the compiler would not notice a swap.
        config->addTableItem(row++, label, column, filter, table, opts, locale);
    }
}

void MenuParser::parseBottomScreen(const YAML::Node &map, ScreenConfig *screen)
{
    Section section(map);
    // The buttons must be set first, because the default state is checked against the buttons of
    // this very screen.
    screen->setButtons(parseScreenButtons(take(section, "buttons", CHECK_AT("parseBottomScreen"))));
    screen->setDefaultState(
        parseDefaultState(take(section, "defaultState", CHECK_AT("parseBottomScreen")), screen->buttons()));
}

ScreenButtonMap MenuParser::parseScreenButtons(const YAML::Node &sequence)
{
    ScreenButtonMap buttons;
    // A null value is accepted as an empty list; a single name or a map is an error.
    if (!sequence.IsNull() && !sequence.IsSequence()) {
        const YAML::Mark mark = sequence.Mark();
        throw Parser::EExpected(CHECK_AT("parseScreenButtons"), mark.line, mark.column, "a list of button names",
                                sequence.IsScalar() ? text(sequence) : std::string());
    }
    for (size_t i = 0; i < sequence.size(); i++) {
        const YAML::Node element = sequence[i];
        const std::string name = text(element);
        auto button = m_buttons.find(name);
        if (button == m_buttons.end()) {
            const YAML::Mark mark = element.Mark();
            throw Parser::ETokenNotExist(CHECK_AT("parseScreenButtons"), mark.line, mark.column, name);
        }
        // The pointer is shared with m_buttons, which keeps ownership. A name listed twice leaves
        // one entry.
        buttons[name] = button->second;
    }
    return buttons;
}

// Maps each key to the name of the button it has at the start. A null value gives an empty state.
KeyStateMap MenuParser::parseDefaultState(const YAML::Node &map, const ScreenButtonMap &buttons)
{
    KeyStateMap state;
    for (const auto &entry : map) {
        const std::string keyName = text(entry.first);
        // Names that are no key all convert to kKeyUnknown: the first is stored under 21, and a
        // second, different one is reported as a repeated key.
        const Key key = keyFromString(keyName);
        const YAML::Mark mark = entry.first.Mark();
        if (state.count(key))
            throw Parser::ETokenExist(CHECK_AT("parseDefaultState"), mark.line, mark.column, "key", keyName);
        const std::string button = text(entry.second);
        // It is not enough that the button exists in m_buttons; the screen itself must list it.
        // The error gives the key's place, not the button's.
        if (!buttons.count(button))
            throw Parser::ETokenNotExist(CHECK_AT("parseDefaultState"), mark.line, mark.column, button);
        state[key] = button;
    }
    return state;
}

RootScreen *MenuParser::parseRoot(const YAML::Node &map)
{
    // Row -1 lies outside the rows of the tree, which count from 0.
    std::unique_ptr<RootScreen> root(new RootScreen(std::make_shared<TreeNode>("root", -1)));
    Section section(map);
    // The value is not used; the call checks that the key is there and steps past it to "icons".
    take(section, "typeScreen", CHECK_AT("parseRoot"));
    root->setIcons(parseListIcons(take(section, "icons", CHECK_AT("parseRoot"))));
    // The root's bottom follows the same rules as a screen's, so its buttons must also be defined
    // under "buttons".
    parseBottomScreen(take(section, "bottom", CHECK_AT("parseRoot")), root.get());
    return root.release();
}

IconMap MenuParser::parseListIcons(const YAML::Node &map)
{
    IconMap icons;
    for (const auto &entry : map) {
        const std::string name = text(entry.first);
        if (icons.count(name)) {
            const YAML::Mark mark = entry.first.Mark();
            throw Parser::ETokenExist(CHECK_AT("parseListIcons"), mark.line, mark.column, "icon", name);
        }
        icons[name] = parseIcon(entry.second);
    }
    return icons;
}

Icon MenuParser::parseIcon(const YAML::Node &map)
{
    Icon icon;
    Section section(map);
    icon.setFile(text(take(section, "file", CHECK_AT("parseIcon"))));
    // The position is a section of its own, with x before y. Both must convert to int, or
    // as<int>() throws.
    Section position(take(section, "position", CHECK_AT("parseIcon")));
    icon.setX(take(position, "x", CHECK_AT("parseIcon")).as<int>());
    icon.setY(take(position, "y", CHECK_AT("parseIcon")).as<int>());
    return icon;
}

// A configuration address with the current numbers put in. It must be a text, as null throws in
// text().
std::string MenuParser::address(const YAML::Node &value)
{
    return replaceNumConsoles(replaceNumAccounts(text(value)));
}

// Replaces the first placeholder with the number of the account being expanded: with m_account at
// 3, "a{NUM_ACCOUNTS}b" becomes "a3b". The parameter hides the helper text() in here.
std::string MenuParser::replaceNumAccounts(const std::string &text) const
{
    if (!contains(text, kAccounts))
        return text;
    if (m_account == 0) {
        ULOG_WARNING("%s outside an expansion of accounts, left as written: %s", kAccounts, text.c_str());
        return text;
    }
    return replaceFirst(text, kAccounts, std::to_string(m_account));
}

std::string MenuParser::replaceNumConsoles(const std::string &text) const
{
    if (!contains(text, kConsoles))
        return text;
    // 0 means no expansion is running. Numbers start at 1, so 0 cannot be a real console.
    if (m_console == 0) {
        ULOG_WARNING("%s outside an expansion of consoles, left as written: %s", kConsoles, text.c_str());
        return text;
    }
    return replaceFirst(text, kConsoles, std::to_string(m_console));
}

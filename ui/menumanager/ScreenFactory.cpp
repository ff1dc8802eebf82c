// Screen factory: the type table and the wiring of every screen it makes.
#include "menumanager/ScreenFactory.h"

#include <QWidget>

#include "calls/CallsManager.h"
#include "log/Log.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/menuconfig/ConfigObject.h"
#include "menumanager/screens/AddContactScreen.h"
#include "menumanager/screens/AddGroupScreen.h"
#include "menumanager/screens/BLFPickupScreen.h"
#include "menumanager/screens/BluetoothDeviceScreen.h"
#include "menumanager/screens/BluetoothSavedDevicesOptionsScreen.h"
#include "menumanager/screens/BluetoothSavedDevicesScreen.h"
#include "menumanager/screens/BluetoothScanScreen.h"
#include "menumanager/screens/BacklightTimeScreen.h"
#include "menumanager/screens/BaseCounterScreen.h"
#include "menumanager/screens/BrightnessScreen.h"
#include "menumanager/screens/CallScreen.h"
#include "menumanager/screens/CheckAccessScreen.h"
#include "menumanager/screens/CommandQuestionScreen.h"
#include "menumanager/screens/CustomDNDScreen.h"
#include "menumanager/screens/DateTimeSettingsScreen.h"
#include "menumanager/screens/DialNumber.h"
#include "menumanager/screens/EditContactScreen.h"
#include "menumanager/screens/EditGroupScreen.h"
#include "menumanager/screens/ErrorScreen.h"
#include "menumanager/screens/Forward.h"
#include "menumanager/screens/HoldCallsListScreen.h"
#include "menumanager/screens/ImagesScreen.h"
#include "menumanager/screens/RConferenceHoldCallsScreen.h"
#include "menumanager/screens/Transfer.h"
#include "menumanager/screens/HistoryCallScreen.h"
#include "menumanager/screens/HistoryInfoScreen.h"
#include "menumanager/screens/HistoryOptsScreen.h"
#include "menumanager/screens/HistorySearchContactScreen.h"
#include "menumanager/screens/InfoEnumScreen.h"
#include "menumanager/screens/InputScreen.h"
#include "menumanager/screens/LDAPContactsScreen.h"
#include "menumanager/screens/MenuState.h"
#include "menumanager/screens/PBContactsOptsScreen.h"
#include "menumanager/screens/PBGroupsOptsScreen.h"
#include "menumanager/screens/PBInfoScreen.h"
#include "menumanager/screens/PBSearchContactScreen.h"
#include "menumanager/screens/PhoneBookContactsScreen.h"
#include "menumanager/screens/PhoneBookGroupsScreen.h"
#include "menumanager/screens/QuestionScreen.h"
#include "menumanager/screens/RadioButtonScreen.h"
#include "menumanager/screens/RadioButtonTimeZoneScreen.h"
#include "menumanager/screens/SoundVolumeScreen.h"
#include "menumanager/screens/TransparencyCounterScreen.h"
#include "menumanager/screens/RebootingScreen.h"
#include "menumanager/screens/SecurityModeScreen.h"
#include "menumanager/screens/CipherTypeScreen.h"
#include "menumanager/screens/RemoteBookContactsOptsScreen.h"
#include "menumanager/screens/RemoteBookContactsScreen.h"
#include "menumanager/screens/RemoteBookGroupsOptsScreen.h"
#include "menumanager/screens/RemoteBookGroupsScreen.h"
#include "menumanager/screens/RemoteBookSaveScreen.h"
#include "menumanager/screens/RemoteBookSearchScreen.h"
#include "menumanager/screens/RemoteBookUpdateScreen.h"
#include "menumanager/screens/RingtonesScreen.h"
#include "menumanager/screens/RootState.h"
#include "menumanager/screens/SelectCallingNumberScreen.h"
#include "menumanager/screens/UpgradeScreen.h"
#include "menumanager/screens/VoiceMailScreen.h"
#include "menumanager/screens/WiFiAvailableNetworkInfoScreen.h"
#include "menumanager/screens/WiFiAvailableNetworkInputScreen.h"
#include "menumanager/screens/WiFiAvailableNetworksScreen.h"
#include "menumanager/screens/WiFiNetworkScreen.h"
#include "menumanager/screens/WiFiSavedNetworksOptionsScreen.h"
#include "menumanager/screens/WiFiSavedNetworksScreen.h"
#include "tests/TestManager.h"

namespace {
// A request by name looks up the config object in the menu tree, and the object's numeric type
// then picks a constructor from a table. Two types lead to persistent screens instead and go
// through their own getters. A new screen is wired before it is handed out: its enter signal leads
// to ScreenStack and its area widgets go to the window. The window and the root config have to be
// set before the first request, because the constructors receive whatever is stored at that
// moment.
const char kLogSource[] = "menumanager/ScreenFactory";

using Creator = BaseScreen *(*)(MenuConfig::MenuScreen *config, MenuWindow *window);

// Gives each screen class a plain function with one common signature, so that the table can hold
// constructors as pointers. T must derive from BaseScreen and be constructible from a config and a
// window. The screen is returned unwired; createByConfig passes it through wire().
template <typename T>
BaseScreen *make(MenuConfig::MenuScreen *config, MenuWindow *window)
{
    return new T(config, window);
}

// One line of the type table. Several types may share a class, as 18 to 25 all make an
// InputScreen, but a type should appear once, because the search stops at the first match.
struct TypeRow {
    MenuConfig::ScreenType type;
    // Null: the type has a screen class that is not part of the program yet (or none, as
    // "checkBox" and "ChooseWidget"); the request ends in "NOT created".
    Creator create;
};

// The types of the menu description that name a screen class. 2 and 87 are the persistent
// screens, answered before this table is read.
const TypeRow kTypes[] = {
    {0, make<MenuState>},
    {7, make<HoldCallsListScreen>}, {8, make<RConferenceHoldCallsScreen>},
    {10, make<RadioButtonScreen>},
    {11, make<RadioButtonTimeZoneScreen>},
    {12, make<RingtonesScreen>}, {13, make<ImagesScreen>},
    {14, make<SecurityModeScreen>}, {15, make<CipherTypeScreen>}, {16, nullptr},
    {18, make<InputScreen>}, {19, make<InputScreen>}, {20, make<InputScreen>}, {21, make<InputScreen>},
    {22, make<InputScreen>}, {23, make<InputScreen>}, {24, make<InputScreen>}, {25, make<InputScreen>},
    {30, make<DateTimeSettingsScreen>},
    {31, make<QuestionScreen>},
    {32, make<CommandQuestionScreen>},
    {35, make<RemoteBookContactsScreen>}, {36, make<RemoteBookGroupsScreen>},
    {37, make<RemoteBookContactsOptsScreen>}, {38, make<RemoteBookGroupsOptsScreen>},
    {39, make<RemoteBookSearchScreen>}, {40, make<RemoteBookUpdateScreen>}, {41, make<RemoteBookSaveScreen>},
    {42, make<LDAPContactsScreen>},
    {43, make<PhoneBookGroupsScreen>}, {44, make<PhoneBookContactsScreen>},
    {45, make<PBContactsOptsScreen>}, {46, make<PBGroupsOptsScreen>},
    {47, make<PBInfoScreen>}, {48, make<EditContactScreen>}, {49, make<AddContactScreen>},
    {50, make<AddGroupScreen>}, {51, make<EditGroupScreen>},
    {52, make<PBSearchContactScreen>}, {53, make<SelectCallingNumberScreen>},
    {54, make<UpgradeScreen>},
    {55, make<BaseCounterScreen>}, {56, make<BrightnessScreen>}, {57, make<BacklightTimeScreen>},
    {58, make<SoundVolumeScreen>}, {59, make<TransparencyCounterScreen>},
    {60, make<Transfer>},
    {61, make<Forward>},
   
    {62, make<InfoEnumScreen>},
    {63, make<HistoryCallScreen>}, {64, make<HistoryCallScreen>}, {65, make<HistoryCallScreen>},
    {66, make<HistoryCallScreen>}, {67, make<HistoryOptsScreen>}, {68, make<HistoryInfoScreen>},
    {69, make<HistorySearchContactScreen>}, {70, make<CustomDNDScreen>},
    {71, make<TestManager>},
    {72, make<VoiceMailScreen>}, {73, make<VoiceMailInfoScreen>},
    {74, make<RebootingScreen>},
    {75, nullptr}, {76, make<WiFiNetworkScreen>}, {77, make<WiFiSavedNetworksScreen>}, {78, make<WiFiSavedNetworksOptionsScreen>}, {79, make<WiFiAvailableNetworksScreen>}, {80, make<WiFiAvailableNetworkInfoScreen>},
    {81, make<WiFiAvailableNetworkInputScreen>},
    {82, make<BluetoothDeviceScreen>}, {83, make<BluetoothSavedDevicesScreen>}, {84, make<BluetoothScanScreen>},
    {85, make<BluetoothSavedDevicesOptionsScreen>},
    {86, make<CheckAccessScreen>},
};

// Linear search; null means that the type has no row at all. That differs from a row with a null
// creator: type 16 is found but makes nothing, while an unlisted type is also logged as unknown.
const TypeRow *findType(MenuConfig::ScreenType type)
{
    for (const TypeRow &row : kTypes)
        if (row.type == type)
            return &row;
    return nullptr;
}

// Name for the log line only. The pointer is not owned by the caller, so use it at once. config
// must not be null.
const char *nodeName(const MenuConfig::ConfigObject *config)
{
    // A config object may have no tree node; the empty text keeps the log call valid in that case.
    return config->treeNode() ? config->treeNode()->name().c_str() : "";
}
}  // namespace

ScreenFactory &ScreenFactory::instance()
{
    // The object lives on the heap behind a static pointer, so its destructor does not run during
    // program exit and the pointers it holds stay untouched then.
    static ScreenFactory *factory = new ScreenFactory;
    return *factory;
}

MenuConfig::ConfigObject *ScreenFactory::getConfigObject(const std::string &name) const
{
    // Until setMenuConfig() has run there is no root, and a lookup then fails just like one for an
    // absent name: an error line and null.
    MenuConfig::ConfigObject *config = m_root ? m_root->find(name) : nullptr;
    if (!config)
        ULOG_ERROR("Config Object '%s' Not Found", name.c_str());
    return config;
}

// The access check comes before the lookup, so a guarded name gets the check screen even if its
// own config is absent. The three conditions run left to right: required() is asked only for a
// guarded name that has not been passed yet.
BaseScreen *ScreenFactory::create(const std::string &name)
{
    // The system settings open past the access check only, however they are asked for.
    if (CheckAccessScreen::guards(name) && !CheckAccessScreen::passed() && CheckAccessScreen::required())
        return CheckAccessScreen::createFor(name);
    MenuConfig::ConfigObject *config = getConfigObject(name);
    // getConfigObject() has already logged the name; this second line marks that a screen request
    // failed because of it.
    if (!config) {
        ULOG_ERROR("Config is null");
        return nullptr;
    }
    return createByConfig(config);
}

// Goes from config object to finished screen. A null return has been logged here, and callers such
// as ScreenStack::showScreen() accept null.
BaseScreen *ScreenFactory::createByConfig(MenuConfig::ConfigObject *config)
{
    if (!config) {
        ULOG_ERROR("Config is null");
        return nullptr;
    }
    // The two persistent types must be answered before the table search, since they have no rows
    // there and would end as unknown. Their getters look up the config by a fixed name, so the
    // object passed in only selects the screen.
    if (config->type() == MenuConfig::kScreenDialNumber)
        return getDialNumber();
    if (config->type() == MenuConfig::kScreenBLFPickup)
        return getBLFPickup();
    const TypeRow *row = findType(config->type());
    if (!row)
        ULOG_ERROR("Unknown type screen: %d", config->type());
    // Covers both failures. An unknown type gives two error lines, the number and then the name; a
    // known type with a null creator gives only this one.
    if (!row || !row->create) {
        ULOG_ERROR("Screen '%s' NOT created", nodeName(config));
        return nullptr;
    }
    // The constructors take a MenuScreen, so the general config object is cast down first. For an
    // object of another kind the cast gives null, and that null is what the constructor receives.
    return wire(row->create(dynamic_cast<MenuConfig::MenuScreen *>(config), m_window));
}

// Returns its argument so that a construction can be wrapped in one expression. Call it once for a
// screen: a second call would connect the enter signal again.
BaseScreen *ScreenFactory::wire(BaseScreen *screen)
{
    connectEnterSignal(screen);
    attachWidgets(screen);
    return screen;
}

// The cast passes a null from the lookup through, so an absent name needs no test here. An object
// of another kind gives null without a log line.
MenuConfig::ScreenConfig *ScreenFactory::screenConfig(const std::string &name) const
{
    return dynamic_cast<MenuConfig::ScreenConfig *>(getConfigObject(name));
}

// Only the widgets are attached, not the enter signal: emitting enterToScreen on the root does not
// lead to the stack through this class.
BaseScreen *ScreenFactory::getRootState()
{
    if (!m_rootState) {
        // The config root and window are taken at this first call. Setting others later does not
        // reach a root screen that already exists.
        m_rootState = new RootState(m_root, m_window);
        attachWidgets(m_rootState);
    }
    return m_rootState;
}

CallScreen *ScreenFactory::getCallScreen()
{
    if (!m_callScreen) {
        // The member is set before the steps below, so a nested request for the call screen during
        // them would get this object and not make a second one.
        m_callScreen = new CallScreen(m_window);
        wire(m_callScreen);
        CallsManager::getInstance().setCallScreen(m_callScreen);
        // One screen serves four call views, each with its own config. A name absent from the menu
        // description is logged and handed on as null.
        m_callScreen->setIncomingCallConfig(getConfigObject("IncomingCall"));
        m_callScreen->setAnsweredCallConfig(getConfigObject("AnsweredCall"));
        m_callScreen->setOutcomingCallConfig(getConfigObject("OutcomingCall"));
        m_callScreen->setLocalConferenceConfig(getConfigObject("LocalConference"));
    }
    return m_callScreen;
}

BaseScreen *ScreenFactory::getDialNumber()
{
    if (!m_dialNumber) {
        // wire() returns BaseScreen, which is the member's type, so making, wiring and storing fit
        // in one line.
        m_dialNumber = wire(new DialNumber(screenConfig("DialNumber"), m_window));
    }
    return m_dialNumber;
}

BaseScreen *ScreenFactory::getErrorScreen()
{
    if (!m_errorScreen) {
        m_errorScreen = wire(new ErrorScreen(screenConfig("ErrorMessage"), m_window));
    }
    return m_errorScreen;
}

BLFPickupScreen *ScreenFactory::getBLFPickup()
{
    if (!m_blfPickup) {
        // Stored first and wired afterwards, because wire() returns a plain BaseScreen that could
        // not be assigned to this more specific pointer.
        m_blfPickup = new BLFPickupScreen(screenConfig("BLFPickup"), m_window);
        wire(m_blfPickup);
    }
    return m_blfPickup;
}

// Does nothing without a window, so screens can be made before one is set, but their widgets are
// then not placed later by this class.
void ScreenFactory::attachWidgets(BaseScreen *screen)
{
    if (m_window && screen)
        m_window->addScreenWidgets(screen);
}

void ScreenFactory::placeWidgets(BaseScreen *screen, QWidget *window)
{
    if (!screen || !window)
        return;
    // A main window has its own frame for the areas, so the plain reparenting below must not run
    // for it.
    if (auto *menuWindow = qobject_cast<MenuWindow *>(window)) {
        menuWindow->addScreenWidgets(screen);
        return;
    }
    for (QWidget *area : {static_cast<QWidget *>(screen->getTopWidget()), static_cast<QWidget *>(screen->getMainWidget()),
                          static_cast<QWidget *>(screen->getBottomWidget())}) {
        // A screen may lack any of its three areas. hide() is called after setParent() because a
        // child that was not hidden explicitly would appear as soon as its new parent is shown.
        if (area) {
            area->setParent(window);
            area->hide();
        }
    }
}

void ScreenFactory::connectEnterSignal(BaseScreen *screen)
{
    // The screen is also the context object, so the connection ends with it and the lambda cannot
    // run on a deleted screen. The overload is named because enterToScreen has more than one form.
    // The direct connection runs showScreen() inside the emit, which takes over the message.
    QObject::connect(
        screen, QOverload<ScreenMsg *>::of(&BaseScreen::enterToScreen), screen,
        [screen](ScreenMsg *message) { ScreenStack::instance().showScreen(screen, message); }, Qt::DirectConnection);
}

void ScreenFactory::reset()
{
    delete m_rootState;
    delete m_callScreen;
    delete m_dialNumber;
    delete m_errorScreen;
    delete m_blfPickup;
    // The getters test these pointers for null, so clearing them makes the next request build new
    // screens.
    m_rootState = m_dialNumber = m_errorScreen = nullptr;
    m_callScreen = nullptr;
    m_blfPickup = nullptr;
    m_window = nullptr;
    m_root = nullptr;
}

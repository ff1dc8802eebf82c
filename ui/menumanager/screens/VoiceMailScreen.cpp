// Voice-mail screens.
#include "menumanager/screens/VoiceMailScreen.h"

#include "audio/Audio.h"
#include "calls/CallsManager.h"
#include "configmanager/RConfiguration.h"
#include "log/Log.h"
#include "menumanager/AccountManager.h"
#include "menumanager/MenuWindow.h"
#include "menumanager/MessageSender.h"
#include "menumanager/ScreenFactory.h"
#include "menumanager/ScreenStack.h"
#include "menumanager/StyleManager.h"
#include "menumanager/customwidgets/FieldButton.h"
#include "menumanager/customwidgets/Fields.h"
#include "menumanager/customwidgets/Label.h"
#include "menumanager/customwidgets/VoiceMailWidgets.h"
#include "menumanager/MWIController.h"
#include "menumanager/menuconfig/Localization.h"
#include "menumanager/menuconfig/ScreenConfigs.h"

namespace {
// Builds the voice-mail list from the menu tree and the Enable setting of each account, and builds
// it again when a notice changes which accounts are enabled. The call keys differ in the audio
// mode they pass to processMakeCall(), which takes the account from the selected row and reads the
// number at that moment. m_rowsFor records which accounts the rows stand for, so that a notice can
// be compared with them. The second screen fetches its counts from MWIController when it is shown.
const char kLogSource[] = "menumanager/screens/VoiceMailScreen";

std::string commonNode(int account)
{
    return "config.VoIP.Accounts.Account" + std::to_string(account) + ".Common";
}

// A missing config or tree node gives an empty name, so the info screen's constructor can pass its
// config on unchecked.
const char *nodeNameOf(const MenuConfig::ConfigObject *config)
{
    return config && config->treeNode() ? config->treeNode()->name().c_str() : "";
}
}  // namespace

using CustomWidgets::VoiceMailButton;

VoiceMailScreen::VoiceMailScreen(MenuConfig::MenuScreen *config, MenuWindow *window) : MenuState(config, window)
{
    fillRows();
    updateSoftkeys();
    // Enable is watched for the accounts that are off as well, otherwise switching one on would
    // not add its row. Account 2 gives the key "config.VoIP.Accounts.Account2.Common,Enable".
    AccountManager::forEachAccount([this](int account) { m_keys.push_back(commonNode(account) + ",Enable"); });
    MessageSender::instance().cmAttach(*this, m_keys);
}

VoiceMailScreen::~VoiceMailScreen()
{
    // Detaching uses the same key list as attaching, so m_keys must not change in between.
    MessageSender::instance().cmDetach(*this, m_keys);
}

std::vector<int> VoiceMailScreen::enabledAccounts()
{
    std::vector<int> accounts;
    AccountManager::forEachAccount([&](int account) {
        // An account without a stored Enable counts as disabled. fillRows() applies the same test,
        // which keeps m_rowsFor in step with the rows.
        if (RConfiguration::optionalBool(commonNode(account), "Enable").value_or(false))
            accounts.push_back(account);
    });
    return accounts;
}

void VoiceMailScreen::fillRows()
{
    // Recorded before the early return, so configNotify() has a current list to compare with even
    // when there is no menu node.
    m_rowsFor = enabledAccounts();
    const MenuConfig::ConfigObject *config = getConfig();
    if (!config || !config->treeNode())
        return;
    ScreenFactory &factory = ScreenFactory::instance();
    int made = 0;
    for (const std::string &name : config->treeNode()->children()) {
        MenuConfig::ConfigObject *child = factory.getConfigObject(name);
        if (!child)
            continue;
        const int account = VoiceMailButton::accountOfNode(nodeNameOf(child));
        if (account < 0) {
            ULOG_ERROR("%s(): No account digit at the end of '%s': no row", "fillRows", nodeNameOf(child));
            continue;
        }
        if (!RConfiguration::optionalBool(commonNode(account), "Enable").value_or(false))
            continue;
        auto *row = new VoiceMailButton(child, m_fields);
        row->setScreenName(name);
        // Earlier children may have no row: the tree place is the upper bound.
        const int place = child->treeNode()->row();
        // Example: the children have places 0, 1 and 2 and the account at place 1 is disabled. The
        // last child asks for place 2 while one row exists, so min(2, 1) inserts it at 1. A
        // negative place appends the row.
        m_fields->insertWidget(place < 0 ? m_fields->count() : std::min(place, m_fields->count()), row);
        ++made;
    }
    m_fields->updateCount(made);
}

void VoiceMailScreen::updateSoftkeys()
{
    const bool rows = m_fields->count() > 0;
    setSoftkey(2, rows ? "buttonInfo" : "");
    setSoftkey(3, rows ? "buttonMakeCall" : "");
}

void VoiceMailScreen::configNotify(const ObserverKeyList &keys)
{
    bool enable = false;
    for (const auto &key : keys) {
        ULOG_DEBUG("Node: %s; Param: %s", std::get<0>(key).c_str(), std::get<1>(key).c_str());
        // One Enable key is enough to go on; the loop still runs to its end so that each key is
        // logged.
        enable = enable || std::get<1>(key) == "Enable";
    }
    // A notice may repeat a value: the rows (and the selection) stay while the same
    // accounts are enabled.
    if (!enable || enabledAccounts() == m_rowsFor)
        return;
    // fillRows() just adds rows, so the old ones go first. The softkeys depend on the new row
    // count, and the selection needs the new rows.
    m_fields->removeAllFields();
    fillRows();
    updateSoftkeys();
    m_fields->selectFirstField();
}

// Returns true even when nothing is dialled, because processMakeCall() reports no result. The
// speaker and headset handlers do the same.
bool VoiceMailScreen::actionOffhook(BaseScreen *)
{
    processMakeCall(AudioMode::Handset);
    return true;
}

bool VoiceMailScreen::actionSpeaker(BaseScreen *)
{
    processMakeCall(AudioMode::Handsfree);
    return true;
}

bool VoiceMailScreen::actionHeadset(BaseScreen *)
{
    processMakeCall(AudioMode::Headset);
    return true;
}

void VoiceMailScreen::actionMakeCall()
{
    processMakeCall(AudioMode::NotInitialized);
}

void VoiceMailScreen::processMakeCall(uint8_t mode)
{
    // Null when no field is selected or the field is not a voice-mail row; the key press then has
    // no effect.
    auto *row = qobject_cast<VoiceMailButton *>(m_fields->currentField());
    if (!row)
        return;
    const int account = row->account();
    const std::optional<std::string> number = RConfiguration::optionalString(commonNode(account), "VoiceMailNumber");
    // A missing parameter is an error and ends here. A parameter that is present but empty is the
    // normal "not set yet" case and leads to the entry screen below.
    if (!number) {
        ULOG_ERROR("%s(): Param '%s' not found", "processMakeCall", "VoiceMailNumber");
        return;
    }
    if (!number->empty()) {
        // The audio device is chosen before the call is started.
        selectAudio(mode);
        CallsManager::getInstance().commonProcessMakeCall(*number, account);
        return;
    }
    // The menu node is spelled "VoicemailNumber" and the parameter "VoiceMailNumber"; keep each as
    // it is.
    const std::string entry = "Settings.System.Accounts.Account" + std::to_string(account) + ".VoicemailNumber";
    ScreenStack::instance().showScreen(ScreenFactory::instance().create(entry), nullptr);
}

void VoiceMailScreen::selectAudio(uint8_t mode)
{
    Audio &audio = Audio::getInstance();
    // Outside standby the audio mode in use stays, whichever key was pressed.
    if (!audio.isStandby())
        return;
    if (mode == AudioMode::NotInitialized)
        audio.selectCallDevice();
    else
        audio.setMode(mode);
}

VoiceMailInfoScreen::VoiceMailInfoScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : Screen(config, window),
      m_head(new Label(config ? config->label() : nullptr, window ? window->getTopWidget() : nullptr)),
      m_fields(new ButtonFieldsWidget(0, window ? window->getMainWidget() : nullptr)),
      m_account(VoiceMailButton::accountOfNode(nodeNameOf(config)))
{
    setTopWidget(m_head);
    setMainWidget(m_fields);
    StyleManager &style = StyleManager::instance();
    m_fields->setSpacers(style.fieldButtonMenuSpacerLeft(), style.fieldButtonMenuSpacerRight());
    m_fields->setFitToHeight(true);
}

void VoiceMailInfoScreen::show(ScreenMsg *msg)
{
    // show() can run more than once on the same object; without this, four more rows would be
    // added each time.
    m_fields->removeAllFields();
    const MWIController::Info info = MWIController::instance().getInfo(m_account);
    const struct {
        const char *key;
        const char *fallback;
        int32_t count;
    } rows[] = {
        {"loc.New", "New", info.record.newMessages},
        {"loc.UrgentNew", "Urgent new", info.record.newUrgent},
        {"loc.Saved", "Saved", info.record.oldMessages},
        {"loc.UrgentSaved", "Urgent saved", info.record.oldUrgent},
    };
    for (const auto &row : rows) {
        // When the info is not valid, -1 is passed in place of each count, so an unknown count is
        // not presented as a real number.
        const std::string text = Localization::instance().text(row.key, row.fallback) + ": " +
                                 CustomWidgets::countText(info.valid ? row.count : -1).toStdString();
        m_fields->addWidget(new CWInfoButton(text, m_fields));
    }
    m_fields->updateCount(m_fields->count());
    Screen::show(msg);
}

void VoiceMailInfoScreen::moveUp()
{
    m_fields->selectPreviousField();
}

void VoiceMailInfoScreen::moveDown()
{
    m_fields->selectNextField();
}

void VoiceMailInfoScreen::actionBack()
{
    ScreenStack::instance().exitScreen(nullptr);
}

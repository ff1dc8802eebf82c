// The ring-tone chooser.
#include "menumanager/screens/RingtonesScreen.h"

#include <phone/sundry.h>

#include "audio/Audio.h"
#include "configmanager/RConfiguration.h"
#include "database/DatabaseIds.h"
#include "log/Log.h"

namespace {
const char kLogSource[] = "menumanager/screens/RingtonesScreen";
const int kControlTimeoutMs = 30000;
// The parameter is "Account" followed by the account number.
const size_t kAccountPrefix = sizeof("Account") - 1;
// Position of the one soft key that changes between Play and Stop with m_playing.
const int kPlaySoftkey = 2;
}  // namespace

RingtonesScreen::RingtonesScreen(MenuConfig::MenuScreen *config, MenuWindow *window)
    : CatalogueScreen(config, window, DatabasePath::sounds, DatabaseId::sounds)
{
    unpack("ringtone");
    fillMainWidget();
    subscribe();
}

RingtonesScreen::~RingtonesScreen() = default;

// Builds one row per ring tone and gives each the action that stores it. The account number is
// what follows the prefix in the parameter: "Account3" has 8 characters, more than the prefix's 7,
// and gives "3"; a bare "Account" gives an empty string, which the choice refuses.
void RingtonesScreen::fillMainWidget()
{
    // A missing option and one stored as an empty string both end at the default ring tone.
    std::string current = RConfiguration::optionalString(m_node, m_param).value_or(std::string());
    if (current.empty())
        current = Audio::kDefaultRingtone;
    const std::string account = m_param.size() > kAccountPrefix ? m_param.substr(kAccountPrefix) : std::string();
    fillRows("SELECT name FROM Ringtones;", {}, current, [account](CatalogueRow *row) {
        const std::string name = row->name();
        // Account and name are captured by value: the choice runs after this function has returned
        // and its locals are gone. It reports true only when the tool ended with 0.
        row->setChoice([account, name] {
            // A parameter without an account number names no account to set.
            if (account.empty() || account.find_first_not_of("0123456789") != std::string::npos) {
                ULOG_ERROR("No account in the ring-tone parameter: %s not set", name.c_str());
                return false;
            }
            // One argument each, no shell: blanks and quotes stay part of the name.
            const char *const argv[] = {"control", "ringtone", "set", account.c_str(), name.c_str(), nullptr};
            const int status = runExec(argv, kControlTimeoutMs);
            if (status != 0)
                ULOG_ERROR("control ringtone set %s ended with %d", account.c_str(), status);
            return status == 0;
        });
    });
}

// The soft key and m_playing change only after the player has accepted the file, so a refused
// preview leaves Play on offer.
void RingtonesScreen::actionPlay()
{
    if (m_playing)
        return;
    CatalogueRow *row = currentRow("actionPlay");
    if (!row || !row->usable("Preview"))
        return;
    // Stop is offered only for a preview that plays (not outside standby, not with the
    // ringer silenced).
    if (!Audio::getInstance().playRingtoneFile(row->name())) {
        ULOG_INFO("%s(): No preview outside standby or with the ringer silenced", "actionPlay");
        return;
    }
    setSoftkey(kPlaySoftkey, "buttonStop");
    m_playing = true;
}

// Does nothing unless a preview of this screen plays. Moves, hide() and an incoming call can
// therefore call it every time without cutting off a tone started elsewhere.
void RingtonesScreen::actionStop()
{
    if (!m_playing)
        return;
    Audio::getInstance().stopTone();
    setSoftkey(kPlaySoftkey, "buttonPlay");
    m_playing = false;
}

// The preview belongs to the highlighted row, so it ends before the highlight leaves that row.
void RingtonesScreen::moveUp()
{
    actionStop();
    CatalogueScreen::moveUp();
}

void RingtonesScreen::moveDown()
{
    actionStop();
    CatalogueScreen::moveDown();
}

void RingtonesScreen::hide()
{
    actionStop();
    CatalogueScreen::hide();
}

bool RingtonesScreen::processVoIPCallReceiveInvite(const uint8_t *)
{
    actionStop();
    return false;
}

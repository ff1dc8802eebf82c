// Configuration readers against fixtures: defaults, the "config." retry, booleans, numbers,
// truncation, services, codecs, BLF keys and secrets.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core_test_env.h"
#include "init_config/init_config.h"
#include "core/mapped_ports.h"
#include "phone/cloak.h"

// Each test writes configuration text, loads it through loaded_config and hands the object
// straight to one or more readers. It then checks the global records they fill, the
// re-initialisation flags they raise and, in some tests, the captured log. Those globals outlive a
// test, so the fixture puts them back to defaults before each one. Within a test the state is kept
// on purpose: the step tables run in order, and a row's expected values can depend on what earlier
// rows left behind.
static const std::string &g_root = core_test::root();

using core_test::loaded_config;

namespace {

struct Readers : ::testing::Test {
    std::string log;
    void SetUp() override
    {
        log = core_test::capture_log("readers.log");
        mapped_ports_reset();
        load_default_config();
        // The tests compare flags and remote actions with exact values, and the BLF reader reports
        // a change against the entry stored before. Anything left from an earlier test would shift
        // those results.
        clear_reinit_flags();
        clearAllVASRemoteActions();
        memset(blf_entries, 0, sizeof blf_entries);
    }
    std::string logged() { return phone_test::readFile(log); }
};


// One line of configuration text for account n; rest is the node path, the parameter and its
// value, separated by spaces. n counts from 1 but the records count from 0, so acc(1, "Common
// Number 5") ends up in accounts[0]. The closing newline lets calls be joined with +.
std::string acc(int n, const std::string &rest)
{
    return "config.VoIP.Accounts.Account" + std::to_string(n) + "." + rest + "\n";
}

}  // namespace

TEST_F(Readers, ProcessSipValuesAndDefaults)
{
    // Longer than the 127 characters a text field keeps, so the reader has to cut it.
    std::string long_number(200, '7');
    loaded_config cfg(acc(1, "Common Enable true") + acc(1, "Common Number " + long_number) +
                      acc(1, "SIP.Proxy.ProxyList.Proxy1 RegistrationServer reg.example:70000") +
                      acc(1, "SIP.Proxy.ProxyList.Proxy1 ProxyServer proxy.example:5080") +
                      acc(1, "SIP.Proxy.ProxyList.Proxy3 ProxyServer third.example") +
                      acc(1, "SIP.Proxy.Common ProxyServerControlPeriod 30") +
                      acc(1, "SIP.Common Transport TLS") + acc(1, "SIP.Common TimerT1 0") +
                      acc(1, "SIP.Common TimerB 40000") + acc(1, "SIP.Common UserAgentPort 0") +
                      acc(1, "SIP.Additional UseReplaces TRUE") + acc(1, "SIP.Additional InsertIPInCallID true") +
                      acc(1, "SIP.Conference Server conf@10.0.0.9:5070") + acc(1, "SIP.Conference Mode remote") +
                      // The second account without the "config." prefix.
                      "VoIP.Accounts.Account2.Common Number 1002\n"
                      "VoIP.Accounts.Account2.SIP.Common Transport bogus\n"
                      "VoIP.Accounts.Account2.SIP.Conference Server justauser\n");
    processSip(cfg.obj);
    const sip_profile &p = profiles[0];
    EXPECT_EQ(127u, strlen(accounts[0].Number)) << "texts keep 127 characters";
    EXPECT_EQ(1, p.Enable);
    EXPECT_EQ(1, accounts[0].enabled);
    // The host survives although its port, 70000, is out of range; the port falls back to 5060
    // with a log line. A proxy's valid port stays part of the ProxyServer text, as the next check
    // shows.
    EXPECT_STREQ("reg.example", p.servers[0].RegistrationServer);
    EXPECT_STREQ("proxy.example:5080", p.servers[0].ProxyServer);
    // Proxy1 and Proxy3 are given and Proxy2 is not, so the count is 1 and third.example is not
    // reached.
    EXPECT_EQ(1, p.proxy_count) << "counting stops at the first empty ProxyServer";
    EXPECT_EQ(2, p.proxy_mode);
    // One bit per server entry: only Proxy1 names a registrar, which gives bit 0.
    EXPECT_EQ(1u, p.registration_mask);
    // The period is configured in seconds and stored in milliseconds: 30 becomes 30000.
    EXPECT_EQ(30000, p.ProxyServerControlPeriod);
    EXPECT_EQ(TRANSPORT_TLS, p.Transport);
    // A configured 0 is not taken over: T1 reads 500 and, below, the user agent port reads 5060.
    // TimerB shows that a usable value passes unchanged.
    EXPECT_EQ(500, p.TimerT1);
    EXPECT_EQ(4000, p.TimerT2);
    EXPECT_EQ(40000, p.TimerB);
    EXPECT_EQ(5060, accounts[0].user_agent_port);
    EXPECT_EQ(0, p.UseReplaces) << "booleans are true only as \"true\"";
    EXPECT_EQ(1, p.InsertIPInCallID);
    EXPECT_EQ(1, p.remote_conference);
    // The conference server is split at '@' and ':' into user, host and port. Without an '@' the
    // whole text becomes the user and the host stays empty, as account 2's "justauser" shows
    // below.
    EXPECT_STREQ("conf", p.conf_user);
    EXPECT_STREQ("10.0.0.9", p.conf_host);
    EXPECT_STREQ("5070", p.conf_port);
    EXPECT_EQ(1800, p.Interval) << "absent: default kept";

    EXPECT_STREQ("1002", accounts[1].Number);
    EXPECT_EQ(0, profiles[1].Transport);
    EXPECT_STREQ("justauser", profiles[1].conf_user);
    EXPECT_STREQ("", profiles[1].conf_host);
    EXPECT_EQ(10, profiles[2].DialTimeout) << "a missing account keeps its defaults";

    std::string text = logged();
    EXPECT_NE(std::string::npos, text.find("Wrong sip port value 70000 - not in [1:65535], setting to default [5060]"));
    EXPECT_NE(std::string::npos, text.find("wrong transport value: bogus, must be [0-4] - using 0 (UDP,TCP)"));
    // Account 3 is absent from the text. Its missing node is reported once, not once for each
    // value looked up in it.
    EXPECT_EQ(1u, phone_test::countOf(text, "Node(config.VoIP.Accounts.Account3) was expected"));

    // A later read without the period keeps it.
    loaded_config again(acc(1, "Common Enable true"));
    processSip(again.obj);
    EXPECT_EQ(30000, profiles[0].ProxyServerControlPeriod);
}

TEST_F(Readers, SecretsAreDecryptedAndNeverLogged)
{
    mkdir((g_root + "/etc").c_str(), 0755);
    mkdir((g_root + "/etc/cloak").c_str(), 0700);
    char secret[128] = "s3cret-pass";
    // The buffer is encrypted in place: from here on secret holds the stored form, which goes into
    // the configuration text below. The array is larger than the password because that form needs
    // more room.
    ASSERT_EQ(0, encryptConfigurationParameter(0, secret, sizeof secret));
    loaded_config cfg(acc(1, "Common Enable true") + acc(1, std::string("SIP.Common AuthPassword ") + secret) +
                      acc(2, "Common Enable true") + acc(2, "SIP.Common AuthPassword not-base64!"));
    processSip(cfg.obj);
    EXPECT_STREQ("s3cret-pass", accounts[0].AuthPassword);
    // The password is read by both processSip and processAccounts, so the second path must give
    // the clear text as well.
    processAccounts(cfg.obj);
    EXPECT_STREQ("s3cret-pass", accounts[0].AuthPassword);
    std::string text = logged();
    EXPECT_EQ(std::string::npos, text.find("s3cret-pass"));
    // The encrypted form must stay out of the log too, not just the clear text. Account 2's
    // malformed value still has to leave an error there, by its reason.
    EXPECT_EQ(std::string::npos, text.find(secret));
    EXPECT_NE(std::string::npos, text.find(getCryptoAPIError(CLOAK_ERR_FORMAT))) << text;
}

TEST_F(Readers, SupplementaryServiceModes)
{
    const std::string ss = "SupplementaryServices.";
    // The rows build on each other. The codes appear only in the first row, yet the next two stay
    // VAS_REMOTE because the stored codes are kept. The expected action is 1 when the forward is
    // switched on or its number changes, 2 when it is switched off and 0 when nothing changed.
    struct Step {
        const char *what;
        std::string text;
        int mode;
        int action;
        int vas_flags;
    } steps[] = {
        {"CFU on with number and codes", acc(1, ss + "CFU Enable true") + acc(1, ss + "CFU Number 100") +
             acc(1, ss + "CFU RemoteOnCode *21*") + acc(1, ss + "CFU RemoteOffCode #21#"), VAS_REMOTE, 1, 1},
        {"the same again", acc(1, ss + "CFU Enable true") + acc(1, ss + "CFU Number 100"), VAS_REMOTE, 0, 0},
        {"a new number", acc(1, ss + "CFU Enable true") + acc(1, ss + "CFU Number 200"), VAS_REMOTE, 1, 1},
        {"disabled", acc(1, ss + "CFU Enable false"), VAS_DISABLED, 2, 1},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        // Only the pending actions and flags are cleared between rows, so each row shows what its
        // own read caused; mode, number and codes carry over.
        clearAllVASRemoteActions();
        clear_reinit_flags();
        loaded_config cfg(s.text);
        pthread_mutex_lock(&config_mutex);
        processSupplementaryServices(cfg.obj, 0);
        pthread_mutex_unlock(&config_mutex);
        EXPECT_EQ(s.mode, getVASMode(0, VAS_CFU));
        EXPECT_EQ(s.action, getVASRemoteAction(0, VAS_CFU));
        EXPECT_EQ(s.vas_flags, get_reinit_flag(REINIT_VAS));
    }

    loaded_config cfg(acc(2, ss + "CFU Enable true") + acc(2, ss + "DND Enable true") +
                      acc(2, ss + "DND RemoteOnCode *78") + acc(2, ss + "CLIR Mode fromcontact") +
                      acc(2, ss + "CFNR Timeout 25") + acc(2, ss + "CallWaiting Enable true") +
                      acc(2, ss + "Pickup Mode replaces") + acc(2, ss + "Pickup Code **8") +
                      acc(2, ss + "CFB Number " + std::string(100, '9')) +
                      acc(2, ss + "CFB RemoteOffCode " + std::string(60, '#')));
    processSupplementaryServices(cfg.obj, 1);
    EXPECT_EQ(VAS_DISABLED, getVASMode(1, VAS_CFU)) << "empty number: no forward";
    EXPECT_EQ(VAS_LOCAL, getVASMode(1, VAS_DND)) << "one code only";
    EXPECT_EQ(1, accounts[1].vas[VAS_CLIR].from_contact);
    EXPECT_EQ(25, getCFNRTimeout(1));
    EXPECT_EQ(1, accounts[1].call_features->call_waiting);
    EXPECT_EQ(2, accounts[1].pickup.mode);
    EXPECT_STREQ("**8", accounts[1].pickup.code);
    char buf[128];
    getVASNumber(1, VAS_CFB, buf, sizeof buf);
    EXPECT_EQ(100u, strlen(buf)) << "numbers are not cut to 29 characters";
    getVASRemoteOffCode(1, VAS_CFB, buf, sizeof buf);
    EXPECT_EQ(60u, strlen(buf));
    EXPECT_EQ(-1, getVASMode(1, 5));
    // buf still holds the 60 '#' characters of the read before, so the empty string shows that the
    // getter writes its output even for a service without a number.
    getVASNumber(1, VAS_DND, buf, sizeof buf);
    EXPECT_STREQ("", buf);

    // Values written back to the server read back the same way.
    config_object *req = create_config_object(0);
    // The request only collects the values written back; it is freed at the end without being
    // sent.
    req->begin(req, 1, eSet);
    setVASModeFromServer(1, VAS_CLIR, req, 1);
    setVASModeFromServer(1, VAS_CFU, req, 0);
    EXPECT_EQ(1, getVASMode(1, VAS_CLIR));
    int changed = 0;
    // Account 2's CFU had no number so far, so "555" counts as a change and sets changed, which
    // starts at 0.
    updateVASNumber(1, VAS_CFU, "555", req, &changed);
    EXPECT_EQ(1, changed);
    free_config_object(req);
}

TEST_F(Readers, CodecsDtmfSrtpRtp)
{
    const std::string c = "RTP.Codecs.";
    loaded_config cfg(acc(1, c + "G711A Enable true") + acc(1, c + "G711A Priority 2") +
                      acc(1, c + "G729 Enable true") + acc(1, c + "G729 Priority 1") +
                      acc(1, c + "OPUS Enable true") + acc(1, c + "OPUS Priority 2") +
                      acc(1, c + "OPUS SampleRate NB") + acc(1, c + "G722 Enable false") +
                      acc(1, c + "G722 Priority 3") + acc(1, c + "G711U Enable true") +
                      acc(1, c + "G711U Priority 9") + acc(1, c + "iLBC Enable true") +
                      acc(1, c + "iLBC Priority 0") + acc(1, c + "G723 Bitrate 5.3") +
                      acc(1, "DTMF Method sipinfo+rfc2833") + acc(1, "DTMF RFC3264_PT_Common false") +
                      acc(1, "RTP.SRTP CryptoSuiteOrder1 aes_cm_128_hmac_sha1_80") +
                      acc(1, "RTP.Common LocalPortMin 31000") + acc(2, "DTMF Method nonsense"));
    processCodecs(cfg.obj);
    processAccountDtmf(cfg.obj, 0);
    processAccountDtmf(cfg.obj, 1);
    processAccountSrtp(cfg.obj, &accounts[0], 0);
    EXPECT_TRUE(processAccountRtp(cfg.obj, &accounts[0], 0));
    EXPECT_FALSE(processAccountRtp(cfg.obj, &accounts[1], 1));
    const codec_settings &cs = codecs[0];
    // Positions come from sorting the enabled codecs by priority: G729 with 1 gets 0, then G711A
    // and OPUS share 2 and get 1 and 2. G722 is disabled, while G711U with priority 9 and iLBC
    // with 0 are enabled but out of range, so all three get -1.
    EXPECT_EQ(0, cs.order[ORDER_G729]);
    EXPECT_EQ(1, cs.order[ORDER_G711A]);
    EXPECT_EQ(2, cs.order[ORDER_OPUS]);
    EXPECT_EQ(-1, cs.order[ORDER_G722]);
    EXPECT_EQ(-1, cs.order[ORDER_G711U]);
    EXPECT_EQ(-1, cs.order[ORDER_ILBC]);
    EXPECT_EQ(0, cs.opus_wideband);
    EXPECT_EQ(0, cs.g723_high_rate);
    EXPECT_EQ(9, cs.g722_pt);
    EXPECT_EQ(4, cs.dtmf_method);
    EXPECT_EQ(1, cs.rfc3264_pt_common);
    // An unknown DTMF method falls back to 0.
    EXPECT_EQ(0, codecs[1].dtmf_method);
    // The suite was configured in lower case and is stored in upper case.
    EXPECT_STREQ("AES_CM_128_HMAC_SHA1_80", accounts[0].crypto_suite1);
    EXPECT_EQ(31000, voip_cfg.rtp_range[0].min);
    // Only the minimum was configured, so the maximum keeps its default.
    EXPECT_EQ(39900, voip_cfg.rtp_range[0].max);
}

TEST_F(Readers, BlfKeysAndPickupList)
{
    // Each row is read on top of the entry left by the one before. "new number" gives no Function,
    // so the key stays BLF; "no account" drops the account to -1 but takes the number. Accounts
    // are stored from 0: Account=2 becomes 1.
    struct Step {
        const char *what;
        std::string text;
        int is_blf, account, changed, flag;
        const char *number;
    } steps[] = {
        {"F7 becomes BLF", "config.UserInterface.Buttons.F7 Function BLF\n"
                           "config.UserInterface.Buttons.F7 Params Account=2,Number=204\n", 1, 1, 1, 1, "204"},
        {"same again", "config.UserInterface.Buttons.F7 Function BLF\n"
                       "config.UserInterface.Buttons.F7 Params Account=2,Number=204\n", 1, 1, 0, 0, "204"},
        {"new number", "config.UserInterface.Buttons.F7 Params Account=2,Number=205\n", 1, 1, 1, 1, "205"},
        {"no account", "config.UserInterface.Buttons.F7 Params Number=205\n", 1, -1, 1, 1, "205"},
        {"other function", "config.UserInterface.Buttons.F7 Function Line\n", 0, -1, 0, 1, "205"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        clear_reinit_flags();
        loaded_config cfg(s.text);
        processButtons(cfg.obj);
        const blf_entry &e = blf_entries[2];
        EXPECT_EQ(s.is_blf, e.is_blf);
        EXPECT_EQ(s.account, e.account);
        // Nothing in this loop resets changed, so the 0 after "same again" is written by the
        // reader. Leaving BLF also gives 0 here, yet still raises the re-initialisation flag.
        EXPECT_EQ(s.changed, e.changed);
        EXPECT_STREQ(s.number, e.number);
        EXPECT_EQ(s.flag, get_reinit_flag(REINIT_BLF));
    }

    std::string console = "config.Console.Console2.Buttons.F1.Page1 Function BLF\n";
    loaded_config cfg(console);
    voip_cfg.console_count = 1;
    processConsole(cfg.obj);
    // Console entries start at 10, with 22 keys per console and 3 pages per key. Console 2, F1,
    // Page1 are indexes 1, 0 and 0, giving 10 + 22 * 3 = 76.
    int entry = 10 + (1 * 22 + 0) * 3 + 0;
    EXPECT_EQ(0, blf_entries[entry].is_blf) << "console 2 is not attached";
    // The same configuration is read again with only the console count changed, so the count alone
    // decides whether the key is taken.
    voip_cfg.console_count = 2;
    processConsole(cfg.obj);
    EXPECT_EQ(1, blf_entries[entry].is_blf);

    loaded_config pickup("config.Features.Pickup.Notification Enable true\n"
                         "config.Features.Pickup.Notification List 101,102,103\n");
    processNotification(pickup.obj, 5);
    char number[32];
    // The index counts from 0: 2 gives the third number of the list, and 3 is past its end and
    // gives -1.
    ASSERT_EQ(0, pickup_notification_number(2, number, sizeof number));
    EXPECT_STREQ("103", number);
    EXPECT_EQ(-1, pickup_notification_number(3, number, sizeof number));
    loaded_config enable_only("config.Features.Pickup.Notification Enable false\n");
    clear_reinit_flags();
    processNotification(enable_only.obj, 6);
    EXPECT_EQ(0, pickup_notification_number(0, number, sizeof number)) << "the list is kept";
    EXPECT_EQ(1, get_reinit_flag(REINIT_BLF));
    loaded_config empty("config.Features.Pickup.Notification List\n");
    // A List parameter without a value empties the stored list, unlike the read above, where List
    // was absent and the numbers stayed.
    processNotification(empty.obj, 5);
    EXPECT_EQ(-1, pickup_notification_number(0, number, sizeof number));
    EXPECT_NE(std::string::npos, logged().find("List: No parameter data"));
}

// The VoiceService model in-process: values through the navigator over fixture trees, call
// status from the Monitoring call slots, and the announcements of notified settings.
#include <gtest/gtest.h>

#include <algorithm>

#include "model_fixture.h"
#include "model/voice/voice_service.h"

using namespace tr069_test;

namespace {

// Builds a voice model from lists of configuration and monitoring items, then checks what a
// parameter path returns through the navigator. The item lists are the common starting point,
// which a test may overlay with single changes before it builds again. Call states and change
// notices are applied on top of a built model, so a build has to come first and also wipes what an
// earlier case applied. The tests share the device block and the context, whose queue of pending
// parameters shows which changes were announced.
const char line0_sip[] = "config.VoIP.Lines.Line0.SIPAccountParameters.SIP";
const char line1_sip[] = "config.VoIP.Lines.Line1.SIPAccountParameters.SIP";
const char line0_codecs[] = "config.VoIP.Lines.Line0.SIPAccountParameters.Codecs";
// Paths count profiles from 1 where the configuration counts lines from 0, so this one presents
// Line0 and the next one Line1. Both are char arrays, and adding a literal to them needs one side
// turned into a std::string first.
const char V1[] = "InternetGatewayDevice.Services.VoiceService.1.VoiceProfile.1.";
const char V2[] = "InternetGatewayDevice.Services.VoiceService.1.VoiceProfile.2.";

// The two lines differ on purpose-relevant settings: Line0 is enabled, uses TLS and has codecs,
// while Line1 is disabled, uses UDP and has no codec or Physical node. A value taken from the
// wrong line therefore shows, and so does the handling of absent nodes.
std::vector<Item> voice_config()
{
    return {{"config.VoIP.Common", "Transport", "UDP"},
            {"config.VoIP.Common", "STUNServer", "stun.example"},
            {"config.VoIP.QoS", "SignallingDSCP", "26"},
            {line0_sip, "ProfileID", "0"},
            {line0_sip, "Enable", "1"},
            {line0_sip, "Number", "1001"},
            {line0_sip, "Username", "Alice"},
            {line0_sip, "AuthUsername", "alice"},
            {line0_sip, "AuthPassword", "secret-pw"},
            {line0_sip, "SIPPort", "5062"},
            {line0_sip, "SIPProxy", "proxy.example:5070"},
            {line0_sip, "SIPRegistrar", "reg.example"},
            {line0_sip, "Transport", "TLS"},
            {line0_sip, "SubscribersRingback", "183ProgressWithSDP"},
            {line0_sip, "DSCP", "46"},
            {line1_sip, "ProfileID", "1"},
            {line1_sip, "Enable", "0"},
            {line1_sip, "SIPProxy", "proxy2.example"},
            {line1_sip, "Transport", "UDP"},
            {line1_sip, "SubscribersRingback", "180Ringing"},
            {line0_codecs, "CodecOrder0", "g729"},
            {line0_codecs, "CodecOrder1", "G711A"},
            {line0_codecs, "G729_PTE", "20"},
            {line0_codecs, "Echocanceller", "1"},
            {line0_codecs, "RFC2833_PT", "101"},
            {"config.VoIP.Lines.Line0.RTP.Common", "LocalPortMin", "10000"},
            {"config.VoIP.Lines.Line0.SIPAccountParameters.Dialplan", "regexp", "x+"},
            {"config.VoIP.Lines.Line0.AdditionalServices", "CallWaiting", "1"},
            {"config.VoIP.Lines.Line1.AdditionalServices", "CallWaiting", "0"},
            {"config.VoIP.Lines.Line0.Physical", "HandsetMicGain", "-2.35"},
            {"config.VoIP.Lines.Line0.Physical", "SpkMicGain", "1.5"},
            {"config.VoIP.Lines.Line0.Physical", "CallerID", "off"},
            {"config.System.Display", "SpeakerNoMicVolume", "5"}};
}

// Only Codec0 and Codec5 are given, yet the model counts six codecs, so the count reaches up to
// the highest one. Codec5 is read as Capabilities.Codecs.6.
std::vector<Item> voice_monitoring()
{
    return {{"Monitoring.VoIP.Capabilities.Common", "MaxLineCount", "2"},
            {"Monitoring.VoIP.Capabilities.Common", "SignallingProtocols", "SIP"},
            {"Monitoring.VoIP.Capabilities.SIP", "Transports", "UDP,TCP,TLS"},
            {"Monitoring.VoIP.Capabilities.SIP", "SRTPPossibleCryptoSuiteOrder", "AES_CM_128_HMAC_SHA1_80"},
            {"Monitoring.VoIP.Capabilities.Codecs.Codec0", "Name", "G.711MuLaw"},
            {"Monitoring.VoIP.Capabilities.Codecs.Codec5", "BitRate", "32000"}};
}

// Returns the items with the changes laid over them. The list is taken by value, so the caller's
// own stays as it was, and when two changes name the same setting the later one wins.
std::vector<Item> with(std::vector<Item> items, const std::vector<Item> &changes)
{
    for (const Item &c : changes) {
        // Node and parameter together identify a setting, as the same parameter name occurs under
        // several nodes, for instance Enable under both lines.
        auto it = std::find_if(items.begin(), items.end(),
                               [&](const Item &i) { return i.node == c.node && i.param == c.param; });
        // Replacing in place keeps a setting from appearing twice, which would leave it to the
        // reader of the list which of the two counts.
        if (it != items.end())
            *it = c;
        else
            items.push_back(c);
    }
    return items;
}

class VoiceTest : public ModelTest {
protected:
    // The test framework calls only this override, so the base SetUp has to be called by hand, and
    // before build, which belongs to that base.
    void SetUp() override
    {
        ModelTest::SetUp();
        build(voice_config(), voice_monitoring());
    }
    // The call slots of line n as Monitoring gives them (slot, State) and the block refreshed.
    void calls(const std::vector<std::pair<int, std::pair<int, std::string>>> &slots)
    {
        std::vector<Item> items;
        for (const auto &s : slots) {
            // The first number is the configuration line, from 0, and the second the call slot
            // within it.
            std::string node = "Monitoring.VoIP.Line" + std::to_string(s.first) + ".Calls.Call" +
                               std::to_string(s.second.first);
            items.push_back({node, "State", s.second.second});
            // The remote number is made from the slot, so slot 1 becomes 201 and a test can tell
            // which slot a session came from.
            items.push_back({node, "Remote", "20" + std::to_string(s.second.first)});
        }
        config_object *m = configFixture(items);
        voice_apply_calls(virtual_device->voice, m);
        // The tree is gone before any test reads a value, so what is read afterwards has to come
        // from the device block.
        free_config_object(m);
    }
    std::vector<std::string> announced()
    {
        // Copies the queue from its head, which puts the newest announcement first.
        return std::vector<std::string>(ctx->pending_parameters.begin(), ctx->pending_parameters.end());
    }
};

}  // namespace

// The port follows the line's own transport when the address has none: 5070 is taken from
// proxy.example:5070, the registrar under TLS gets 5061, and the second profile under UDP gets
// 5060. UserAgentTransport reads UDP all the same, because it shows the common setting and not the
// line's TLS.
TEST_F(VoiceTest, ValuesThroughTheNavigator)
{
    // Each profile presents exactly one line, so both paths end in Line.1 although they stand for
    // different configuration lines.
    const std::string L1 = std::string(V1) + "Line.1.", L2 = std::string(V2) + "Line.1.";
    const std::string S = "InternetGatewayDevice.Services.VoiceService.1.";
    // An empty value with fault 0 means that the name is accepted but has nothing to show, as with
    // Organization. Fault 9005, the CWMP code for an invalid parameter name, means that the name
    // is refused. Indexes out of range differ by table: VoiceProfile.3 and Codec.List.8 read as
    // empty, while PhyInterface.0, PhyInterface.3 and Capabilities.Codecs.7 are refused.
    struct Case {
        std::string path;
        const char *value;
        int fault;
    } cases[] = {
        {"InternetGatewayDevice.Services.VoiceServiceNumberOfEntries", "1", 0},
        {S + "VoiceProfileNumberOfEntries", "2", 0},
        {V1 + std::string("SIP.ProxyServer"), "proxy.example", 0},
        {V1 + std::string("SIP.ProxyServerPort"), "5070", 0},
        {V1 + std::string("SIP.RegistrarServerPort"), "5061", 0}, // no port under TLS
        {V2 + std::string("SIP.ProxyServer"), "proxy2.example", 0},
        {V2 + std::string("SIP.OutboundProxyPort"), "5060", 0},   // no port under UDP
        {V1 + std::string("SIP.UserAgentTransport"), "UDP", 0},
        {V1 + std::string("SIP.DSCPMark"), "46", 0},
        {V1 + std::string("SIP.X_EarlyMediaEnable"), "1", 0},
        {V2 + std::string("SIP.X_EarlyMediaEnable"), "0", 0},
        {V1 + std::string("SIP.Organization"), "", 0},
        {V1 + std::string("SIP.X_SupportedProxyModes"), "Off,Parking,Homing", 0},
        {V1 + std::string("SIP.EthernetPriorityMark"), "", 9005},
        {V1 + std::string("SIP.NoSuchName"), "", 9005},
        {V1 + std::string("Enable"), "Enabled", 0},
        {V2 + std::string("Enable"), "Disabled", 0},
        {V1 + std::string("SignalingProtocol"), "SIP", 0},
        {V1 + std::string("MaxSessions"), "3", 0},
        {V1 + std::string("DigitMapEnable"), "1", 0},
        {V1 + std::string("DigitMap"), "x+", 0},
        {V1 + std::string("STUNServer"), "stun.example", 0},
        {V1 + std::string("RTP.LocalPortMin"), "10000", 0},
        {V1 + std::string("RTP.TelephoneEventPayloadType"), "101", 0},
        {V1 + std::string("RTP.EthernetPriorityMark"), "", 9005},
        {V1 + std::string("RTP.SRTP.X_PossibleCryptoSuiteOrder"), "AES_CM_128_HMAC_SHA1_80", 0},
        {V1 + std::string("LineNumberOfEntries"), "1", 0},
        {V1 + std::string("X_HuntGroup.1.UseProfile"), "1", 0},
        {V2 + std::string("X_HuntGroup.1.UseProfile"), "0", 0},
        {V1 + std::string("X_HuntGroup.1.GroupName"), "", 0},
        {"InternetGatewayDevice.Services.VoiceService.1.VoiceProfile.3.SIP.ProxyServer", "", 0},
        {L1 + "DirectoryNumber", "1001", 0},
        {L1 + "X_UseProfile", "1", 0},
        {L2 + "X_UseProfile", "1", 0},
        {L1 + "SIP.AuthUserName", "alice", 0},
        {L1 + "SIP.AuthPassword", "", 0},
        {L1 + "SIP.X_UserAgentPort", "5062", 0},
        {L1 + "CallingFeatures.CallerIDEnable", "0", 0},
        {L1 + "CallingFeatures.CallerIDName", "Alice", 0},
        {L1 + "CallingFeatures.MWIEnable", "0", 0},
        {L1 + "CallingFeatures.CallTransferEnable", "1", 0},
        {L1 + "CallingFeatures.CallWaitingStatus", "Idle", 0},
        {L2 + "CallingFeatures.CallWaitingStatus", "Disabled", 0},
        {L1 + "VoiceProcessing.X_TransmitGain_Handset", "-23", 0},
        {L1 + "VoiceProcessing.X_TransmitGain_Speaker", "15", 0},
        {L1 + "VoiceProcessing.EchoCancellationEnable", "1", 0},
        {L2 + "VoiceProcessing.EchoCancellationEnable", "", 0}, // profile 1's codecs hold none
        {L1 + "VoiceProcessing.EchoCancellationInUse", "", 9005},
        {L1 + "RingVolumeStatus", "33", 0},
        {L1 + "RingMuteStatus", "Enabled", 0},
        {L1 + "Stats.Overruns", "0", 0},
        {L1 + "Stats.CallsDropped", "", 9005},
        {L1 + "Codec.ListNumberOfEntries", "7", 0},
        {L1 + "Codec.List.5.Enable", "1", 0},
        {L1 + "Codec.List.5.Priority", "1", 0},
        {L1 + "Codec.List.5.PacketizationPeriod", "20", 0},
        {L1 + "Codec.List.2.Priority", "2", 0},
        {L1 + "Codec.List.1.Enable", "0", 0},
        {L1 + "Codec.List.1.Priority", "2147483647", 0},
        {L1 + "Codec.List.8.Codec", "", 0},
        {L1 + "Codec.TransmitCodec", "", 0},
        {L1 + "SessionNumberOfEntries", "0", 0},
        {L1 + "Session.1.X_SessionState", "", 9005},
        {S + "Capabilities.MaxLineCount", "1", 0},
        {S + "Capabilities.SignallingProtocols", "SIP", 0},
        {S + "Capabilities.CodecsNumberOfEntries", "6", 0},
        {S + "Capabilities.SIP.Transports", "UDP,TCP,TLS", 0},
        {S + "Capabilities.Codecs.1.Codec", "G.711MuLaw", 0},
        {S + "Capabilities.Codecs.6.BitRate", "32000", 0},
        {S + "Capabilities.Codecs.7.Codec", "", 9005},
        {S + "PhyInterfaceNumberOfEntries", "2", 0},
        {S + "PhyInterface.2.Description", "FXSPort2", 0},
        {S + "PhyInterface.1.PhyPort", "0", 0},
        {S + "PhyInterface.1.Tests.TestSelector", "PhoneConnectivityTest", 0},
        {S + "PhyInterface.3.Description", "", 9005},
        {S + "PhyInterface.0.Description", "", 9005},
        {S + "Nothing", "", 9005},
    };
    // The codec rows trace the configured order: g729 is CodecOrder0, so entry 5 has priority 1,
    // and G711A is CodecOrder1, so entry 2 has priority 2. Entry 1 is in no order key, so it is
    // disabled and gets 2147483647, which sorts it last. The lower-case g729 matches too.
    for (const Case &c : cases) {
        // Starts at a value that no row expects, so a get that forgets to set the fault fails even
        // where 0 is right.
        int fault = -1;
        EXPECT_EQ(c.value, get(c.path, &fault)) << c.path;
        EXPECT_EQ(c.fault, fault) << c.path;
    }
    // AuthPassword reads as empty above although one is configured, and reading it must not put
    // the text into the log either.
    EXPECT_EQ(std::string::npos, log().find("secret-pw"));
}

// Changes one setting at a time and checks a value derived from it. Switches know only certain
// texts: Enable turns 1 into Enabled and 0 into Disabled, but passes yes through unchanged, and
// X_EarlyMediaEnable does the same with Never.
TEST_F(VoiceTest, ValuesThatFollowOneSetting)
{
    const std::string L1 = std::string(V1) + "Line.1.";
    // The volume is scaled from 0..15 to percent, so 15 gives 100, and the 5 of the base
    // configuration gives 500 / 15 = 33. A gain is given in tenths with the rest cut towards zero:
    // -2.35 becomes -23. The 2.3 row guards against a product just below 23 being cut to 22, as
    // 2.3 has no exact binary form. A gain that is no number reads as empty. X_UseProfile is 1
    // only while the line's ProfileID equals its own number.
    struct Case {
        Item change;
        std::string path;
        const char *value;
    } cases[] = {
        {{line0_sip, "Enable", "yes"}, V1 + std::string("Enable"), "yes"},
        {{line0_sip, "Enable", "yes"}, L1 + "Enable", "yes"},
        {{line0_sip, "SubscribersRingback", "Never"}, V1 + std::string("SIP.X_EarlyMediaEnable"), "Never"},
        {{"config.System.Display", "SpeakerNoMicVolume", "15"}, L1 + "RingVolumeStatus", "100"},
        {{"config.System.Display", "SpeakerNoMicVolume", "0"}, L1 + "RingVolumeStatus", "0"},
        {{"config.System.Display", "SpeakerNoMicVolume", "0"}, L1 + "RingMuteStatus", "Disabled"},
        {{"config.VoIP.Lines.Line0.Physical", "HandsetMicGain", "1.5"}, L1 + "VoiceProcessing.X_TransmitGain_Handset", "15"},
        {{"config.VoIP.Lines.Line0.Physical", "HandsetMicGain", "2.3"}, L1 + "VoiceProcessing.X_TransmitGain_Handset", "23"},
        {{"config.VoIP.Lines.Line0.Physical", "HandsetMicGain", "loud"}, L1 + "VoiceProcessing.X_TransmitGain_Handset", ""},
        {{line0_sip, "ProfileID", "1"}, L1 + "X_UseProfile", "0"},
        {{line0_sip, "ProfileID", "7"}, L1 + "VoiceProcessing.EchoCancellationEnable", ""},
        {{line0_sip, "SIPProxy", "proxy.example"}, V1 + std::string("SIP.ProxyServerPort"), "5061"},
    };
    for (const Case &c : cases) {
        // Builds afresh from the base configuration, so that a change does not carry over into the
        // next row.
        build(with(voice_config(), {c.change}), voice_monitoring());
        EXPECT_EQ(c.value, get(c.path)) << c.change.param << "=" << c.change.value << " " << c.path;
    }
}

// Sessions are numbered from the call slots without a gap, beginning at slot 0.
TEST_F(VoiceTest, SessionsFromTheLeadingCallSlots)
{
    // Slots 0 and 1 are in use and slot 2 is empty, so counting ends at 2 and the call in slot 5
    // is not presented. Session 2 is slot 1, hence the number 201 below.
    calls({{0, {0, "talking"}}, {0, {1, "holded"}}, {0, {5, "talking"}}});
    const std::string L1 = std::string(V1) + "Line.1.";
    EXPECT_EQ("2", get(L1 + "SessionNumberOfEntries"));
    EXPECT_EQ("201", get(L1 + "Session.2.X_FarEndNumber"));
    // Starts at 0, the value for success, so the check passes only if get reports the refusal
    // itself.
    int fault = 0;
    get(L1 + "Session.3.X_FarEndNumber", &fault);
    EXPECT_EQ(9005, fault);
    EXPECT_EQ("0", get(std::string(V2) + "Line.1.SessionNumberOfEntries"));

    // The current codec is the first active RTP record's.
    snprintf(virtual_device->lines[0].rtp[1][0], VD_TEXT, "1");
    snprintf(virtual_device->lines[0].rtp[1][1], VD_TEXT, "PCMA");
    EXPECT_EQ("PCMA", get(L1 + "Codec.ReceiveCodec"));
}

// Derives two texts for each line from the states of its calls. A second call that is ringing,
// ringing at the far end or connected gives a Secondary text, and the waiting and conference texts
// differ only in some of these states.
TEST_F(VoiceTest, CallStatusFromTheCallStates)
{
    // The position in a vector is the slot number. Line1 has CallWaiting 0, so its waiting status
    // is Disabled in every row, even with two calls, while its conference status still follows the
    // calls. A conference shows in the conference status only and leaves call waiting at Idle.
    struct Case {
        std::vector<const char *> line0, line1;
        const char *waiting0, *conference0, *waiting1, *conference1;
    } cases[] = {
        {{"talking", "ringing"}, {}, "SecondaryRinging", "SecondaryCalling", "Disabled", "Idle"},
        {{"talking", "talking"}, {"talking", "ringing"}, "SecondaryConnected", "SecondaryConnected", "Disabled",
         "SecondaryCalling"},
        {{"talking", "ringback"}, {}, "SecondaryConnecting", "SecondaryConnecting", "Disabled", "Idle"},
        {{"conference"}, {}, "Idle", "InConferenceCall", "Disabled", "Idle"},
        {{}, {"talking", "talking"}, "Idle", "Idle", "Disabled", "SecondaryConnected"},
    };
    for (const Case &c : cases) {
        // A new build drops the calls of the previous row, which matters where a row gives a line
        // no calls.
        build(voice_config(), voice_monitoring());
        std::vector<std::pair<int, std::pair<int, std::string>>> slots;
        // Slots are filled from 0 without gaps, so each call given here is among the leading ones.
        for (size_t i = 0; i < c.line0.size(); i++)
            slots.push_back({0, {(int)i, c.line0[i]}});
        for (size_t i = 0; i < c.line1.size(); i++)
            slots.push_back({1, {(int)i, c.line1[i]}});
        // Both lines go into one tree and are applied together, so the statuses are read from a
        // single refresh.
        calls(slots);
        std::string f1 = std::string(V1) + "Line.1.CallingFeatures.", f2 = std::string(V2) + "Line.1.CallingFeatures.";
        EXPECT_EQ(c.waiting0, get(f1 + "CallWaitingStatus")) << c.waiting0;
        EXPECT_EQ(c.conference0, get(f1 + "ConferenceCallingStatus")) << c.conference0;
        EXPECT_EQ(c.waiting1, get(f2 + "CallWaitingStatus")) << c.waiting1;
        EXPECT_EQ(c.conference1, get(f2 + "ConferenceCallingStatus")) << c.conference1;
    }

    // Without an answer from the configuration daemon nothing changes.
    build(voice_config(), voice_monitoring());
    // Two calls are put in first, because on an idle block a refresh that cleared everything would
    // look the same as one that left it alone.
    calls({{0, {0, "talking"}}, {0, {1, "talking"}}});
    virtual_cfg_UpdateCalls();
    EXPECT_EQ("SecondaryConnected", get(std::string(V1) + "Line.1.CallingFeatures.CallWaitingStatus"));
    EXPECT_EQ("2", get(std::string(V1) + "Line.1.SessionNumberOfEntries"));
}

// A notice from the configuration is compared with the block, and only values that differ are
// queued as changed parameters. A common setting reaches both profiles, a line's setting only the
// profile that presents that line.
TEST_F(VoiceTest, NotifiedKeysAreAnnounced)
{
    // Every announced parameter carries the passive attribute.
    const char *const watched[] = {"SIP.DSCPMark", "SIP.EthernetPriorityMark", "Line.1.DirectoryNumber",
                                   "Line.1.CallingFeatures.X_CLIRMode", "RTP.RTCP.Enable", "Enable",
                                   "SIP.ProxyServer", "SIP.UserAgentTransport", "STUNEnable",
                                   "Line.1.CallingFeatures.CallerIDName"};
    // With the passive attribute a change stays in the queue, where the test can read it. Names
    // that have no node in the pattern are passed over.
    for (const char *v : {V1, V2})
        for (const char *w : watched)
            if (PatternNode *n = pattern_find(ctx, (std::string(v) + w).c_str()))
                n->notification = 1;
    // As the newest comes first, a list with the second profile ahead of the first means that the
    // first was announced before it. The order need not be that of the notice: SIPProxy is listed
    // before Enable, yet ProxyServer stands at the head and so was announced last.
    struct Case {
        std::vector<Item> notice;
        std::vector<std::string> announced; // newest first
    } cases[] = {
        {{{"config.VoIP.QoS", "SignallingDSCP", "10"}}, {V2 + std::string("SIP.DSCPMark"), V1 + std::string("SIP.DSCPMark")}},
        // Each profile presents one line, the configuration line of its number.
        {{{line1_sip, "ProfileID", "1"}, {line1_sip, "Number", "2002"}},
         {V2 + std::string("Line.1.DirectoryNumber")}},
        // A notice carries the whole node: the unchanged Number announces nothing.
        {{{line0_sip, "ProfileID", "0"}, {line0_sip, "Number", "1001"}, {line0_sip, "Username", "Carol"}},
         {V1 + std::string("Line.1.CallingFeatures.CallerIDName")}},
        // The account's profile does not move the line: an unchanged Number stays unannounced.
        {{{line0_sip, "ProfileID", "1"}, {line0_sip, "Number", "1001"}}, {}},
        {{{"config.VoIP.Lines.Line0.SIPAccountParameters.SIP", "IMSMode", "1"},
          {"config.VoIP.Lines.Line0.Physical", "HangupTimeout", "5"},
          {"config.VoIP.Lines.Line0.AdditionalServices", "PickupEnable", "1"}},
         {}},
        {{{"config.VoIP.Lines.Line0.AdditionalServices", "CLIR", "From"}},
         {V1 + std::string("Line.1.CallingFeatures.X_CLIRMode")}},
        {{{line0_codecs, "RTCP", "0"}}, {V1 + std::string("RTP.RTCP.Enable")}},
        {{{line0_sip, "SIPProxy", "other.example"}, {line0_sip, "Enable", "0"}},
         {V1 + std::string("SIP.ProxyServer"), V1 + std::string("Enable")}},
        {{{"config.VoIP.Common", "Transport", "TCP"}},
         {V2 + std::string("SIP.UserAgentTransport"), V1 + std::string("SIP.UserAgentTransport")}},
    };
    for (const Case &c : cases) {
        // Each notice is judged against the base values. Without a new build, a value changed by
        // an earlier row would count as the old one here.
        build(voice_config(), voice_monitoring());
        // The queue belongs to the context and not to the block, so it has to be emptied
        // separately, and after the build.
        ctx->pending_parameters.clear();
        config_object *n = configFixture(c.notice);
        virtual_cfg_update(ctx, n, nullptr);
        free_config_object(n);
        // Every row has at least one item in its notice, so the first can serve as the label; a
        // row with an empty notice would break this.
        EXPECT_EQ(c.announced, announced()) << c.notice[0].param;
    }
    // The copy is what the block presents until the next build.
    EXPECT_EQ("TCP", get(std::string(V1) + "SIP.UserAgentTransport"));
}

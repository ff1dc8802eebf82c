/* Routes of Services: VoiceService.{i} with its profiles, lines, capabilities and physical
 * interfaces. */
#include <stdlib.h>
#include <string.h>

#include "navigator.h"
#include "routes.h"
#include "client/trace.h"
#include "model/voice/voice_service.h"

// Resolves read requests below Services by walking path segments that are already split.
// ProcessServices checks the action and the object, then each handler consumes its own segments
// and passes the shortened count and seg on to the next one. A walk ends either in a constant
// copied by fixed() or in a voice_get_* call. Handlers return 0 after a constant, -1 for a path
// that is too short or a physical interface out of range, 9005 for a refused name and 9008 for an
// action other than reading. In CWMP, 9005 means an invalid parameter name.
static int incorrect(const char *log_name, const char *segment)
{
    ERROR("[%s] Incorrect param %s\n", log_name, segment);
    return 9005;
}

// Hands out a heap copy, because a string literal could not be freed; *result then belongs to the
// caller.
static int fixed(const char *text, char **result)
{
    *result = strdup(text);
    return 0;
}

/* A name answered by the navigator itself, or NULL. */
static const char *own_answer(const char *const (*rows)[2], size_t count, const char *name)
{
    // Exact, case-sensitive search; the first matching row wins.
    for (size_t i = 0; i < count; i++)
        if (strcmp(rows[i][0], name) == 0)
            return rows[i][1];
    return nullptr;
}
// The argument must be a real array: sizeof on a pointer would give a wrong row count.
#define OWN(rows, name) own_answer(rows, sizeof rows / sizeof rows[0], name)

/* Line.{l}.Session.{s}.<name> and the counts of Session (seg[0] is "Session"). */
static int ProcessLineSession(int count, char **seg, int line, char **result)
{
    // Unlike the Codec handler, this one still receives the object's own name, so a full path has
    // three segments: "Session", the number and the parameter.
    if (count < 3)
        return -1;
    return voice_get_session((int)nav_instance(seg[1]), seg[2], line, result);
}

// Receives the segments after "Codec". Codec.List.2.X arrives as "List", "2", "X" and reads entry
// 2, while a single other name is asked of the codec currently in use.
static int ProcessLineCodec(int count, char **seg, int profile, char **result)
{
    if (count < 1)
        return -1;
    // A constant, so it does not follow the entries that voice_get_codec_list_entry can deliver.
    if (strcmp(seg[0], "ListNumberOfEntries") == 0)
        return fixed("7", result);
    if (strcmp(seg[0], "List") == 0) {
        if (count < 3)
            return -1;
        return voice_get_codec_list_entry((int)nav_instance(seg[1]), seg[2], profile, result);
    }
    return voice_get_current_codec(seg[0], profile, result);
}

/* Below VoiceProfile.{p}.Line.{l}: the line is chosen by p; l is not read. */
static int ProcessLine(int count, char **seg, int p, char **result)
{
    // These answers take precedence over voice_get_calling_features; a name missing here falls
    // through to that getter.
    static const char *const features[][2] = {
        {"CallerIDNameEnable", "1"}, {"CallTransferEnable", "1"}, {"MaxSessions", "3"},
        {"ConferenceCallingSessionCount", "0"}, {"CallForwardOnNoAnswerRingCount", "0"}, {"MWIEnable", "0"},
        {"MessageWaiting", "0"}, {"AnonymousCallBlockEnable", "0"}, {"AnonymousCalEnable", "0"},
        {"CallReturnEnable", "0"}, {"RepeatDialEnable", "0"}};
    static const char *const stats[][2] = {{"Overruns", "0"}, {"Underruns", "0"}};
    if (count < 1)
        return -1;
    const char *name = seg[0];
    if (strcmp(name, "PhyReferenceList") == 0)
        return fixed("", result);
    if (strcmp(name, "SessionNumberOfEntries") == 0)
        return voice_get_session_count(p, result);
    // The count is passed whole here but reduced by one for Codec below, which matches the
    // different minimum lengths the two handlers test.
    if (strcmp(name, "Session") == 0)
        return ProcessLineSession(count, seg, p, result);
    if (strcmp(name, "Codec") == 0)
        return ProcessLineCodec(count - 1, seg + 1, p, result);
    // Sub-objects whose getters share one signature, so a further object of this kind needs just a
    // row here, plus a branch below if it has constants of its own.
    struct {
        const char *object;
        int (*get)(int, const char *, char **);
    } subs[] = {{"SIP", voice_get_line_sip},
                {"Stats", voice_get_stats},
                {"CallingFeatures", voice_get_calling_features},
                {"VoiceProcessing", voice_get_voice_processing}};
    for (const auto &s : subs) {
        if (strcmp(name, s.object) != 0)
            continue;
        if (count < 2)
            return -1;
        // SIP and VoiceProcessing have no constants and yield null. The constants are tried first,
        // then the refused names, and the getter comes last.
        const char *own = strcmp(s.object, "Stats") == 0             ? OWN(stats, seg[1])
                          : strcmp(s.object, "CallingFeatures") == 0 ? OWN(features, seg[1])
                                                                     : nullptr;
        if (own)
            return fixed(own, result);
        /* Refused names: the statistics have no dropped-call count, echo cancellation no
         * in-use state. */
        if ((strcmp(s.object, "Stats") == 0 && strcmp(seg[1], "CallsDropped") == 0) ||
            (strcmp(s.object, "VoiceProcessing") == 0 && strcmp(seg[1], "EchoCancellationInUse") == 0))
            return 9005;
        return s.get(p, seg[1], result);
    }
    // A name that matched no sub-object is taken as a plain parameter of the line.
    return voice_get_line(p, name, result);
}

static int ProcessRTP(int count, char **seg, int p, char **result)
{
    if (count < 1)
        return -1;
    if (strcmp(seg[0], "RTCP") == 0 || strcmp(seg[0], "SRTP") == 0) {
        if (count < 2)
            return -1;
        // The first letter is enough, since the test above has left just "RTCP" and "SRTP".
        return seg[0][0] == 'R' ? voice_get_rtcp(p, seg[1], result) : voice_get_srtp(p, seg[1], result);
    }
    // Refused here with 9005, so the name does not reach voice_get_rtp.
    if (strcmp(seg[0], "EthernetPriorityMark") == 0)
        return incorrect("ProcessRTP", seg[0]);
    return voice_get_rtp(p, seg[0], result);
}

static int ProcessSip(int count, char **seg, int p, char **result)
{
    static const char *const own[][2] = {{"Organization", ""},
                                         {"UseCodecPriorityInSDPResponse", "1"},
                                         {"X_SupportedProxyModes", "Off,Parking,Homing"}};
    if (count < 1)
        return -1;
    // The test is for null, not for an empty text: Organization has an empty value and still
    // counts as answered.
    if (const char *v = OWN(own, seg[0]))
        return fixed(v, result);
    if (strcmp(seg[0], "EthernetPriorityMark") == 0)
        return incorrect("ProcessSip", seg[0]);
    return voice_get_sip(p, seg[0], result);
}

// Constants come first, then the sub-objects, and whatever remains goes to voice_get_profile. The
// sub-objects check their own length, except Line and X_HuntGroup, which are checked here because
// their instance number is consumed here.
static int ProcessVoiceProfile(int count, char **seg, int p, char **result)
{
    static const char *const own[][2] = {{"SignalingProtocol", "SIP"}, {"MaxSessions", "3"}, {"DigitMapEnable", "1"}};
    if (count < 1)
        return -1;
    const char *name = seg[0];
    if (const char *v = OWN(own, name))
        return fixed(v, result);
    if (strcmp(name, "SIP") == 0)
        return ProcessSip(count - 1, seg + 1, p, result);
    if (strcmp(name, "RTP") == 0)
        return ProcessRTP(count - 1, seg + 1, p, result);
    // Skips "Line" and its number: "Line", "1", "Enable" reaches ProcessLine as "Enable" with a
    // count of 1.
    if (strcmp(name, "Line") == 0)
        return count < 3 ? -1 : ProcessLine(count - 2, seg + 2, p, result);
    if (strcmp(name, "X_HuntGroup") == 0)
        return count < 3 ? -1 : voice_get_huntgroup(p, (int)nav_instance(seg[1]), seg[2], result);
    // These counts are looked up by name alone; the profile number plays no part.
    if (strcmp(name, "LineNumberOfEntries") == 0 || strcmp(name, "X_HuntGroupNumberOfEntries") == 0)
        return voice_get_count(name, result);
    return voice_get_profile(p, name, result);
}

// Codecs needs an instance number and a name, SIP just a name; another single segment is a
// capability of the service itself.
static int ProcessCapabilities(int count, char **seg, char **result)
{
    if (count < 1)
        return -1;
    if (strcmp(seg[0], "CodecsNumberOfEntries") == 0)
        return fixed("6", result);
    if (strcmp(seg[0], "SIP") == 0)
        return count < 2 ? -1 : voice_get_capability_sip(seg[1], result);
    if (strcmp(seg[0], "Codecs") == 0)
        return count < 3 ? -1 : voice_get_capability_codec((int)nav_instance(seg[1]), seg[2], result);
    return voice_get_capability(seg[0], result);
}

static int ProcessPhyInterface(int count, char **seg, char **result)
{
    if (count < 2)
        return -1;
    long n = nav_instance(seg[0]);
    // The range is checked before the number is narrowed to int and handed on; valid interfaces
    // are 1 to VD_LINES.
    if (n < 1 || n > VD_LINES) {
        ERROR("[%s] Incorrect path\n", "ProcessPhyInterface");
        return -1;
    }
    if (strcmp(seg[1], "Tests") == 0)
        return count < 3 ? -1 : voice_get_phy_test((int)n, seg[2], result);
    return voice_get_phy_interface((int)n, seg[1], result);
}

// seg[0] is the first segment below Services, and the service number in seg[1] is not read. For
// VoiceService.1.VoiceProfile.1.Line.1.Enable the count is 7, and ProcessVoiceProfile gets profile
// 1 with the three segments from "Line" on.
int ProcessServices(int count, char **seg, const char *, size_t, char **result, int action)
{
    if (count < 1)
        return -1;
    // Tested before the names, so a write to an unknown name also gives 9008, the CWMP fault for a
    // parameter that is not writable.
    if (action != NAV_GET)
        return 9008;
    if (strcmp(seg[0], "VoiceServiceNumberOfEntries") == 0)
        return fixed("1", result);
    if (strcmp(seg[0], "VoiceService") != 0)
        return incorrect("ProcessServices", seg[0]);
    if (count < 3)
        return -1;
    const char *name = seg[2];
    if (strcmp(name, "VoiceProfileNumberOfEntries") == 0)
        return voice_get_count(name, result);
    if (strcmp(name, "PhyInterfaceNumberOfEntries") == 0)
        return fixed("2", result);
    // Five segments are the minimum: service, its number, profile, its number and at least one
    // name.
    if (strcmp(name, "VoiceProfile") == 0)
        return count < 5 ? -1 : ProcessVoiceProfile(count - 4, seg + 4, (int)nav_instance(seg[3]), result);
    if (strcmp(name, "Capabilities") == 0)
        return ProcessCapabilities(count - 3, seg + 3, result);
    if (strcmp(name, "PhyInterface") == 0)
        return ProcessPhyInterface(count - 3, seg + 3, result);
    return incorrect("ProcessServices", name);
}

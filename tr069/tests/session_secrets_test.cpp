// What one session must not hand on: the ACS's cookies end with their session, and the ACS
// password of a URL with user information never reaches the trace.
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "tessaly_run.h"

using namespace tr069_test;

TEST(SessionSecrets, UrlForLogDropsTheUserInformationOnly)
{
    const struct {
        const char *url, *shown;
    } rows[] = {
        {"http://cpe:s3cret@acs.example.net:7547/cwmp?x=1", "http://acs.example.net:7547/cwmp?x=1"},
        {"https://cpe@10.0.0.1/acs", "https://10.0.0.1/acs"},
        {"http://a@b:c@host", "http://host"},
        {"http://127.0.0.1:9000/acs", "http://127.0.0.1:9000/acs"},
        {"http://host/path@not-user-info", "http://host/path@not-user-info"},
        {"http://host?q=a@b", "http://host?q=a@b"},
        {"user:pw@host/acs", "host/acs"},
        {"", ""},
    };
    for (const auto &r : rows)
        EXPECT_EQ(r.shown, cwmp_url_for_log(r.url)) << r.url;
}

// Each session's InformResponse sets a cookie: the messages of that session carry it back, the
// next session's Inform carries none.
TEST_F(EngineTest, CookiesOfTheAcsLastOneSession)
{
    startAcs(R"("sessions": [{"cookie": "sid=first"}, {"cookie": "sid=second"}, {}])");
    for (int i = 0; i < 3; i++) {
        cwmp_add_event(ctx, EV_PERIODIC, nullptr);
        ASSERT_EQ(0, runSession()) << log();
    }
    // The runtime sends the cookie's attributes too ("sid=first;$Path=...").
    std::vector<std::string> seen;
    for (const Exchange &x : acs->exchanges())
        if (x.direction == "in")
            seen.push_back(x.element + " " + x.cookie.substr(0, x.cookie.find(';')));
    EXPECT_EQ((std::vector<std::string>{"Inform ", "Empty sid=first", "Inform ", "Empty sid=second", "Inform ",
                                        "Empty "}),
              seen);
}

// A redirect to a URL with a user and password, then an ACS URL with them: the lines that
// name the URLs show them without the user information.
TEST_F(EngineTest, TheTraceNeverShowsTheUserInformationOfAnAcsUrl)
{
    startAcs(R"("sessions": [{"open": "redirect", "redirect_to": "http://cpe:s3cret@127.0.0.1:{second}/acs"}])");
    const std::string first = "127.0.0.1:" + std::to_string(acs->port(0)) + "/acs";
    cwmp_add_event(ctx, EV_BOOT, nullptr);
    EXPECT_EQ(0, runSession()) << log();
    const std::string location = "Location: http://127.0.0.1:" + std::to_string(acs->port(1)) + "/acs\n";
    EXPECT_NE(std::string::npos, log().find(location)) << location << log();

    // The runtime cannot open a session to a URL with user information: every try names it.
    ASSERT_EQ(0, cwmp_set_acs_url(ctx, ("http://cpe:s3cret@" + first).c_str()));
    runSession();
    const std::string trace = log();
    EXPECT_EQ(std::string::npos, trace.find("s3cret")) << trace;
    for (const std::string &line : {"Save URL before session (http://" + first + ")\n",
                                    "Revert URL after session (http://" + first + ")\n"})
        EXPECT_NE(std::string::npos, trace.find(line)) << line << trace;
}

// The program's start-up names the configured ACS URL without its user information.
TEST(SessionSecretsRun, TheStartUpShowsTheAcsUrlWithoutItsUserInformation)
{
    ISOLATE();
    Env e;
    ASSERT_TRUE(e.start());
    const std::string host = "127.0.0.1:" + std::to_string(e.run.acs().port()) + "/acs";
    ASSERT_TRUE(e.run.set(common, "URL", "http://cpe:s3cret@" + host));
    ASSERT_TRUE(e.run.startTessaly());
    EXPECT_TRUE(e.run.waitLog("Save URL before session (http://" + host + ")", 20000)) << e.run.log();
    const std::string trace = e.run.log();
    EXPECT_NE(std::string::npos, trace.find("set destination ACS addr: http://" + host + "\n")) << trace;
    EXPECT_EQ(std::string::npos, trace.find("s3cret")) << trace;
}

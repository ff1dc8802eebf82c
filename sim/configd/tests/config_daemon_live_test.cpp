// The configuration daemon's live values: the uptime and the clock of Monitoring.Information
// are the current ones in every answer and notice, whatever the tree file holds.
#include "configd_proto.h"
#include "configd_tree.h"

#include "phone/config_codec.h"
#include "phone/config_object.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/sysinfo.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "testing/Files.h"
#include "testing/RunRoot.h"

namespace {

// "node param" -> value of every item the daemon sent to dst with command cmd.
std::map<std::string, std::string> sent(configd_state *st, uint8_t src, uint8_t cmd, const std::vector<config_item> &items,
                                        uint8_t want_dst, uint8_t want_cmd)
{
    std::map<std::string, std::string> values;
    const std::vector<uint8_t> p = config_codec_encode(cmd, items);
    configd_handle(st, src, p.data(), p.size(), [&](uint8_t dst, const std::vector<uint8_t> &payload) {
        uint8_t got = 0;
        std::vector<config_item> out;
        EXPECT_EQ(0, config_codec_decode(payload.data(), payload.size(), &got, &out));
        if (dst != want_dst || got != want_cmd)
            return;
        for (const auto &it : out)
            values[it.node.value_or("") + " " + it.param.value_or("(node)")] = it.value.value_or("");
    });
    return values;
}

long kernelUptime()
{
    struct sysinfo info;
    return sysinfo(&info) == 0 ? info.uptime : -1;
}

// A SystemTime text read in a zone offset seconds east of UTC, as seconds since the epoch.
long epochOf(const std::string &text, long offset)
{
    struct tm t = {};
    const char *end = strptime(text.c_str(), "%H:%M:%S %d.%m.%Y", &t);
    return end && !*end ? static_cast<long>(timegm(&t)) - offset : -1;
}

}  // namespace

TEST(ConfigDaemonLive, UptimeAndClockAreTheCurrentOnesInAnswersAndNotices)
{
    const phone_test::RunRoot &root = phone_test::RunRoot::shared();
    // The phone's zone, as timedatectl leaves it: nine hours east of UTC, no summer time.
    ASSERT_EQ(0, symlink("/usr/share/zoneinfo/Asia/Tokyo", root.path("/etc/localtime").c_str()));

    const struct {
        const char *what;
        const char *tree;
    } cases[] = {
        {"stale values in the file", "Monitoring.Information BoardType ZD-270P\n"
                                     "Monitoring.Information Uptime 0\n"
                                     "Monitoring.Information SystemTime 00:00:00 01.01.2026\n"},
        {"none in the file", "Monitoring.Information BoardType ZD-270P\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        configd_state st;
        st.file = root.path("/live.conf");
        std::ofstream(st.file) << c.tree;
        int bad = 0;
        ASSERT_EQ(0, configd_tree_load(&st.tree, st.file, &bad));

        const auto got = sent(&st, 11, eGet, {{std::string("Monitoring"), std::nullopt, std::nullopt}}, 11, eResponse);
        EXPECT_EQ("ZD-270P", got.at("Monitoring.Information BoardType"));
        EXPECT_LE(labs(atol(got.at("Monitoring.Information Uptime").c_str()) - kernelUptime()), 2);
        EXPECT_LE(labs(epochOf(got.at("Monitoring.Information SystemTime"), 9 * 3600) - time(nullptr)), 2)
            << got.at("Monitoring.Information SystemTime");

        // A notice of the node carries them as current too; the file never holds them.
        const auto notice = sent(&st, 9, eSetAndSave,
                                 {{std::string("Monitoring.Information"), std::string("BoardType"), std::string("ZD-270")}},
                                 11, eNotify);
        EXPECT_LE(labs(atol(notice.at("Monitoring.Information Uptime").c_str()) - kernelUptime()), 2);
        const std::string file = phone_test::readFile(st.file);
        const size_t stale = phone_test::countOf(c.tree, "Uptime 0\n");
        EXPECT_EQ(stale, phone_test::countOf(file, "Uptime")) << file;
        EXPECT_EQ(stale, phone_test::countOf(file, "Uptime 0\n")) << file;
    }
}

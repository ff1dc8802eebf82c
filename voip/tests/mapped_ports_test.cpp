// Local SIP ports and the mapped-port file: first start, restore, malformed lines, links.
#include <gtest/gtest.h>

#include <unistd.h>

#include "core_test_env.h"
#include "init_config/init_config.h"
#include "core/mapped_ports.h"

// Drives registration, save and reset, then compares the global list and the file in the run root
// with what is expected. The list is process-wide, and the first registration after a reset reads
// the file and deletes it, so the fixture clears both before a test. A test of restoring must
// therefore have the file in place before that registration.
static const std::string &g_root = core_test::root();

namespace {

std::vector<std::pair<int, int>> list()
{
    std::vector<std::pair<int, int>> v;
    for (mapped_port *n = mapped_ports_head; n; n = n->next)
        v.emplace_back(n->port, n->mapped);
    return v;
}

const std::string file_path()
{
    return g_root + MAPPED_PORTS_FILE;
}

struct MappedPorts : ::testing::Test {
    void SetUp() override
    {
        mapped_ports_reset();
        unlink(file_path().c_str());
    }
};

using PortList = std::vector<std::pair<int, int>>;

}  // namespace

TEST_F(MappedPorts, FirstStartAndLaterRegistrations)
{
    load_default_config();
    EXPECT_EQ((PortList{{5060, 8000}, {5061, 8001}}), list());
    EXPECT_EQ(5060, profiles[0].iport->port);
    EXPECT_EQ(5061, profiles[1].iport->port);

    register_sip_port(2, 5062);
    register_sip_port(2, 5062);
    register_sip_port(8, 5070);
    register_sip_port(3, 0);
    // Registering 5062 twice adds one entry, account 8 adds nothing and port 0 falls back to 5060.
    // A new entry goes right behind the head, so 5062 stands before the older 5061.
    EXPECT_EQ((PortList{{5060, 8000}, {5062, 8002}, {5061, 8001}}), list());
    EXPECT_EQ(5060, profiles[3].iport->port);
    EXPECT_EQ(8003, mapped_ports_next());
}

TEST_F(MappedPorts, FileRoundTripRestoresAndIsDeleted)
{
    load_default_config();
    register_sip_port(2, 5062);
    ASSERT_EQ(0, mapped_ports_save(MAPPED_PORTS_FILE));
    EXPECT_EQ("5060 8000\n5062 8002\n5061 8001\n", phone_test::readFile(file_path()));

    mapped_ports_reset();
    register_sip_port(0, 5060);
    // The file held 5060, 5062, 5061; inserting behind the head turns the last two around.
    EXPECT_EQ((PortList{{5060, 8000}, {5061, 8001}, {5062, 8002}}), list());
    EXPECT_EQ(8003, mapped_ports_next());
    EXPECT_NE(0, access(file_path().c_str(), F_OK)) << "the file is deleted once read";
}

TEST_F(MappedPorts, MalformedLines)
{
    struct Case {
        const char *what;
        const char *text;
        PortList expect;
        int next;
    } cases[] = {
        {"two pairs", "5060 8000\n5061 8001\n", {{5060, 8000}, {5061, 8001}}, 8002},
        {"odd count drops the last", "5060 8000 5061\n", {{5060, 8000}}, 8001},
        {"pairs on one line", "5060 8000 5062 8005\n", {{5060, 8000}, {5062, 8005}}, 8006},
        {"text ends the line", "5060 8000 x 5061 8001\n5063 8010\n", {{5060, 8000}, {5063, 8010}}, 8011},
        {"port out of range ends the line", "70000 8000\n5064 8003\n", {{5064, 8003}}, 8004},
        {"empty file starts afresh", "", {{5060, 8000}}, 8001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mapped_ports_reset();
        phone_test::writeFile(file_path(), c.text);
        // This call reads the file. It adds 5060 itself when the file is empty, but not when the
        // file gave other entries, so the 70000 row expects 5064 alone. The next mapped port is
        // the highest one plus one: 8010 gives 8011.
        register_sip_port(0, 5060);
        EXPECT_EQ(c.expect, list());
        EXPECT_EQ(c.next, mapped_ports_next());
    }
}

TEST_F(MappedPorts, LinksAreNotFollowed)
{
    std::string target = g_root + "/tmp/elsewhere";
    phone_test::writeFile(target, "keep\n");
    ASSERT_EQ(0, symlink(target.c_str(), file_path().c_str()));
    load_default_config();
    EXPECT_EQ(-1, mapped_ports_save(MAPPED_PORTS_FILE));
    EXPECT_EQ("keep\n", phone_test::readFile(target));
    unlink(file_path().c_str());
}

// Device actions with the stand-ins of the device's commands (argument vectors only).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "cwmp/cwmp.h"
#include "model/dm.h"
#include "client/status_file.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"
#include "client/trace.h"

namespace {

class DeviceActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = phone_test::RunRoot::shared().path();
        // Parents come before children: /usr must exist before /usr/bin. The result is ignored
        // because an earlier test may have made them already.
        for (const char *d : {"/dev", "/etc/config", "/etc/tessaly", "/usr", "/usr/bin"})
            mkdir((root + d).c_str(), 0755);
        trace_configure(1, "Console", "15");
        setenv("PATH", (phone_test::sourcePath("sim/bin") + ":" + getenv("PATH")).c_str(), 1);
        // The .exit files go too, or a failure set for control by one test would carry over to the
        // next.
        for (const char *name : {"control", "save", "save_tessaly.sh", "reboot", "reset_config.sh"}) {
            unlink(tmp(std::string(name) + ".log").c_str());
            unlink(tmp(std::string(name) + ".exit").c_str());
        }
    }
    std::string tmp(const std::string &name) const { return root + "/tmp/" + name; }

    std::string root;
};

}  // namespace

TEST_F(DeviceActions, IndicateDownload)
{
    struct Case {
        const char *what;
        const char *type;
        const char *state_before;
        int exit_status;
        // The table fixes the codes: a failed import gives 7, a firmware tool that exits with 3
        // gives 3, and a second firmware before the reboot gives 8 without running anything.
        int expected;
        const char *argv; // control.log line ("" nothing run); FILE stands for the downloaded file
        const char *state_after;
    } cases[] = {
        {"configuration archive imported", "3 Vendor Configuration File", "can update", 0, 0,
         "[\"configuration\", \"import\", \"ROOT/tmp/config.tar.gz\"]", "can update"},
        {"import failing", "3 Vendor Configuration File", "can update", 1, 7,
         "[\"configuration\", \"import\", \"ROOT/tmp/config.tar.gz\"]", "can update"},
        {"firmware image", "1 Firmware Upgrade Image", "can update", 0, 0, "[\"firmware\", \"update\", \"FILE\"]",
         "need reboot"},
        {"second firmware before a reboot", "1 Firmware Upgrade Image", "need reboot", 0, 8, "", "need reboot"},
        {"firmware refused by the tool", "1 Firmware Upgrade Image", "can update", 3, 3,
         "[\"firmware\", \"update\", \"FILE\"]", "can update"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(tmp("control.log").c_str());
        phone_test::writeFile(tmp("control.exit"), std::to_string(c.exit_status) + "\n");
        // Set for each case, because a successful firmware case leaves "need reboot", which would
        // block the next one.
        ASSERT_EQ(0, set_update_state(c.state_before));
        // A file name a shell would have taken apart.
        std::string file = tmp("dl file; $(touch x) `y`.bin");
        // The name holds a semicolon, a $(...) and backquotes. The log must show it unchanged as a
        // single argument.
        phone_test::writeFile(file, "image");
        EXPECT_EQ(c.expected, dm_indicate_download_file(nullptr, file.c_str(), c.type));
        std::string argv = c.argv;
        // The search starts from the beginning each time, so the path put in must not itself
        // contain FILE, or the loop would not end. The same holds for ROOT below.
        for (size_t at; (at = argv.find("FILE")) != std::string::npos;)
            argv.replace(at, 4, file);
        for (size_t at; (at = argv.find("ROOT")) != std::string::npos;)
            argv.replace(at, 4, root);
        // With nothing run, the log removed above must still read as empty.
        EXPECT_EQ(argv.empty() ? "" : argv + "\n", phone_test::readFile(tmp("control.log")));
        EXPECT_EQ(c.state_after, phone_test::readFile(root + UPDATE_STATE_FILE));
        // Zero means that both sides agree: update_allowed must be 1 after "can update" and 0
        // after "need reboot".
        EXPECT_EQ(0, update_allowed() != (std::string(c.state_after) == "can update"));
    }
    // The touch in the file name would leave this file if a shell had run it in the root.
    EXPECT_FALSE(phone_test::fileExists(root + "/x"));
}

TEST_F(DeviceActions, IndicateUploadPacksTheConfigurationFolder)
{
    phone_test::writeFile(root + "/etc/config/phone.conf", "a b c\n");
    phone_test::writeFile(root + "/etc/config/b.conf", "x\n");
    phone_test::writeFile(root + "/etc/config/.hidden", "h\n");
    std::string archive = tmp("upload.tar.gz");
    // Removed first, so that the listing can only show what this call packed.
    unlink(archive.c_str());
    EXPECT_EQ(0, dm_indicate_upload_file(nullptr, archive.c_str(), "1 Vendor Configuration File"));
    std::string list = tmp("upload.list");
    ASSERT_EQ(0, system(("tar -tzf '" + archive + "' > '" + list + "'").c_str()));
    std::string members = phone_test::readFile(list);
    // Only the end of the path is matched, so the folder prefix inside the archive does not
    // matter.
    EXPECT_NE(std::string::npos, members.find("b.conf\n"));
    EXPECT_NE(std::string::npos, members.find("phone.conf\n"));
    EXPECT_EQ(std::string::npos, members.find(".hidden"));
    // The type text decides the result: a log file type is accepted with 0, an unknown type gives
    // -1.
    EXPECT_EQ(0, dm_indicate_upload_file(nullptr, archive.c_str(), "2 Vendor Log File"));
    EXPECT_EQ(-1, dm_indicate_upload_file(nullptr, archive.c_str(), "X Other"));
}

TEST_F(DeviceActions, RebootAndFactoryResetRunTheirCommands)
{
    CwmpContext *ctx = cwmp_context_new("lo");
    snprintf(ctx->reboot_command_key, sizeof ctx->reboot_command_key, "%s", "abc");
    EXPECT_EQ(0, rebootHandler(ctx, nullptr));
    // The command key must be in the status file, where it can be read after the restart.
    EXPECT_EQ("first_config=1\nm_reboot=1\ncommandkey=abc\n", phone_test::readFile(root + STATUS_FILE));
    // A single "[]" line means that the command ran exactly once and without arguments.
    for (const char *name : {"save", "save_tessaly.sh", "reboot"})
        EXPECT_EQ("[]\n", phone_test::readFile(tmp(std::string(name) + ".log"))) << name;
    // reset_config.sh runs from its device path.
    ASSERT_EQ(0, symlink(phone_test::sourcePath("sim/bin/reset_config.sh").c_str(), (root + "/usr/bin/reset_config.sh").c_str()));
    EXPECT_EQ(0, factoryResetHandler(ctx, nullptr));
    EXPECT_EQ("[]\n", phone_test::readFile(tmp("reset_config.sh.log")));
    // The reset forgets the ACS (the next start is a bootstrap) and saves that.
    EXPECT_FALSE(phone_test::fileExists(root + STATUS_FILE));
    // The logs are appended to and not cleared between the two actions: the first line is from the
    // reboot, the second from the reset.
    EXPECT_EQ("[]\n[]\n", phone_test::readFile(tmp("save_tessaly.sh.log")));
    cwmp_free(ctx);
}

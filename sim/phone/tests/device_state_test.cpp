// ./run.sh's stand-ins change the phone's state as the board's tools do: a ring tone chosen by
// keys and a configuration the provisioning program imports from a file server reach the tree
// and the open screen; the ACS's source, the status screen's table, the factory record and the
// firmware banks show one identity, and the uptime and clock go on. One run serves both,
// without peer or registrar.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/ChildProcess.h"
#include "testing/Deadline.h"
#include "testing/FileServers.h"
#include "testing/Files.h"
#include "testing/PhoneRun.h"
#include "testing/RunRoot.h"

using namespace phone_test;

namespace {

const char kRingtones[] = "config.UserInterface.Audio.Ringtones";

// "Name value" lines, comments left out.
std::map<std::string, std::string> identity()
{
    std::map<std::string, std::string> out;
    std::istringstream in(readFile(sourcePath("sim/identity.conf")));
    for (std::string name, value; in >> name;) {
        if (name[0] == '#') {
            std::getline(in, value);
            continue;
        }
        in >> out[name];
    }
    return out;
}

class DeviceState : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The screens' notices in the UI program's log.
        ASSERT_EQ(0, shell("set -eu; top=$1; . \"$top/sim/config/tree.sh\"; "
                           "tree_set \"$(tree_file \"$2\")\" config.Trace.Quillon Debug true",
                           {sourceDir(), m_run.root().path()}));
        ASSERT_TRUE(m_run.start({"PHONE_REGISTRAR", "PHONE_PEER", "PHONE_UI=offscreen", "PHONE_SKIP=ferrow tessaly verano"}));
        ASSERT_TRUE(m_run.run().waitOutput("phone running under", 180000)) << m_run.logs({"quillon"});
        ASSERT_TRUE(quillonLogs("Started")) << quillonLog();
    }

    int shell(const std::string &script, const std::vector<std::string> &args, std::string *out = nullptr)
    {
        std::vector<std::string> argv{"bash", "-c", script, "bash"};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string file = m_run.root().path("/shell.out");
        unlink(file.c_str());
        ChildProcess bash;
        if (!bash.start(argv, file, {"PHONE_ROOT=" + m_run.root().path(), "PHONE_BUILD=" + buildDir(),
                                     "PATH=" + sourcePath("sim/bin") + ":" + getenv("PATH")}))
            return -1;
        const int code = bash.exitCode(60000);
        if (out)
            *out = readFile(file);
        return code;
    }
    std::string quillonLog() { return readFile(m_run.root().path("/var/log/quillon.out")); }
    bool quillonLogs(const std::string &line, size_t count = 1)
    {
        return waitFor([&] { return countOf(quillonLog(), line) >= count; }, 90000, 50);
    }
    std::string tree() { return readFile(m_run.root().path("/etc/config/phone.conf")); }
    void keys(const std::vector<std::string> &names, const std::string &screen)
    {
        std::vector<std::string> args{"key"};
        args.insert(args.end(), names.begin(), names.end());
        const PhoneRun::ToolResult r = m_run.phone(args);
        ASSERT_EQ(0, r.code) << r.out;
        ASSERT_TRUE(quillonLogs("Enter to screen: " + screen + "\n")) << quillonLog();
    }
    // What the open chooser was told of Account1's ring tone.
    bool screenTold(const std::string &name)
    {
        return quillonLogs(std::string("Node: ") + kRingtones + "; Param: Account1; Value: " + name + "\n");
    }

    PhoneRun m_run{"device-state"};
};

TEST_F(DeviceState, ChoicesAndImportsReachTreeAndScreenAndOneIdentityShowsEverywhere)
{
    // One identity: the ACS's source (the tree), the status screen's table, the factory record
    // and the firmware banks.
    const std::map<std::string, std::string> id = identity();
    const std::string conf = tree();
    EXPECT_EQ(id.at("SerialNumber"), treeValue(conf, "Monitoring.Information", "FactorySerialNumber"));
    EXPECT_EQ(id.at("BaseMAC"), treeValue(conf, "Monitoring.Information", "FactoryBaseMac"));
    EXPECT_EQ(id.at("Board"), treeValue(conf, "Monitoring.Information", "BoardType"));
    EXPECT_EQ(id.at("Bank1"), treeValue(conf, "Monitoring.Information", "SoftwareVersion"));
    std::string out;
    ASSERT_EQ(0, shell("sqlite3 -separator ' ' \"$PHONE_ROOT/var/lib/databases/monitoring.db\" "
                       "'SELECT FactorySerialNumber, FactoryBaseMac, BoardType, ActiveImageVersion, "
                       "FirmwareVersionBank2 FROM Information;'",
                       {}, &out));
    EXPECT_EQ(id.at("SerialNumber") + " " + id.at("BaseMAC") + " " + id.at("Board") + " " + id.at("Bank1") + " " +
                  id.at("Bank2") + "\n",
              out);
    ASSERT_EQ(0, shell("\"$PHONE_BUILD/tools/applets/factory\"", {}, &out)) << out;
    EXPECT_EQ("Board: " + id.at("Board") + "\nHardware revision: " + id.at("HardwareRevision") +
                  "\nSerial number: " + id.at("SerialNumber") + "\nBase MAC: " + id.at("BaseMAC") +
                  "\nMAC count: " + id.at("MACCount") + "\n",
              out);
    ASSERT_EQ(0, shell("\"$PHONE_BUILD/tools/applets/fwctl\" -a", {}, &out)) << out;
    EXPECT_NE(std::string::npos,
              out.find("Bootbank 1: " + id.at("Bank1") + "\nBootbank 2: " + id.at("Bank2") + "\nActive bank: 1\n"))
        << out;
    // Each bank's size where the kernel publishes it (what bounds an image to install).
    EXPECT_EQ("33554432\n", readFile(m_run.root().path("/sys/class/mtd/mtd8/size")));

    // The uptime and the clock the configuration daemon answers go on, as the board's do.
    const auto information = [&] {
        std::string text;
        EXPECT_EQ(0, shell("\"$PHONE_BUILD/sim/frametool/frametool\" --as cli --get Monitoring.Information", {}, &text))
            << text;
        std::map<std::string, std::string> values;
        std::istringstream lines(text);
        for (std::string node, param, value; std::getline(lines, node, '\t') && std::getline(lines, param, '\t') &&
                                             std::getline(lines, value);)
            values[param] = value;
        return values;
    };
    const auto before = information();
    sleep(2);
    const auto after = information();
    EXPECT_GE(atol(after.at("Uptime").c_str()) - atol(before.at("Uptime").c_str()), 2);
    EXPECT_NE(before.at("SystemTime"), after.at("SystemTime"));

    // Settings > Audio > Ring tones > Account 1: bells.wav (the third row) with OK.
    keys({"f1"}, "Menu");
    keys({"up", "ok"}, "Settings");
    keys({"down", "ok"}, "Settings.Audio");
    keys({"down", "down", "ok"}, "Settings.Audio.Ringtones");
    keys({"ok"}, "Settings.Audio.Ringtones.Account1");
    ASSERT_EQ(0, m_run.phone({"key", "down", "down", "ok"}).code);
    EXPECT_TRUE(waitFor([&] { return treeValue(tree(), kRingtones, "Account1") == "bells.wav"; }, 30000, 50))
        << readFile(m_run.root().path("/tmp/control.log")) << readFile(m_run.root().path("/tmp/control.refused"));
    EXPECT_TRUE(screenTold("bells.wav")) << quillonLog();

    // The provisioning program imports the archive a file server offers, while the chooser is open.
    RunRoot files("device-state-files");
    HttpServer http(files.path());
    ASSERT_EQ("", http.start("user", "secret"));
    files.make("/conf");
    writeFile(files.path("/conf/phone.conf"), "# provisioned\n" + std::string(kRingtones) + " Account1 chime.wav\n");
    ASSERT_EQ(0, shell("tar -czf \"$1\" -C \"$2\" phone.conf", {files.path("/phone.tar.gz"), files.path("/conf")}));
    http.putFile("phone.tar.gz", readFile(files.path("/phone.tar.gz")));
    writeFile(m_run.root().path("/tmp/provision.conf"),
              "config.System.Autoprovision.Common Priority Config\n"
              "config.System.Autoprovision.Config.Server1 URL http://127.0.0.1:" +
                  std::to_string(http.port()) + "/phone.tar.gz\n"
                  "config.System.Autoprovision.Config.Common Mode Periodic\n"
                  "config.System.Autoprovision.Config.Common Period 86400\n"
                  "config.System.Autoprovision.Config.Common Enable true\n");
    ASSERT_EQ(0, shell("\"$PHONE_BUILD/sim/configd/sim-config-apply\" \"$PHONE_ROOT/tmp/provision.conf\"", {}, &out))
        << out;
    EXPECT_TRUE(waitFor([&] { return treeValue(tree(), kRingtones, "Account1") == "chime.wav"; }, 90000, 100))
        << readFile(m_run.root().path("/var/log/pellam.out")) << readFile(m_run.root().path("/tmp/control.log"))
        << readFile(m_run.root().path("/tmp/control.refused"));
    EXPECT_TRUE(screenTold("chime.wav")) << quillonLog();
    EXPECT_EQ(readFile(files.path("/phone.tar.gz")), readFile(m_run.root().path("/tmp/control.imported")));
    EXPECT_EQ("", readFile(m_run.root().path("/tmp/control.refused")));
}

}  // namespace

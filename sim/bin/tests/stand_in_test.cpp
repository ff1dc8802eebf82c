// The device commands' stand-ins record each call in their run root; a call that comes after
// its run root is gone (a command that outlived its test) leaves nothing behind. The `control`
// stand-in does what the device's tool does to the phone's state, through the real broker and
// configuration daemon, and refuses what it cannot do.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/BrokerProcess.h"
#include "testing/ChildProcess.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"

namespace {

using namespace phone_test;

int runUsermod(const std::string &root)
{
    ChildProcess usermod;
    // The return of -1 matches no expected status, so a program that cannot be started fails the
    // caller's EXPECT_EQ.
    if (!usermod.start({sourcePath("sim/bin/usermod"), "-s", "/bin/sh", "root"}, "", {"PHONE_ROOT=" + root}))
        return -1;
    return usermod.exitCode(10000);
}

TEST(StandIn, RecordsInItsRunRootAndMakesNoRootThatIsGone)
{
    RunRoot root("stand-in");
    EXPECT_EQ(0, runUsermod(root.path()));
    // The log is compared whole, which also proves that the one call wrote exactly one line; the
    // program's own name is not in it.
    EXPECT_EQ("[\"-s\", \"/bin/sh\", \"root\"]\n", readFile(root.path("/tmp/usermod.log")));

    // This path lies under a live root but is never created, which stands for a root already
    // removed. The call still has to end with 0.
    const std::string gone = root.path("/gone");
    EXPECT_EQ(0, runUsermod(gone));
    EXPECT_NE(0, access(gone.c_str(), F_OK)) << "the run root was made again";
}

// This node has one parameter per account, Account1 and so on, whose value is a sound file's name.
// The tests build a full tree line from it: node, space, parameter, space, value.
const char kRingtones[] = "config.UserInterface.Audio.Ringtones";

// The stand-in against the broker and sim-configd serving the default tree in the shared root.
class ControlStandIn : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The broker comes first because the daemon started below connects to it.
        s_broker = new BrokerProcess();
        ASSERT_TRUE(s_broker->start());
        RunRoot &root = RunRoot::shared();
        // Each parent folder stands before its children in the list, so every level exists when
        // the next is made.
        for (const char *dir : {"/etc", "/etc/config", "/var/log", "/usr", "/usr/sound", "/usr/sound/ringtones"})
            root.make(dir);
        ChildProcess layout;
        ASSERT_TRUE(layout.start({sourcePath("sim/db/layout.sh"), root.path()}, ""));
        ASSERT_EQ(0, layout.exitCode(30000));
        // The apostrophe in a'b.wav tests quoting on the way to the tree and to the sound
        // database. default_ringtone.wav is the value the tests expect for accounts nobody has
        // changed.
        for (const char *name : {"default_ringtone.wav", "bells.wav", "a'b.wav"})
            writeFile(rootPath("/usr/sound/ringtones/") + name, "RIFF");
        // The tree is written after the layout script and before the daemon starts, so the daemon
        // begins with default.conf whatever the script put there.
        writeFile(tree(), readFile(sourcePath("sim/config/default.conf")));
        s_configd = new ChildProcess();
        ASSERT_TRUE(s_configd->start({buildPath("sim/configd/sim-configd"), tree()}, rootPath("/var/log/configd.out")));
        // Without this wait the first test could send its setting before the daemon is on the bus.
        ASSERT_TRUE(s_configd->waitOutput("configd: connected", 10000)) << s_configd->output();
    }
    static void TearDownTestSuite()
    {
        // The daemon goes before the broker it is connected to, the reverse of the start order.
        delete s_configd;
        s_configd = nullptr;
        delete s_broker;
        s_broker = nullptr;
    }
    void SetUp() override
    {
        // Clearing both files makes refused() show only what the current test caused. The tree is
        // not put back here, so a test that expects a default must use an account the others leave
        // alone or reset.
        for (const char *file : {"control.log", "control.refused"})
            unlink(rootPath(std::string("/tmp/") + file).c_str());
    }

    static std::string tree() { return rootPath("/etc/config/phone.conf"); }
    // Matches a whole line, not a part of one: with line "N Account1 a.wav", a tree line "N
    // Account1 a.wav.old" does not count. The newline put in front lets the first line of the file
    // match too; the last line matches only if the file ends with a newline.
    static bool treeHas(const std::string &line) { return ("\n" + readFile(tree())).find("\n" + line + "\n") != std::string::npos; }

    // Runs the stand-in; its exit code.
    static int control(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv{sourcePath("sim/bin/control")};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess tool;
        // The output goes to a file in the root, which the import test reads back to check that a
        // successful call is silent. A start that fails gives -1, which is neither the 0 nor the 1
        // the tests expect.
        if (!tool.start(argv, rootPath("/var/log/control.out"), {"PHONE_ROOT=" + RunRoot::shared().path(), "PHONE_BUILD=" + buildDir()}))
            return -1;
        return tool.exitCode(60000);
    }
    static std::string refused() { return readFile(rootPath("/tmp/control.refused")); }
    // What imports left in the root's tmp: the names of their scratch folders and files.
    static std::string importScratch()
    {
        std::string names;
        for (const auto &entry : std::filesystem::directory_iterator(rootPath("/tmp"))) {
            const std::string name = entry.path().filename().string();
            // This is a prefix test, as rfind may match only at position 0. The final dot matters:
            // control.imported, the copy an import keeps on purpose, does not begin with
            // "control.import." and so is not counted as scratch.
            if (name.rfind("control.import.", 0) == 0)
                names += name + " ";
        }
        return names;
    }
    // A tar.gz of the given members (name, content) in the root's tmp.
    static std::string archive(const std::string &name, const std::vector<std::pair<std::string, std::string>> &members)
    {
        // The members are laid out in a folder of their own, with sub ready for names such as
        // sub/extra.conf. The folder's name does not begin with control.import., so
        // importScratch() passes over it.
        const std::string dir = rootPath("/tmp/archive-" + name);
        ChildProcess mk;
        EXPECT_TRUE(mk.start({"mkdir", "-p", dir + "/sub"}, ""));
        EXPECT_EQ(0, mk.exitCode(10000));
        // -P makes tar keep a leading "../" in a member's name. Without it the name would be
        // stripped and the case of a member that leaves the folder would test an ordinary archive.
        std::vector<std::string> argv{"tar", "-czf", rootPath("/tmp/" + name), "-C", dir, "-P"};
        for (const auto &m : members) {
            // The same name serves as a path below dir and, because of -C, as tar's argument.
            // "../out.conf" therefore lands beside the folder, in the root's tmp, and is packed
            // under that very name.
            writeFile(dir + "/" + m.first, m.second);
            argv.push_back(m.first);
        }
        ChildProcess tar;
        EXPECT_TRUE(tar.start(argv, ""));
        EXPECT_EQ(0, tar.exitCode(10000));
        return rootPath("/tmp/" + name);
    }

    // Static because one broker and one daemon serve all tests of the suite; they live from
    // SetUpTestSuite to TearDownTestSuite.
    static BrokerProcess *s_broker;
    static ChildProcess *s_configd;
};

BrokerProcess *ControlStandIn::s_broker = nullptr;
ChildProcess *ControlStandIn::s_configd = nullptr;

TEST_F(ControlStandIn, RingToneChoiceIsStoredThroughTheDaemonAndBadChoicesAreRefused)
{
    EXPECT_EQ(0, control({"ringtone", "set", "1", "bells.wav"}));
    EXPECT_TRUE(treeHas(std::string(kRingtones) + " Account1 bells.wav"));
    // The apostrophe has to reach the tree unchanged, neither dropped nor escaped.
    EXPECT_EQ(0, control({"ringtone", "set", "3", "a'b.wav"})) << refused();
    EXPECT_TRUE(treeHas(std::string(kRingtones) + " Account3 a'b.wav"));

    // Each row is a call that must end with 1 and leave a text containing the reason. "1x" must
    // not be read as account 1, and "../ringtones/bells.wav" is refused although it leads to an
    // existing file, since a name is wanted and not a path. A call without the file name gets the
    // account message.
    const struct {
        std::vector<std::string> args;
        const char *reason;
    } bad[] = {
        {{"ringtone", "set", "9", "bells.wav"}, "account 1 to 8"},
        {{"ringtone", "set", "1x", "bells.wav"}, "account 1 to 8"},
        {{"ringtone", "set", "2", "none.wav"}, "no ring tone none.wav"},
        {{"ringtone", "set", "2", "../ringtones/bells.wav"}, "no ring tone"},
        {{"ringtone", "set", "2"}, "account 1 to 8"},
        {{"reset"}, "not a command this tool can do"},
        {{"image", "set", "phone", "background", "none.png"}, "no image none.png"},
        {{"phone", "reset", "all"}, "resets only config"},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // Removed before each row, so that the reason found below comes from this call and not
        // from an earlier one.
        unlink(rootPath("/tmp/control.refused").c_str());
        EXPECT_EQ(1, control(c.args));
        EXPECT_NE(std::string::npos, refused().find(c.reason)) << refused();
    }
    // Three of the refused rows name account 2, so its default value shows that none of them
    // reached the tree.
    EXPECT_TRUE(treeHas(std::string(kRingtones) + " Account2 default_ringtone.wav")) << "nothing was stored";
    EXPECT_TRUE(treeHas(std::string(kRingtones) + " Account1 bells.wav"));
}

TEST_F(ControlStandIn, ImportAppliesTreeLinesPlainOrFromTheArchiveAndRefusesTheRest)
{
    const std::string plain = rootPath("/tmp/plain.cfg");
    // The file has a comment, a changed parameter and a node of its own. In the last line the
    // value is all that follows the parameter: node config.Added.Node, parameter Value, value "two
    // words".
    writeFile(plain, "# provisioned\nconfig.UserInterface.Audio.Ringtones Account4 bells.wav\n"
                     "config.Added.Node Value two words\n");
    EXPECT_EQ(0, control({"configuration", "import", plain})) << refused();
    EXPECT_TRUE(treeHas(std::string(kRingtones) + " Account4 bells.wav"));
    EXPECT_TRUE(treeHas("config.Added.Node Value two words"));
    // The copy is the file as given, comment included, not the settings read from it.
    EXPECT_EQ(readFile(plain), readFile(rootPath("/tmp/control.imported")));

    // The configuration folder as TR-069 uploads it: the tree file beside files of other formats.
    const std::string packed = archive("config.tar.gz", {{"phone.conf", "config.UserInterface.Audio.Ringtones Account5 bells.wav"},
                                                          {"phone.conf.subscriptions", "5 config.VoIP\n"},
                                                          {"sub/extra.conf", "config.Added.Node Other 1\n"}});
    // The output file is shared by all calls, so its length is noted first and only the text past
    // it belongs to this import. substr throws if the file has become shorter than that, so the
    // check relies on output being added to the file.
    const size_t said = readFile(rootPath("/var/log/control.out")).size();
    EXPECT_EQ(0, control({"configuration", "import", packed})) << refused();
    EXPECT_TRUE(treeHas(std::string(kRingtones) + " Account5 bells.wav"));
    EXPECT_TRUE(treeHas("config.Added.Node Other 1"));
    EXPECT_EQ("", readFile(rootPath("/var/log/control.out")).substr(said)) << "an import that works says nothing";
    // The scratch an archive needs while it is unpacked has to be gone after success as well as
    // after the refusals below.
    EXPECT_EQ("", importScratch());

    // Each refused whole: nothing of it reaches the tree.
    const struct {
        // An empty file name marks the two rows whose input is written after the table; the loop
        // fills in their path by comparing what. The archives are made while the table is being
        // built.
        const char *what;
        std::string file;
        const char *reason;
    } bad[] = {
        {"junk", "", "is not a configuration node"},
        {"the device's facts", "", "Monitoring.Information is not a configuration node"},
        {"an archive without a tree file", archive("none.tar.gz", {{"notes.txt", "hello\n"}}), "no *.conf file"},
        {"a member leaving the folder", archive("out.tar.gz", {{"../out.conf", "config.UserInterface.Audio.Ringtones Account6 bells.wav\n"}}),
         "cannot be unpacked"},
        {"no file", rootPath("/tmp/none.cfg"), "no file to import"},
    };
    // Both files begin with a valid setting for account 6 and go wrong only in the second line. An
    // import that applied line by line would change account 6 before it met the fault.
    writeFile(rootPath("/tmp/junk.cfg"), "config.UserInterface.Audio.Ringtones Account6 bells.wav\n" + std::string(1000, 'c'));
    writeFile(rootPath("/tmp/facts.cfg"), "config.UserInterface.Audio.Ringtones Account6 bells.wav\n"
                                          "Monitoring.Information FactorySerialNumber X1\n");
    for (const auto &c : bad) {
        SCOPED_TRACE(c.what);
        std::string file = c.file;
        // Only "junk" is compared, so any further row with an empty file name would get facts.cfg.
        if (file.empty())
            file = rootPath(std::string("/tmp/") + (std::string(c.what) == "junk" ? "junk.cfg" : "facts.cfg"));
        unlink(rootPath("/tmp/control.refused").c_str());
        EXPECT_EQ(1, control({"configuration", "import", file}));
        EXPECT_NE(std::string::npos, refused().find(c.reason)) << refused();
    }
    // Junk, facts and the archive with "../out.conf" all carry this account's setting, so the
    // default value here clears the three of them at once.
    EXPECT_TRUE(treeHas(std::string(kRingtones) + " Account6 default_ringtone.wav"));
    // The serial number of the default tree is still there, not the X1 of facts.cfg.
    EXPECT_TRUE(treeHas("Monitoring.Information FactorySerialNumber ZD270P0000001"));
    EXPECT_EQ("", importScratch());
}

TEST_F(ControlStandIn, ResetBringsTheDefaultsBackAndUnpackCataloguesTheFiles)
{
    // Account 7 is moved off its default first; otherwise the check after the reset would pass
    // without any reset.
    ASSERT_EQ(0, control({"ringtone", "set", "7", "bells.wav"}));
    // A second line and a PIN set: the reset tree has one line and no PIN, so that the access
    // check asks for the administrator password.
    const std::string second = rootPath("/tmp/second.cfg");
    writeFile(second, "config.VoIP.Accounts.Account2.Common Enable true\nconfig.System.PIN Code 1234\n");
    ASSERT_EQ(0, control({"configuration", "import", second})) << refused();
    EXPECT_EQ(0, control({"phone", "reset", "config"})) << refused();
    EXPECT_TRUE(treeHas(std::string(kRingtones) + " Account7 default_ringtone.wav"));
    const std::string defaults = readFile(tree());
    EXPECT_EQ("true", treeValue(defaults, "config.VoIP.Accounts.Account1.Common", "Enable"));
    // Account 2 was enabled by the import above, so the loop shows that the reset turned it off
    // again, besides checking that accounts 3 to 8 are off.
    for (int account = 2; account <= 8; account++)
        EXPECT_EQ("false", treeValue(defaults, "config.VoIP.Accounts.Account" + std::to_string(account) + ".Common", "Enable"))
            << account;
    EXPECT_EQ("", treeValue(defaults, "config.System.PIN", "Code"));
    // The TR-069 client's factory reset does the same.
    ASSERT_EQ(0, control({"ringtone", "set", "7", "bells.wav"}));
    // The ring tone was set once more just before this, because the first reset had already
    // restored it and the script's work would not show.
    ChildProcess reset;
    ASSERT_TRUE(reset.start({sourcePath("sim/bin/reset_config.sh")}, rootPath("/var/log/reset.out"),
                            {"PHONE_ROOT=" + RunRoot::shared().path(), "PHONE_BUILD=" + buildDir()}));
    EXPECT_EQ(0, reset.exitCode(60000)) << reset.output();
    EXPECT_TRUE(treeHas(std::string(kRingtones) + " Account7 default_ringtone.wav"));

    // This file appears only now, so its row in the database proves that unpack reads the folder
    // at the time of the call.
    writeFile(rootPath("/usr/sound/ringtones/new.wav"), "RIFF");
    EXPECT_EQ(0, control({"ringtone", "unpack"})) << refused();
    ChildProcess query;
    // Removing the old output leaves query.output() with this query's rows alone.
    unlink(rootPath("/tmp/query.out").c_str());
    ASSERT_TRUE(query.start({"sqlite3", rootPath("/mnt/nand/sounds/sounds.db"), "SELECT name FROM Ringtones ORDER BY name;"},
                            rootPath("/tmp/query.out")));
    ASSERT_EQ(0, query.exitCode(10000));
    // The full list is compared, so a missing, doubled or left-over row fails. The quote in
    // a'b.wav must also have survived the insert.
    EXPECT_EQ("a'b.wav\nbells.wav\nchime.wav\ndefault_ringtone.wav\nnew.wav\n", query.output());
}

// A module's picture is asked of the phone as the tool asks it: request 122 with the path.
TEST_F(ControlStandIn, ConsolePictureIsAskedOfThePhone)
{
    RunRoot::shared().make("/usr/images");
    RunRoot::shared().make("/usr/images/console");
    writeFile(rootPath("/usr/images/console/slate.png"), "PNG");
    ChildProcess phone;
    // frametool takes the phone's place on the bus, so the test can see the frame itself and not
    // only the tool's exit status.
    ASSERT_TRUE(phone.start({buildPath("sim/frametool/frametool"), "--as", "phone", "--verbose", "--wait", "1", "--timeout",
                             "30000"},
                            rootPath("/var/log/phone-frames.out")));
    // The picture is asked for only once the receiver is ready; sent earlier, the frame could find
    // nobody to take it.
    ASSERT_TRUE(phone.waitOutput("frametool: ready as", 10000)) << phone.output();
    EXPECT_EQ(0, control({"image", "set", "console", "2", "screensaver", "slate.png"})) << refused();
    ASSERT_EQ(0, phone.exitCode(30000)) << phone.output();
    // The path in the frame is the one the phone knows, without the run root in front.
    const std::string path = "/usr/images/console/slate.png";
    // The expected payload is built as hex text: it starts with 7a, which is 122, and ends with a
    // length byte and the path's characters.
    std::string hex = "7a000000010000000302";
    char byte[3];
    // The path has 29 characters, so the length byte is 1d. One byte and two hex digits carry at
    // most 255, and the buffer holds just two digits and the closing zero.
    snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>(path.size()));
    hex += byte;
    // The characters are taken as unsigned, so a byte above 7f would still print as two digits
    // instead of being sign-extended. The first one, '/', gives 2f.
    for (unsigned char c : path) {
        snprintf(byte, sizeof byte, "%02x", c);
        hex += byte;
    }
    EXPECT_NE(std::string::npos, phone.output().find("src=14 dst=6")) << phone.output();
    EXPECT_NE(std::string::npos, phone.output().find("hex=" + hex)) << phone.output();

    EXPECT_EQ(1, control({"image", "set", "console", "7", "background", "slate.png"}));
    EXPECT_EQ(1, control({"image", "set", "console", "1", "background", "none.png"}));
}

// Without a configuration daemon nothing is stored, and the call says so.
TEST(ControlStandInAlone, WithoutTheDaemonASettingIsRefused)
{
    // No broker is started for this root and the shared one is not used, so the calls find no
    // socket here. The sound folder and file exist, so that the setting is not refused for a
    // missing ring tone instead.
    RunRoot root("control-alone", {"/tmp", "/usr", "/usr/sound", "/usr/sound/ringtones"});
    writeFile(root.path("/usr/sound/ringtones/bells.wav"), "RIFF");
    writeFile(root.path("/tmp/phone.cfg"), "config.UserInterface.Audio.Ringtones Account1 bells.wav\n");
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"ringtone", "set", "1", "bells.wav"}, {"configuration", "import", root.path("/tmp/phone.cfg")}}) {
        ChildProcess tool;
        std::vector<std::string> argv{sourcePath("sim/bin/control")};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(tool.start(argv, "", {"PHONE_ROOT=" + root.path(), "PHONE_BUILD=" + buildDir()}));
        EXPECT_EQ(1, tool.exitCode(60000));
    }
    // Nothing removes the file between the two calls, so the count of 2 also shows that a later
    // refusal is added to the earlier one.
    EXPECT_EQ(2, countOf(readFile(root.path("/tmp/control.refused")), "no broker"));
}

// The run's flash part on a run root of an earlier identity: every place takes the identity of
// sim/identity.conf, and what the run itself wrote (the active bank, the eFuse counter) stays.
TEST(Identity, AnEarlierRunRootTakesTheIdentityAndKeepsWhatTheRunWrote)
{
    RunRoot root("identity", {"/etc", "/tmp"});
    // Runs a bash script and returns its output, or "status N: output" when it fails. Comparing
    // with "" thus checks both that the script worked and that it was silent. With -e and pipefail
    // a failure in any step of a plain sequence or pipe ends the script.
    const auto shell = [&](const std::string &script) {
        ChildProcess bash;
        const std::string out = root.path("/shell.out");
        unlink(out.c_str());
        if (!bash.start({"bash", "-c", "set -euo pipefail; top=$1; " + script, "bash", sourceDir()}, out,
                        {"PHONE_ROOT=" + root.path(), "PHONE_BUILD=" + buildDir(), "PATH=" + sourcePath("sim/bin") + ":" + getenv("PATH")}))
            return std::string("no shell");
        const int code = bash.exitCode(60000);
        return code == 0 ? readFile(out) : "status " + std::to_string(code) + ": " + readFile(out);
    };
    // The layout script runs as a program, but 07-flash.sh is sourced and so runs in this shell,
    // under its -e and -u.
    const std::string flash = "\"$top/sim/db/layout.sh\" \"$PHONE_ROOT\" && . \"$top/scripts/run.d/07-flash.sh\"; ";
    // The board's programs start through the cross build's emulator, as ChildProcess starts them.
    const std::string applets = "${PHONE_TEST_EMULATOR:-} \"$PHONE_BUILD/tools/applets/";
    // The first pass fills an empty root; the commands that follow need the flash files, the tree
    // and the database it makes.
    ASSERT_EQ("", shell(flash));
    // What an earlier run left: another board's record with its eFuse counter, the second bank
    // active, other facts in the tree and the table.
    ASSERT_EQ("", shell("field() { printf '%s' \"$1\"; head -c $((32 - ${#1})) /dev/zero; }; "
                        "{ printf '\\344\\351\\034\\011'; head -c 28 /dev/zero; for f in ZD-400PW rev.A SN00000001 "
                        "00:11:22:33:44:55 4 3; do field $f; done; } | dd of=\"$PHONE_ROOT/dev/mtd3\" conv=notrunc status=none; " +
                        applets + "ubootenv\" -s bank_active 2 >/dev/null; " + applets +
                        "ubootenv\" -s ethaddr 00:11:22:33:44:55 >/dev/null; "
                        "sed -i 's/^Monitoring.Information FactorySerialNumber .*/Monitoring.Information FactorySerialNumber OLD1/' "
                        "\"$PHONE_ROOT/etc/config/phone.conf\"; "
                        "sqlite3 \"$PHONE_ROOT/var/lib/databases/monitoring.db\" \"UPDATE Information SET FactorySerialNumber = 'OLD2';\""));
    // The second pass meets a used root: it has to replace the other board's facts without
    // touching the active bank or the counter.
    ASSERT_EQ("", shell(flash));

    std::map<std::string, std::string> id;
    {
        // Each line is split at its first space, so a value may hold spaces itself. Empty lines
        // and lines starting with # are skipped.
        std::istringstream in(readFile(sourcePath("sim/identity.conf")));
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#')
                id[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
    }
    EXPECT_EQ("Board: " + id["Board"] + "\nHardware revision: " + id["HardwareRevision"] + "\nSerial number: " +
                  id["SerialNumber"] + "\nBase MAC: " + id["BaseMAC"] + "\nMAC count: " + id["MACCount"] + "\n",
              shell(applets + "factory\""));
    // The record planted above is made of 32-byte fields: four marker bytes padded to 32, then six
    // fields. Skipping six blocks reads bytes 192 to 223, the last field, where the earlier run's
    // 3 must still stand; tr drops the zero padding.
    EXPECT_EQ("3", shell("dd if=\"$PHONE_ROOT/dev/mtd3\" bs=32 skip=6 count=1 status=none | tr -d '\\0'"));
    // The two variables were changed the same way, yet only the address goes back to the identity;
    // the bank chosen by the run stays 2.
    EXPECT_EQ("ethaddr=" + id["BaseMAC"] + "\nbank_active=2\n",
              shell(applets + "ubootenv\" -g ethaddr; " + applets + "ubootenv\" -g bank_active"));
    EXPECT_EQ("Bootbank 1: " + id["Bank1"] + "\nBootbank 2: " + id["Bank2"] + "\nActive bank: 2\n",
              shell(applets + "fwctl\" -a 2>&1 | grep -E '^(Bootbank|Active)'"));
    // sqlite3 puts | between columns. The version must be that of bank 2, as that bank is active,
    // and OLD2 must be gone.
    EXPECT_EQ("2|" + id["Bank2"] + "|" + id["SerialNumber"] + "|" + id["BaseMAC"] + "\n",
              shell("sqlite3 \"$PHONE_ROOT/var/lib/databases/monitoring.db\" "
                    "'SELECT ActiveImage, ActiveImageVersion, FactorySerialNumber, FactoryBaseMac FROM Information;'"));
    // Each line has to occur exactly once, which shows that the old facts were replaced and not
    // followed by a second line.
    const std::string tree = readFile(root.path("/etc/config/phone.conf"));
    for (const std::string &line :
         {"Monitoring.Information FactorySerialNumber " + id["SerialNumber"], "Monitoring.Information SoftwareVersion " + id["Bank2"],
          "Monitoring.Information FactoryBaseMac " + id["BaseMAC"], "Monitoring.Information BoardType " + id["Board"]})
        EXPECT_EQ(1u, countOf(tree, "\n" + line + "\n")) << line;
    // The version file follows the active bank too, so it holds the second bank's version.
    EXPECT_EQ(id["Bank2"] + "\n", readFile(root.path("/etc/version")));
    // Each bank's size where the kernel publishes it: what bounds an image to install.
    for (const char *bank : {"/sys/class/mtd/mtd5/size", "/sys/class/mtd/mtd8/size"})
        EXPECT_EQ("33554432\n", readFile(root.path(bank))) << bank;
}

// set-timezone points the run root's /etc/localtime at the zone's file; a name that is no
// zone of the database, or a call the test makes fail, leaves the link as it was.
TEST(StandIn, TimedatectlSetsTheRunRootsZone)
{
    RunRoot root("stand-in-tz");
    // Returns the link's target, or an empty string when there is no link. readlink writes no
    // closing zero, so the length comes from its result.
    auto link = [&] {
        char target[PATH_MAX] = "";
        ssize_t n = readlink(root.path("/etc/localtime").c_str(), target, sizeof target - 1);
        return std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    };
    // The rows run in order on one root, so each refused zone expects the link of the last
    // accepted one, Asia/Tokyo. The refused names cover an unknown zone, a path that climbs out of
    // the zone folder and a word that looks like an option.
    const struct {
        const char *zone;
        const char *exitFile;  // null: none
        int status;
        const char *linked;
    } cases[] = {
        {"Europe/Moscow", nullptr, 0, "/usr/share/zoneinfo/Europe/Moscow"},
        {"Asia/Tokyo", nullptr, 0, "/usr/share/zoneinfo/Asia/Tokyo"},
        {"Nowhere/City", nullptr, 1, "/usr/share/zoneinfo/Asia/Tokyo"},
        {"../../../etc/passwd", nullptr, 1, "/usr/share/zoneinfo/Asia/Tokyo"},
        {"-h", nullptr, 1, "/usr/share/zoneinfo/Asia/Tokyo"},
        {"UTC", "3", 3, "/usr/share/zoneinfo/Asia/Tokyo"},
    };
    for (const auto &c : cases) {
        // The file is not removed afterwards, so a row that sets it must come last. UTC is an
        // ordinary zone: it is the file's 3 that makes the call fail, and the link must not move.
        if (c.exitFile)
            writeFile(root.path("/tmp/timedatectl.exit"), c.exitFile);
        ChildProcess tool;
        ASSERT_TRUE(tool.start({sourcePath("sim/bin/timedatectl"), "set-timezone", c.zone}, "",
                               {"PHONE_ROOT=" + root.path()}));
        EXPECT_EQ(c.status, tool.exitCode(10000)) << c.zone;
        EXPECT_EQ(c.linked, link()) << c.zone;
    }
}

}  // namespace

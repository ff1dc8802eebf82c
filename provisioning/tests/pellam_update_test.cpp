// Configuration and firmware updates of Pellam as a program, from real HTTP (lighttpd) and
// TFTP (tftpd-hpa) servers on loopback, handed to the control and upgrade_firmware.sh
// stand-ins whose argument vectors the tests read.
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PellamProgram.h"
#include "testing/Deadline.h"
#include "testing/FileServers.h"

using namespace phone_test;
using pellam_test::monitoringSql;
using pellam_test::takeRecorded;

namespace {

const char kMacFile[] = "020000000001.cfg";

// The URLs wget was given, in order (each recorded line ends with "--", URL).
std::vector<std::string> fetched(const std::string &recorded)
{
    std::vector<std::string> urls;
    const std::string mark = "\"--\", \"";
    for (size_t at = recorded.find(mark); at != std::string::npos; at = recorded.find(mark, at + 1)) {
        const size_t start = at + mark.size();
        urls.push_back(recorded.substr(start, recorded.find('"', start) - start));
    }
    return urls;
}

std::string joined(const std::vector<std::string> &items)
{
    std::string text;
    for (const auto &item : items)
        text += item + "\n";
    return text;
}

// Services run on a timetable that never fires, so only the messages of a test update them;
// a server list that fails falls back to the DHCP default server, the test's TFTP server.
class PellamUpdateTest : public pellam_test::PellamProgram {
protected:
    void SetUp() override
    {
        PellamProgram::SetUp();
        m_http = std::make_unique<HttpServer>(rootPath("/srv/http"));
        m_tftp = std::make_unique<TftpServer>(rootPath("/srv/tftp"));
        ASSERT_EQ("", m_http->start("phone", "secret"));
        ASSERT_EQ("", m_tftp->start());
        writeFile(rootPath("/etc/version"), "2.5.1 (rel)\n");
    }

    std::string http(const std::string &path) const { return serverUrl("http", *m_http, path); }
    std::string tftpHost() const { return "127.0.0.1:" + std::to_string(m_tftp->port()); }

    void startWith(const std::string &service)
    {
        start("config.System.Autoprovision.Common Priority Config\n"
              "config.System.Autoprovision.Common DefaultHost " +
              tftpHost() + "\n" + service + ".Common Enable true\n" + service + ".Common Mode Timetable\n" + service +
              ".Common Day Sun\n" + service + ".Common Time 99:99\n");
        ASSERT_TRUE(seen("[" + std::string(service == kConfig ? "Configuration" : "Firmware") +
                         "] Update has been started. Timetable"));
    }
    // Forgets what the stand-ins recorded and how they were steered.
    void resetStandIns()
    {
        for (const char *name : {"control", "wget", "tftp", "upgrade_firmware.sh", "reboot"})
            takeRecorded(name);
        for (const char *file : {"control.exit", "upgrade_firmware.sh.exit", "control.imported",
                                 "upgrade_firmware.image"})
            std::remove(rootPath(std::string("/tmp/") + file).c_str());
    }
    // 149 from the SIP program: configuration (byte 1), firmware (byte 2), reboot (byte 3).
    void checkSync(uint8_t configuration, uint8_t firmware, uint8_t reboot)
    {
        sendAs(MODULE_VOIP, {149, configuration, firmware, reboot, 0});
    }

    static constexpr const char *kConfig = "config.System.Autoprovision.Config";
    static constexpr const char *kFirmware = "config.System.Autoprovision.Firmware";
    std::unique_ptr<HttpServer> m_http;
    std::unique_ptr<TftpServer> m_tftp;
};

TEST_F(PellamUpdateTest, ConfigurationFromTheFirstServerThatServesIt)
{
    startWith(kConfig);
    m_http->putFile("cfg/a.json", "json a");
    m_http->putFile("cfg/b.JSON", "tar b");
    m_http->putFile("cfg/c.json", "json c");
    m_http->putFile("cfg/huge.json", std::string(8 * 1024 * 1024 + 1, ' '));
    const std::string down = "http://127.0.0.1:1/cfg/a.json";
    const std::string cfgJson = rootPath("/tmp/pellam/cfg.json"), cfgTar = rootPath("/tmp/pellam/cfg.tar.gz");

    struct Case {
        const char *label;
        std::vector<std::string> urls;  // servers 1-3
        int importStatus;
        std::vector<std::string> wget;  // URLs fetched by wget, in order
        std::string imported;           // local file handed to control ("" none)
        std::string content;            // what control got
        std::string line;               // a line the update logs
        bool dhcpOption66 = false;
    } const cases[] = {
        {".json", {http("cfg/a.json"), "", ""}, 0, {http("cfg/a.json")}, cfgJson, "json a",
         "[Configuration] Configuration imported from " + http("cfg/a.json")},
        {".JSON in upper case", {http("cfg/b.JSON"), "", ""}, 0, {http("cfg/b.JSON")}, cfgTar, "tar b", ""},
        {"import fails: the reserve servers are not asked", {http("cfg/a.json"), http("cfg/c.json"), ""}, 1,
         {http("cfg/a.json")}, cfgJson, "", "Can't import configuration /tmp/pellam/cfg.json\n"},
        {"server 1 down, server 2 serves", {down, http("cfg/c.json"), ""}, 0, {down, http("cfg/c.json")}, cfgJson,
         "json c", "Error download file: " + down},
        {"server 1 past the size bound, server 2 serves", {http("cfg/huge.json"), http("cfg/c.json"), ""}, 0,
         {http("cfg/huge.json"), http("cfg/c.json")}, cfgJson, "json c",
         "Download of " + http("cfg/huge.json") + " stopped and removed: larger than 8388608 bytes"},
        {"servers 1 and 2 alike, both tried", {http("cfg/x.json"), http("cfg/x.json"), ""}, 0,
         {http("cfg/x.json"), http("cfg/x.json")}, "", "",
         "[Configuration] URL1 same as the previous one: " + http("cfg/x.json")},
        {"TFTP from the option 66 server", {"", "", ""}, 0, {}, cfgTar, "by tftp", "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        resetStandIns();
        // Last: from here on the DHCP server serves the MAC-named file.
        if (c.dhcpOption66) {
            m_tftp->putFile(kMacFile, "by tftp");
            monitoringSql("INSERT OR REPLACE INTO DHCPOptions (optId, Value) VALUES (66, '" + tftpHost() + "');");
        }
        // The stand-in imports nothing, it answers as told.
        writeFile(rootPath("/tmp/control.exit"), std::to_string(c.importStatus) + "\n");
        configure({{std::string(kConfig) + ".Server1", "URL", c.urls[0]},
                   {std::string(kConfig) + ".Server2", "URL", c.urls[1]},
                   {std::string(kConfig) + ".Server3", "URL", c.urls[2]}});
        const size_t mark = m_pellam.output().size();
        updateBy("Configuration", [&] { checkSync(1, 0, 0); });
        const std::string out = outputSince(mark);

        EXPECT_EQ(joined(c.wget), joined(fetched(takeRecorded("wget")))) << out;
        const std::string control = takeRecorded("control");
        if (c.imported.empty()) {
            EXPECT_EQ("", control);
        } else {
            EXPECT_EQ("[\"configuration\", \"import\", \"" + c.imported + "\"]\n", control);
            if (c.importStatus == 0) {
                EXPECT_EQ(c.content, readFile(rootPath("/tmp/control.imported")));
            }
            EXPECT_FALSE(fileExists(c.imported)) << "the local copy is removed";
        }
        if (!c.line.empty()) {
            EXPECT_NE(std::string::npos, out.find(c.line)) << out;
        }
        // A walk that imported nothing goes on with the DHCP server (here: nothing served).
        EXPECT_EQ(c.imported.empty() || c.importStatus != 0,
                  out.find("[Configuration] Trying to update using the DHCP") != std::string::npos)
            << out;
    }
}

TEST_F(PellamUpdateTest, FirmwareFollowsTheManifest)
{
    startWith(kFirmware);
    m_http->putFile("fw/image1.bin", "image 1");
    m_http->putFile("fw/image2.bin", "image 2");
    m_http->putFile("fw/two.manifest", "2.5.3\n");
    // The banks' sizes as the run publishes them; the image goes to bank 2 (bank 1 is active).
    // One byte too large, the image is a sparse file: it takes no room on the server's side.
    ASSERT_TRUE(runCommand({"sh", "-c", ". \"$0/sim/banks.sh\" && banks_layout \"$1\"", sourceDir(), rootPath("")}));
    const std::string bank = readFile(rootPath("/sys/class/mtd/mtd8/size"));
    ASSERT_EQ("33554432\n", bank);
    m_http->putFile("fw/large.bin", "");
    ASSERT_EQ(0, truncate((m_http->docRoot() + "/fw/large.bin").c_str(), std::stoll(bank) + 1));
    const std::string image = rootPath("/tmp/pellam/firmware");
    configure({{std::string(kFirmware) + ".Server1", "URL", http("fw/image1.bin")},
               {std::string(kFirmware) + ".Server2", "URL", http("fw/image2.bin")},
               {std::string(kFirmware) + ".Server2", "ManifestURL", http("fw/two.manifest")}});

    const std::string upper = "2.5.2\n" + std::string("F1433DF619140A99900E45D83CD32E70") + "\n";
    const std::string junk = pellam_test::junkBytes(5000);
    struct Case {
        const char *label;
        std::optional<std::string> manifest;  // server 1's; nullopt: not on the server (404)
        bool withManifestUrl;
        bool reboot;      // a check-sync reboot armed
        bool noDhcp;      // without DHCP options, so no DHCP manifest completes the entry
        int scriptStatus;
        std::vector<std::string> images;  // upgrade_firmware.sh called with image N ...
        std::string installed;            // ... the last one holding this
        std::string line;
        std::string imageUrl = "";  // server 1's image when not fw/image1.bin
    } const cases[] = {
        {"same version, other build", "2.5.1 build 7\n", true, false, false, 0, {}, "",
         "There is no new firmware to update (actual version)"},
        {"new version", "2.5.2\n", true, false, false, 0, {"-v"}, "image 1",
         "[Firmware] Firmware installed from " + http("fw/image1.bin")},
        {"new version, reboot armed", "2.5.2\n", true, true, false, 0, {"-v -n"}, "image 1", ""},
        {"right digest", "2.5.2\nf1433df619140a99900e45d83cd32e70\n", true, false, false, 0, {"-v"}, "image 1",
         "Manifest md5sum valid"},
        {"digest in upper case: refused, walk ends", upper, true, false, false, 0, {}, "",
         "refused: its digest is not the MD5 of its version line"},
        {"random bytes: refused, walk ends", junk, true, false, false, 0, {}, "",
         "refused: its version line is not text"},
        {"image larger than the bank: next server", "2.5.2\n", true, false, false, 0, {"-v"}, "image 2",
         "Download of " + http("fw/large.bin") + " stopped and removed: larger than 33554432 bytes", "fw/large.bin"},
        {"same version written with CR LF", "2.5.1\r\n", true, false, false, 0, {}, "", "Firmware version equal"},
        {"empty manifest: next server", "", true, false, false, 0, {"-v"}, "image 2", "Manifest without a version"},
        {"no manifest on the server: next server", std::nullopt, true, false, false, 0, {"-v"}, "image 2",
         "Error download file: "},
        {"script fails: next server", "2.5.2\n", true, false, false, 1, {"-v", "-v"}, "image 2",
         "[Firmware] upgrade_firmware.sh failed with status 1"},
        // Last: the DHCP options are gone from here on.
        {"no manifest URL: installed", "", false, false, true, 0, {"-v"}, "image 1", ""},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        resetStandIns();
        // A manifest of its own for each case, never one a server has cached.
        const std::string name = "fw/m" + std::to_string(++n) + ".manifest";
        if (c.manifest)
            m_http->putFile(name, *c.manifest);
        if (c.noDhcp)
            monitoringSql("DROP TABLE DHCPOptions;");
        configure({{std::string(kFirmware) + ".Server1", "ManifestURL", c.withManifestUrl ? http(name) : ""},
                   {std::string(kFirmware) + ".Server1", "URL", http(c.imageUrl.empty() ? "fw/image1.bin" : c.imageUrl)}});
        if (c.scriptStatus != 0)
            writeFile(rootPath("/tmp/upgrade_firmware.sh.exit"), std::to_string(c.scriptStatus) + "\n");
        const size_t mark = m_pellam.output().size();
        updateBy("Firmware", [&] { checkSync(0, 1, c.reboot ? 1 : 0); });
        const std::string out = outputSince(mark);

        std::string expected;
        for (const auto &options : c.images) {
            expected += "[\"" + image + "\"";
            for (const char *o : {"-v", "-n"}) {
                if (options.find(o) != std::string::npos)
                    expected += std::string(", \"") + o + "\"";
            }
            expected += "]\n";
        }
        EXPECT_EQ(expected, takeRecorded("upgrade_firmware.sh")) << out;
        EXPECT_EQ(c.installed, readFile(rootPath("/tmp/upgrade_firmware.image")));
        EXPECT_FALSE(fileExists(image)) << "the image is removed once the script returned";
        if (c.images.empty()) {
            const auto urls = fetched(takeRecorded("wget"));
            EXPECT_EQ(joined({http(name)}), joined(urls)) << "only the manifest, from server 1 only";
        }
        if (!c.line.empty()) {
            EXPECT_NE(std::string::npos, out.find(c.line)) << out;
        }
        if (c.reboot) {
            ASSERT_TRUE(waitFor([] { return readFile(rootPath("/tmp/reboot.log")) == "[]\n"; }, 5000)) << out;
        }
    }
    EXPECT_EQ(1u, count("Reboot caused by check-sync event"));
}

}  // namespace

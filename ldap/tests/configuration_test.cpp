// Ferrow's configuration hook: directory settings from answers and change notices.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <phone/cloak.h>
#include <phone/config_text.h>
#include <phone/sundry.h>

#include "testing/Files.h"
#include "testing/RunRoot.h"
#include "service/Configuration.h"

using namespace Ferrow;

namespace {

// Packs text, one "node parameter value" line per setting, into the payload of a message with id
// cmd, loads it into a config object and applies that object. The test passes 5 for the first full
// set and 6 for the partial ones that follow.
void applyText(const std::string &text, uint8_t cmd)
{
    config_object *object = create_config_object(0);
    std::vector<uint8_t> payload = config_text_to_payload(cmd, text);
    ASSERT_FALSE(payload.empty()) << text;
    ASSERT_EQ(0, object->load(object, payload.data(), static_cast<uint32_t>(payload.size())));
    object->postLoad(object);
    Configuration::getInstance()->applyConfig(object);
    Configuration::freeConfigObject(object);
}

// Encryption happens in place, so the secret is first copied into a larger buffer with room for
// the result. The secret must fit in 1024 bytes with its terminator.
std::string encrypted(const char *secret)
{
    char buf[1024];
    std::strcpy(buf, secret);
    EXPECT_EQ(0, encryptConfigurationParameter(0, buf, sizeof(buf)));
    return buf;
}

TEST(FerrowConfiguration, NoticesChangeOnlyWhatTheyCarry)
{
    phone_test::RunRoot::shared();
    // Sends the log to a file under the run root, because the test reads it back below.
    logSetOutput(1, "ferrow-config.log");
    const std::string node = "config.UserInterface.PhoneBook.LDAP ";
    applyText(node + "Enable true\n" + node + "ServerAddress ldap.example.org\n" + node + "ServerPort 636\n" + node +
              "Password " + encrypted("first secret") + "\n" + node + "MaxHits 20\n" + node + "TLSMode LDAPS\n" +
              node + "CheckCert Full\n",
          5);
    // A reference to the live settings, not a copy: every later check through s sees the latest
    // applyText.
    const LDAPSettings &s = Configuration::getInstance()->getSettings();
    EXPECT_EQ(1, s.enable.value);
    EXPECT_STREQ("ldap.example.org", s.serverAddress.value);
    EXPECT_EQ(636, s.serverPort.value);
    EXPECT_STREQ("first secret", s.password.value);
    EXPECT_EQ(TLS_LDAPS, s.tlsMode.value);
    EXPECT_EQ(1, s.checkCert.value);
    // The four set flags must be 0 again after the apply, although the message carried all four
    // settings.
    EXPECT_EQ(0, s.enable.set + s.serverAddress.set + s.password.set + s.maxHits.set);

    // Only MaxHits changes; a password that does not decrypt keeps the previous one.
    applyText(node + "MaxHits 5\n", 6);
    applyText(node + "Password not-a-cipher-text\n", 6);
    EXPECT_EQ(5, s.maxHits.value);
    EXPECT_STREQ("ldap.example.org", s.serverAddress.value);
    EXPECT_EQ(636, s.serverPort.value);
    EXPECT_STREQ("first secret", s.password.value);
    // The failed decryption must leave an error line, and the password decrypted earlier must not
    // show up in the log.
    std::string log = phone_test::readFile(phone_test::rootPath("/var/log/ferrow-config.log"));
    EXPECT_NE(std::string::npos, log.find("[ERROR]"));
    EXPECT_EQ(std::string::npos, log.find("first secret"));

    // Matching is exact and respects case. The order of the rows counts: "full" follows a row that
    // left checkCert at 1, so its 0 shows that an unknown value switches the check off instead of
    // keeping the old state.
    struct Case {
        const char *tlsMode, *checkCert;
        int tls, check;
    } const cases[] = {{"StartTLS", "Full", TLS_STARTTLS, 1},
                       {"LDAPS", "full", TLS_LDAPS, 0},
                       {"Off", "None", TLS_NONE, 0},
                       {"ldaps", "", TLS_NONE, 0}};
    for (const auto &c : cases) {
        applyText(node + "TLSMode " + c.tlsMode + "\n" + node + "CheckCert " + c.checkCert + "\n", 6);
        EXPECT_EQ(c.tls, s.tlsMode.value) << c.tlsMode;
        EXPECT_EQ(c.check, s.checkCert.value) << c.checkCert;
    }

    // An empty password clears it.
    applyText(node + "Password\n", 6);
    EXPECT_STREQ("", s.password.value);
}

}  // namespace

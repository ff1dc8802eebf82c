// Kestle tests: run root, applet links, flash images.
#include "kestle_fixture.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "crc32.h"
#include "testing/Files.h"

namespace kestle_test {

namespace {

// Sizes of the environment image: two banks of 0x40000 bytes make 0x80000. A bank opens with a
// 4-byte checksum and a 1-byte flag, which leaves 262139 bytes for the variables.
const size_t env_size = 0x80000, bank_size = 0x40000, data_size = bank_size - 5;

// Low byte first: 0x12345678 is stored as 78 56 34 12. The string must already reach at + 4.
void putLe32(std::string &s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

uint32_t getLe32(const std::string &s, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; i++)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
    return v;
}

void writeBank(std::string &image, size_t at, const EnvBank &b)
{
    std::string data;
    // The data is a run of NUL-terminated entries closed by an empty one, so a=1 and b=2 become
    // a=1, NUL, b=2, NUL, NUL.
    for (const std::string &v : b.vars)
        data += v + '\0';
    data += '\0';
    // Padding to the exact data size matters twice: the checksum covers the 0xFF bytes too, and
    // the replace below then keeps the image length, so the second bank stays at its offset.
    data.resize(data_size, '\xFF');
    uint32_t crc = crc32_ieee(reinterpret_cast<const uint8_t *>(data.data()), data.size());
    putLe32(image, at, b.valid ? crc : crc ^ 1);
    image[at + 4] = static_cast<char>(b.flag);
    image.replace(at + 5, data_size, data);
}

}  // namespace

std::string envImage(const EnvBank &bank1, const EnvBank &bank2)
{
    std::string image(env_size, '\xFF');
    writeBank(image, 0, bank1);
    writeBank(image, bank_size, bank2);
    return image;
}

std::string envBank(const std::string &image, int bank)
{
    return image.substr(bank == 2 ? bank_size : 0, bank_size);
}

uint8_t envFlag(const std::string &image, int bank)
{
    return static_cast<uint8_t>(envBank(image, bank)[4]);
}

bool envBankValid(const std::string &image, int bank)
{
    std::string b = envBank(image, bank);
    // The flag at byte 4 lies outside the checksum, so changing it does not make a bank invalid.
    return getLe32(b, 0) == crc32_ieee(reinterpret_cast<const uint8_t *>(b.data()) + 5, data_size);
}

std::vector<std::string> envVars(const std::string &image, int bank)
{
    std::string data = envBank(image, bank).substr(5);
    std::vector<std::string> out;
    size_t at = 0;
    while (at < data.size() && data[at] != '\0') {
        size_t end = data.find('\0', at);
        out.push_back(data.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::string bankPartition(const std::string &version, bool goodMagic)
{
    std::string part(64 * 1024, '\xFF');
    // Seven characters and the literal's own NUL make the 8-byte magic; the version follows at
    // byte 8.
    std::string magic = goodMagic ? std::string("ZD-40_1", 8) : std::string("XX-99_9", 8);
    part.replace(0, 8, magic);
    part.replace(8, version.size() + 1, version + '\0');
    return part;
}

uint8_t factoryFiller(size_t i)
{
    // The multiplier 7 is odd, so 256 neighbouring bytes all differ and shifted data shows. For
    // byte 224, 1568 cut to eight bits is 0x20, and 0x20 ^ 0x5A is 0x7A.
    return static_cast<uint8_t>(0x5A ^ (i * 7));
}

std::string factoryPartition(const std::string &board, const std::string &efuse, bool goodMagic)
{
    std::string part(4096, '\0');
    for (size_t i = 224; i < part.size(); i++)
        part[i] = static_cast<char>(factoryFiller(i));
    putLe32(part, 0, goodMagic ? 0x091CE9E4u : 0x12345678u);
    const std::string fields[] = {board, "rev.B", "SN0042", "00:11:22:33:44:55", "4"};
    // The five fields start at 32, 64, 96, 128 and 160. The partition begins as zeros, so a text
    // shorter than 32 bytes is NUL-terminated.
    for (size_t i = 0; i < 5; i++)
        part.replace(32 + 32 * i, fields[i].size(), fields[i]);
    if (efuse.empty())
        part.replace(192, 32, std::string(32, '\xFF'));
    else
        part.replace(192, efuse.size(), efuse);
    return part;
}

KestleTest::KestleTest() : m_root("kestle", {"/tmp", "/dev", "/proc", "/etc", "/var", "/var/lock"})
{
    m_applets = m_root.path("/applets");
    mkdir(m_applets.c_str(), 0755);
    std::string binary = phone_test::buildPath("tools/kestle");
    // One binary gets six names; run starts it through the link, so the name arrives as argv[0].
    for (const char *name : {"ubootenv", "fwctl", "factory", "sound", "image", "kestle"})
        symlink(binary.c_str(), (m_applets + "/" + name).c_str());
}

std::vector<std::string> KestleTest::env() const
{
    const char *path = getenv("PATH");
    return {"PHONE_ROOT=" + m_root.path(),
            "PATH=" + m_applets + ":" + phone_test::sourcePath("sim/bin") + ":" + (path ? path : "/usr/bin:/bin"),
            "PHONE_CLOAK_KEY_FILE=" + m_root.path("/etc/device.key"), "PHONE_FLASH_ERASE_SIZE"};
}

Result KestleTest::runArgv(const std::vector<std::string> &argv, int timeoutMs)
{
    std::string tag = std::to_string(++m_runs);
    std::string out = m_root.path("/out." + tag), err = m_root.path("/err." + tag);
    phone_test::ChildProcess child;
    Result r;
    if (!child.start(argv, out, env(), err))
        return r;
    r.status = child.exitCode(timeoutMs);
    r.out = phone_test::readFile(out);
    r.err = phone_test::readFile(err);
    return r;
}

void KestleTest::expectRuns(const std::string &name, const std::vector<RunCase> &cases)
{
    for (const RunCase &c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no option" : c.args[0]);
        Result r = run(name, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

Result KestleTest::run(const std::string &name, const std::vector<std::string> &args, int timeoutMs)
{
    std::vector<std::string> argv{m_applets + "/" + name};
    argv.insert(argv.end(), args.begin(), args.end());
    return runArgv(argv, timeoutMs);
}

// Returns without collecting the exit code, which is left to the caller. tag names the output
// files; a plain number could clash with those runArgv uses.
void KestleTest::start(phone_test::ChildProcess &child, const std::string &name,
                       const std::vector<std::string> &args, const std::string &tag)
{
    std::vector<std::string> argv{m_applets + "/" + name};
    argv.insert(argv.end(), args.begin(), args.end());
    child.start(argv, m_root.path("/out." + tag), env(), m_root.path("/err." + tag));
}

void KestleTest::put(const std::string &devicePath, const std::string &bytes) const
{
    std::string p = path(devicePath);
    // For a file directly under the root, such as /x.tar.gz, the parent is the empty string and
    // makeDirs makes nothing.
    makeDirs(devicePath.substr(0, devicePath.rfind('/')));
    phone_test::writeFile(p, bytes);
}

std::string KestleTest::get(const std::string &devicePath) const
{
    return phone_test::readFile(path(devicePath));
}

bool KestleTest::has(const std::string &devicePath) const
{
    struct stat st;
    // lstat does not follow links, so a dangling link counts as present.
    return lstat(path(devicePath).c_str(), &st) == 0;
}

void KestleTest::makeDirs(const std::string &devicePath) const
{
    std::string p = m_root.path();
    size_t at = 1;
    while (at <= devicePath.size()) {
        size_t end = devicePath.find('/', at);
        if (end == std::string::npos)
            end = devicePath.size();
        p = m_root.path() + devicePath.substr(0, end);
        // Goes down one level at a time, /var before /var/lock. A directory that exists makes
        // mkdir fail, which is ignored.
        mkdir(p.c_str(), 0755);
        at = end + 1;
    }
}

}  // namespace kestle_test

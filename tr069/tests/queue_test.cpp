// The persistent transfer queue: the record layout, loading, matching and the order of work.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "transfer/download_queue.h"
#include "phone/cloak.h"
#include "testing/Files.h"
#include "testing/RunRoot.h"
#include "client/trace.h"

namespace {

// The queue is state of the whole process and its file lies in a shared run root, so each test has
// to begin by clearing both. Tests then work on the file and on the queue functions side by side.
class Queue : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = phone_test::RunRoot::shared().path();
        // The result of mkdir is ignored because the directories remain from an earlier test in
        // the same root. Only the last level is created, so the parent must already be there.
        for (const char *d : {"/dev", "/etc/tessaly"})
            mkdir((root + d).c_str(), 0755);
        trace_configure(1, "Console", "15");
        // The simulated commands come first in PATH, so a script of the same name elsewhere is not
        // run in place of the one that writes the log read by these tests.
        setenv("PATH", (phone_test::sourcePath("sim/bin") + ":" + getenv("PATH")).c_str(), 1);
        path = root + "/etc/tessaly/.tr069_que";
        unlink(path.c_str());
        unlink(saveLog().c_str());
        // Entries in memory are dropped before loading, and the file was removed before that, so
        // the queue starts empty. The load also names the file: the add and remove calls take no
        // path, yet they rewrite this one.
        queue_free();
        queue_load(path.c_str());
    }
    void TearDown() override { queue_free(); }

    std::string saveLog() const { return root + "/tmp/save_tessaly.sh.log"; }
    // Keeps the three times consistent: a due time of 2000000000 gives a request time of
    // 1999999995 and a delay of 5. A due time of 0 lies far in the past, so such an entry is due
    // at once. Each text is passed with the TF_ constant of its own field, and the two must stay
    // paired.
    static TransferRequest request(uint32_t type, const char *key, const char *url, int64_t due)
    {
        // Zeroing first matters because not every field is filled in below; state, fault and file
        // size would otherwise hold whatever was in memory.
        TransferRequest r = {};
        r.type = type;
        transfer_set_text(&r, r.CommandKey, key, TF_COMMAND_KEY);
        transfer_set_text(&r, r.FileType, type == TRANSFER_DOWNLOAD ? "1 Firmware Upgrade Image" : "Vendor Log File",
                          TF_FILE_TYPE);
        transfer_set_text(&r, r.URL, url, TF_URL);
        transfer_set_text(&r, r.Username, "user", TF_USERNAME);
        transfer_set_text(&r, r.Password, "secret-pw", TF_PASSWORD);
        r.request_time = due - 5;
        r.due_time = due;
        r.DelaySeconds = 5;
        return r;
    }
    // Loads the file anew, as a restart does.
    void reload()
    {
        // Emptying the memory first leaves the file as the only source, so whatever is found
        // afterwards has been through a record and back.
        queue_free();
        queue_load(path.c_str());
    }

    std::string root, path;
};

// Reads four bytes, lowest first: 00 10 00 00 gives 0x10 << 8 = 4096. The uint8_t casts stop a
// byte of 0x80 or more from being sign-extended, and the wider cast on the last one keeps the
// shift by 24 out of the sign bit of an int.
uint32_t u32(const std::string &b, size_t off)
{
    return (uint8_t)b[off] | (uint8_t)b[off + 1] << 8 | (uint8_t)b[off + 2] << 16 | (uint32_t)(uint8_t)b[off + 3] << 24;
}

// Goes from the highest byte down, moving the sum up by eight bits each time, so 00 94 35 77 00 00
// 00 00 gives 0x77359400 = 2000000000. The sum is unsigned and is converted only at the end.
int64_t i64(const std::string &b, size_t off)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--)
        v = v << 8 | (uint8_t)b[off + i];
    return (int64_t)v;
}

// Takes the text up to the first NUL. A field filled to its full width has none; find then gives
// npos and the whole width is returned.
std::string field(const std::string &b, size_t off, size_t width)
{
    std::string f = b.substr(off, width);
    return f.substr(0, f.find('\0'));
}

}  // namespace

// Pins the layout on disk by fixed offsets, so a change to the structures cannot silently alter
// files that an earlier run left behind. The upload is added first and the download second, which
// sets their order in the file.
TEST_F(Queue, RecordsLieAtTheirOffsetsAndThePasswordIsSealed)
{
    TransferRequest up = request(TRANSFER_UPLOAD, "up-key", "http://127.0.0.1/log", 2000000000);
    TransferRequest down = request(TRANSFER_DOWNLOAD, "down-key", "ftp://127.0.0.1/fw.bin", 2000000100);
    down.FileSize = 4096;
    transfer_set_text(&down, down.TargetFileName, "fw.bin", TF_TARGET_FILE_NAME);
    transfer_set_text(&down, down.SuccessURL, "http://ok", TF_SUCCESS_URL);
    transfer_set_text(&down, down.FailureURL, "http://bad", TF_FAILURE_URL);
    ASSERT_EQ(0, queue_add_upload(&up));
    ASSERT_EQ(0, queue_add_download(&down));

    std::string b = phone_test::readFile(path);
    // An upload record takes 888 bytes and a download record 1924, with nothing between or around
    // them.
    ASSERT_EQ(888u + 1924u, b.size());
    EXPECT_EQ(4u, u32(b, 0));
    EXPECT_EQ("up-key", field(b, 4, 32));
    EXPECT_EQ('\0', b[4 + 6]); // NUL-padded to the field's end
    // The key's six letters fill offsets 4 to 9, and the remaining 26 bytes of its 32 must be
    // zero, up to the next field at 36.
    EXPECT_EQ(std::string(26, '\0'), b.substr(10, 26));
    EXPECT_EQ("Vendor Log File", field(b, 36, 64));
    EXPECT_EQ("http://127.0.0.1/log", field(b, 100, 256));
    EXPECT_EQ("user", field(b, 356, 256));
    // Two 8-byte times close the upload record: the request time at 872 and the due time at 880,
    // ending at 888.
    EXPECT_EQ(2000000000 - 5, i64(b, 872));
    EXPECT_EQ(2000000000, i64(b, 880));

    // Cutting off the upload record lets the download's offsets be counted from 0. Its first 888
    // bytes are laid out as in an upload, and its own fields follow.
    std::string d = b.substr(888);
    EXPECT_EQ(2u, u32(d, 0));
    EXPECT_EQ("down-key", field(d, 4, 32));
    EXPECT_EQ("ftp://127.0.0.1/fw.bin", field(d, 100, 256));
    // The download's own part starts here: the size in 4 bytes, then three 256-byte texts at 892,
    // 1148 and 1404, which end at 1660, where two zero words follow for a fresh entry.
    EXPECT_EQ(4096u, u32(d, 888));
    EXPECT_EQ("fw.bin", field(d, 892, 256));
    EXPECT_EQ("http://ok", field(d, 1148, 256));
    EXPECT_EQ("http://bad", field(d, 1404, 256));
    EXPECT_EQ(0u, u32(d, 1660));
    EXPECT_EQ(0u, u32(d, 1664));

    // The password field sits at 612 in both kinds of record. The plain text must appear nowhere
    // in the bytes, while the stored text must decrypt to it.
    for (std::string *rec : {&b, &d}) {
        std::string sealed = field(*rec, 612, 256);
        EXPECT_EQ(std::string::npos, rec->find("secret-pw"));
        // One byte more than the field, so a text of the full 256 still gets its NUL. A copy is
        // needed because decryption overwrites the buffer it is given.
        char buf[257];
        snprintf(buf, sizeof buf, "%s", sealed.c_str());
        ASSERT_EQ(0, decryptConfigurationParameter(0, buf, sizeof buf));
        EXPECT_STREQ("secret-pw", buf);
    }
    EXPECT_EQ("[]\n[]\n", phone_test::readFile(saveLog())) << "the save script runs after every rewrite";

    reload();
    TransferRequest back;
    queue_set_hold(0);
    ASSERT_TRUE(queue_find_done_download(&back) == false);
    EXPECT_EQ(2u, queue_size());
    EXPECT_EQ(1, queue_remove(&down, TRANSFER_DOWNLOAD)) << "the stored password decrypts back and matches";
    EXPECT_EQ(1, queue_remove(&up, TRANSFER_UPLOAD));
}

// The first key fills the 32-byte field exactly and leaves no room for a NUL, so loading has to
// end the text itself and not run on into the file type. The second, with 40 characters, must lose
// its last eight.
TEST_F(Queue, CommandKeyIsCutToItsField)
{
    struct Case {
        std::string key, stored;
    } cases[] = {
        {std::string(32, 'k'), std::string(32, 'k')},
        {std::string(32, 'a') + "12345678", std::string(32, 'a')},
    };
    for (const Case &c : cases) {
        queue_free();
        unlink(path.c_str());
        queue_load(path.c_str());
        TransferRequest r = request(TRANSFER_UPLOAD, c.key.c_str(), "http://h/x", 0);
        ASSERT_EQ(0, queue_add_upload(&r));
        // The record keeps its size whatever the length of the key, so an overlong one has not
        // pushed the later fields along.
        EXPECT_EQ(888u, phone_test::readFile(path).size());
        reload();
        TransferRequest back;
        ASSERT_TRUE(queue_next_upload(&back));
        EXPECT_EQ(c.stored, back.CommandKey);
    }
}

// Covers a clock that stands earlier than the request time in the file. With a delay of 0 the
// entry is due on loading; with 600 it must still wait, although neither stored due time has been
// reached.
TEST_F(Queue, ClockBehindTheRequestDelaysFromLoading)
{
    int64_t now = time(nullptr);
    // Records written by a run whose clock was a day ahead of this one: each becomes due its
    // remaining delay after loading, not at its stored due time.
    struct Case {
        uint32_t delay;
        bool due_at_once;
    } cases[] = {{0, true}, {600, false}};
    for (const Case &c : cases) {
        TransferRequest r = request(TRANSFER_DOWNLOAD, "late", "http://h/x", now + 86400 + c.delay);
        // Replaces what request() worked out from its fixed delay of 5, so that due time minus
        // request time is the delay of this case.
        r.request_time = now + 86400;
        r.DelaySeconds = c.delay;
        // The record is encoded and written directly, since it has to look as if another run had
        // left it; it enters the queue only through the load.
        uint8_t rec[QUEUE_DOWNLOAD_RECORD];
        ASSERT_EQ(0, queue_encode_record(&r, rec));
        phone_test::writeFile(path, std::string((const char *)rec, sizeof rec));
        reload();
        TransferRequest back;
        EXPECT_EQ(c.due_at_once, queue_next_download(&back)) << c.delay;
    }
    EXPECT_NE(std::string::npos, phone_test::readFile(root + "/dev/console")
                                     .find("There is no sinhronization with ntp, download queue will start in 600 sec"));
}

TEST_F(Queue, IdenticalDownloadQueuedOnce)
{
    TransferRequest r = request(TRANSFER_DOWNLOAD, "same", "http://h/fw", 0);
    ASSERT_EQ(0, queue_add_download(&r));
    TransferRequest again = r;
    transfer_set_text(&again, again.URL, "HTTP://H/FW", TF_URL); // compared without case
    // A duplicate is reported as success, so the caller cannot tell it from a new entry by the
    // result; only the queue size and the log show that nothing was added.
    ASSERT_EQ(0, queue_add_download(&again));
    EXPECT_EQ(1u, queue_size());
    std::string console = phone_test::readFile(root + "/dev/console");
    size_t first = console.find("Download queue already exist? do not add");
    EXPECT_NE(std::string::npos, first);
    EXPECT_EQ(std::string::npos, console.find("Download queue already exist? do not add", first + 1));

    // Equal in all but the command key, which is enough to make it a separate entry.
    TransferRequest other = r;
    transfer_set_text(&other, other.CommandKey, "another", TF_COMMAND_KEY);
    ASSERT_EQ(0, queue_add_download(&other));
    EXPECT_EQ(2u, queue_size());
}

TEST_F(Queue, EarliestDueFirstAndNothingBefore)
{
    int64_t now = time(nullptr);
    TransferRequest later = request(TRANSFER_DOWNLOAD, "100", "http://h/a", now + 100);
    TransferRequest sooner = request(TRANSFER_DOWNLOAD, "50", "http://h/b", now + 50);
    // Added in the opposite order to their due times, so handing them out in order of arrival
    // would fail the test.
    ASSERT_EQ(0, queue_add_download(&later));
    ASSERT_EQ(0, queue_add_download(&sooner));
    TransferRequest got;
    EXPECT_FALSE(queue_next_download(&got));
    EXPECT_FALSE(queue_next_upload(&got));

    // The same two, both due now: the earlier-due one is handed out first, then the other.
    queue_free();
    unlink(path.c_str());
    queue_load(path.c_str());
    // The order is kept but both now lie in the past: "50" was due 100 seconds ago and "100" 50
    // seconds ago.
    later.due_time = now - 50;
    sooner.due_time = now - 100;
    ASSERT_EQ(0, queue_add_download(&later));
    ASSERT_EQ(0, queue_add_download(&sooner));
    queue_set_hold(1);
    EXPECT_FALSE(queue_next_download(&got)) << "nothing while the start-up hold is set";
    queue_set_hold(0);
    ASSERT_TRUE(queue_next_download(&got));
    EXPECT_STREQ("50", got.CommandKey);
    // Asking for the next entry does not take it out of the queue; until it is removed the same
    // one would be handed out again.
    ASSERT_EQ(1, queue_remove(&got, TRANSFER_DOWNLOAD));
    ASSERT_TRUE(queue_next_download(&got));
    EXPECT_STREQ("100", got.CommandKey);
}

TEST_F(Queue, LastEntryRemovedLeavesNoFile)
{
    TransferRequest r = request(TRANSFER_UPLOAD, "only", "http://h/x", 0);
    ASSERT_EQ(0, queue_add_upload(&r));
    ASSERT_EQ(0, access(path.c_str(), F_OK));
    // Clears the line written for the add, so the single line expected at the end belongs to the
    // removal. It also shows that the refused removal did not run the script.
    unlink(saveLog().c_str());
    EXPECT_EQ(0, queue_remove(&r, TRANSFER_DOWNLOAD)) << "the type mask is honoured";
    // The types are single bits, 2 for a download and 4 for an upload, so they can be joined into
    // a mask of 6 that accepts either.
    EXPECT_EQ(1, queue_remove(&r, TRANSFER_DOWNLOAD | TRANSFER_UPLOAD));
    EXPECT_NE(0, access(path.c_str(), F_OK));
    EXPECT_EQ("[]\n", phone_test::readFile(saveLog()));
}

TEST_F(Queue, DamagedFileKeepsTheEntriesBeforeTheDamage)
{
    TransferRequest a = request(TRANSFER_DOWNLOAD, "a", "http://h/a", 0);
    TransferRequest b = request(TRANSFER_UPLOAD, "b", "http://h/b", 0);
    ASSERT_EQ(0, queue_add_download(&a));
    ASSERT_EQ(0, queue_add_upload(&b));
    const std::string whole = phone_test::readFile(path);
    // A record of zeros with 7 in its lowest type byte, which is neither of the two known types.
    std::string unknown(888, '\0');
    unknown[0] = 7;
    struct Case {
        const char *what;
        std::string file;
        size_t kept;
    } cases[] = {
        {"short last record", whole.substr(0, whole.size() - 1), 1},
        {"unknown type in the middle", whole.substr(0, 1924) + unknown + whole.substr(1924), 1},
        {"both whole", whole, 2},
    };
    for (const Case &c : cases) {
        phone_test::writeFile(path, c.file);
        reload();
        EXPECT_EQ(c.kept, queue_size()) << c.what;
    }
}

// The due times 0 and 1 put "fw" ahead of "cfg", so if the finished entry were still considered it
// would be handed out first each time.
TEST_F(Queue, DoneDownloadIsNotTakenAgainAndSurvivesARestart)
{
    TransferRequest r = request(TRANSFER_DOWNLOAD, "fw", "http://h/fw", 0);
    TransferRequest cfg = request(TRANSFER_DOWNLOAD, "cfg", "http://h/cfg", 1);
    ASSERT_EQ(0, queue_add_download(&r));
    ASSERT_EQ(0, queue_add_download(&cfg));
    TransferRequest copy;
    ASSERT_TRUE(queue_next_download(&copy));
    ASSERT_STREQ("fw", copy.CommandKey);
    copy.state = 1;
    snprintf(copy.FaultString, sizeof copy.FaultString, "Download Complete");
    // Works from the copy: the result has to reach the matching entry in the queue and its record
    // in the file, which the second round of the loop reads back.
    queue_update_result(&copy);
    // Until the reboot takes the program down, the worker goes on asking: the applied image is
    // not fetched again, and it does not hold back the entry behind it.
    for (int restarted = 0; restarted < 2; restarted++) {
        // The first round asks in the same process, the second after a reload; the finished entry
        // is passed over both times but still counts towards the size.
        TransferRequest next;
        ASSERT_TRUE(queue_next_download(&next)) << restarted;
        EXPECT_STREQ("cfg", next.CommandKey) << restarted;
        EXPECT_EQ(2u, queue_size()) << restarted;
        reload();
    }
    TransferRequest done;
    ASSERT_TRUE(queue_find_done_download(&done));
    EXPECT_STREQ("fw", done.CommandKey);
    EXPECT_STREQ("Download Complete", done.FaultString);
    EXPECT_EQ(0u, done.FaultCode);
    // With "cfg" gone only the finished download is left, and that alone must not count as work.
    ASSERT_EQ(1, queue_remove(&cfg, TRANSFER_DOWNLOAD));
    EXPECT_FALSE(queue_next_download(&copy));
}

// The limit applies to the sealed text, not to the password as typed: 200 characters would fit the
// 256-byte field as they are and are still refused, while 150 are accepted. The exact limit in
// between is not fixed here.
TEST_F(Queue, PasswordThatCannotBeStoredIsRefused)
{
    TransferRequest r = request(TRANSFER_DOWNLOAD, "long", "http://h/fw", 0);
    std::string pw(200, 'p');
    transfer_set_text(&r, r.Password, pw.c_str(), TF_PASSWORD);
    EXPECT_EQ(-1, queue_add_download(&r));
    // The refusal must come before the entry is taken in, or the queue would hold a download whose
    // record cannot be written.
    EXPECT_EQ(0u, queue_size());
    transfer_set_text(&r, r.Password, std::string(150, 'p').c_str(), TF_PASSWORD);
    EXPECT_EQ(0, queue_add_download(&r));
}

// Starts from an exact copy and changes only the user name. Setting it to nullptr removes it from
// the comparison, so the requests match; setting it to "" makes it a value that differs from "u",
// so they do not.
TEST(TransferMatch, LeftOutFieldsAreNotCompared)
{
    TransferRequest e = {};
    e.type = TRANSFER_UPLOAD;
    transfer_set_text(&e, e.CommandKey, "k", TF_COMMAND_KEY);
    transfer_set_text(&e, e.Username, "u", TF_USERNAME);
    TransferRequest r = e;
    transfer_set_text(&r, r.Username, nullptr, TF_USERNAME);
    EXPECT_EQ(1, transfer_requests_match(&e, &r));
    transfer_set_text(&r, r.Username, "", TF_USERNAME);
    EXPECT_EQ(0, transfer_requests_match(&e, &r)) << "an empty text is compared";
}

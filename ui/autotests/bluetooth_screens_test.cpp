// The Bluetooth scan list, saved devices and their options in the real window over the Wi-Fi
// board's menu: the daemon's BLUETOOTH rows written here, its reports (154, 155) sent through
// sim-netd, the scan and connect requests (156, 157) read from sim-netd's lines, and the
// five device slots as sim-configd and the program's store keep them, gaps included.
#include "WiFiTestSupport.h"
#include "menumanager/customwidgets/DynamicFields.h"
#include "menumanager/screens/BluetoothDeviceScreen.h"
#include "menumanager/screens/BluetoothSavedDevicesOptionsScreen.h"
#include "menumanager/screens/BluetoothSavedDevicesScreen.h"
#include "menumanager/screens/BluetoothScanScreen.h"
#include "menumanager/screens/BluetoothSlots.h"

using namespace ui_test;

namespace {

const char kBluetoothDb[] = "/var/lib/databases/bluetooth.db";
const std::string kDevice = "config.UserInterface.Bluetooth.SavedDevices.Device";
const std::string kScanOn = intFrame(156, 0, 1), kScanOff = intFrame(156, 0, 0);

std::string connectFrame(int id, int action)
{
    return intFrame(157, id, action);
}

class BluetoothScreensTest : public WirelessScreensTest {
protected:
    // Rows of BLUETOOTH: (id, Name, Address, Alias, Class, Connected).
    static void seen(const std::vector<std::tuple<int, std::string, std::string, std::string, int, bool>> &rows)
    {
        std::string sql = "DELETE FROM BLUETOOTH;";
        for (const auto &[id, name, address, alias, cls, connected] : rows)
            sql += "INSERT INTO BLUETOOTH (id, Name, Address, Alias, Class, Connected) VALUES (" + std::to_string(id) +
                   ", '" + name + "', '" + address + "', '" + alias + "', " + std::to_string(cls) + ", '" +
                   (connected ? "true" : "false") + "');";
        sqlOn(kBluetoothDb, sql);
    }
    static void save(const std::vector<std::pair<int, std::string>> &macs)
    {
        std::vector<std::string> nodes;
        for (const auto &m : macs)
            nodes.push_back(kDevice + std::to_string(m.first));
        std::vector<std::array<const char *, 3>> items;
        for (size_t i = 0; i < macs.size(); i++)
            items.push_back({nodes[i].c_str(), "MAC", macs[i].second.c_str()});
        set(items);
    }
    static std::vector<std::string> names(BluetoothScanScreen *scan)
    {
        std::vector<std::string> out;
        for (const BluetoothDeviceRecord &d : scan->devices())
            out.push_back((d.Alias.isEmpty() ? d.Name : d.Alias).toStdString());
        return out;
    }
    // The store's and sim-configd's saved MACs by slot ("-" for a slot without one).
    static std::string slotsInStore()
    {
        std::string out;
        for (int n = 1; n <= 5; n++)
            out += RConfiguration::optionalString(kDevice + std::to_string(n), "MAC").value_or("-") + " ";
        return out;
    }
    static std::string slotsInTree()
    {
        std::string out;
        for (int n = 1; n <= 5; n++)
            out += inTree(kDevice + std::to_string(n), "MAC").value_or("-") + " ";
        return out;
    }
    // Waits until the store holds the slots as given.
    static bool storeHolds(const std::string &wanted)
    {
        return QTest::qWaitFor(
            [&] {
                UiSettings::pump();
                return slotsInStore() == wanted;
            },
            phone_test::kPeerStartMs);
    }
    void leave()
    {
        ScreenStack::instance().goToRoot();
        flushDeletes();
    }
};

TEST_F(BluetoothScreensTest, ScanRunsWhileTheListIsOpenAndListsTheNewestWithTheConnectedFirst)
{
    std::vector<std::tuple<int, std::string, std::string, std::string, int, bool>> rows;
    for (int id = 1; id <= 40; id++)
        rows.emplace_back(id, "dev" + std::to_string(id), "AA:00:" + std::to_string(id), id == 40 ? "Speaker" : "",
                          id % 10 == 0 && id != 40 ? 0 : 1, id == 23 || id == 2);
    seen(rows);
    open("Settings.Bluetooth.Scan");
    auto *scan = topAs<BluetoothScanScreen>();
    ASSERT_NE(nullptr, scan);
    EXPECT_EQ((std::vector<std::string>{kScanOn}), frames());
    std::vector<std::string> want = {"dev23", "Speaker"};
    for (int id = 39; want.size() < 32; id--)
        if (id % 10 != 0 && id != 23)
            want.push_back("dev" + std::to_string(id));
    EXPECT_EQ(want, names(scan)) << "32 newest, Class 0 hidden, the connected one on top, Alias before Name";
    EXPECT_EQ(23, scan->connectedId()) << "the newest connected one of the 32";
    EXPECT_EQ("buttonDisconnect", softkeys()[3]);
    screenshot("bluetooth-scan");
    key(Qt::Key_Escape);
    EXPECT_EQ((std::vector<std::string>{kScanOff}), frames());
}

TEST_F(BluetoothScreensTest, ConnectingFromTheScanSavesOnceAndTheReportMarksTheRequestedDevice)
{
    seen({{1, "Headset", "AA:01", "", 1, false}, {2, "Phone", "AA:02", "My phone", 1, false}, {3, "", "AA:03", "", 1, false}});
    save({{1, "AA:02"}});
    open("Settings.Bluetooth.Scan");
    auto *scan = topAs<BluetoothScanScreen>();
    ASSERT_NE(nullptr, scan);
    frames();
    EXPECT_EQ((std::vector<std::string>{"", "My phone", "Headset"}), names(scan));

    // Already saved: connect, log, nothing written.
    key(Qt::Key_Down);
    m_log.take();
    key(Qt::Key_Return);
    EXPECT_EQ((std::vector<std::string>{connectFrame(2, 1)}), frames());
    EXPECT_NE(std::string::npos, m_log.take().find("Device with MAC='AA:02' already exists"));

    // A device without Alias and Name is saved with an empty Name, in the first free slot.
    key(Qt::Key_Return);  // the list reloaded on its first row
    EXPECT_EQ((std::vector<std::string>{connectFrame(3, 1)}), frames());
    ASSERT_TRUE(storeHolds("AA:02 AA:03 - - - "));
    EXPECT_EQ(std::optional<std::string>(""), inTree(kDevice + "2", "Name"));

    // The report marks the device asked for, whatever row is highlighted by then.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    report(bluetoothReport(155, 1));
    EXPECT_EQ((std::vector<std::string>{kScanOff}), frames()) << "a connection stops the scan";
    EXPECT_EQ(3, scan->connectedId());
    report(bluetoothReport(155, 0));
    EXPECT_EQ((std::vector<std::string>{kScanOn}), frames());
    EXPECT_EQ(-1, scan->connectedId());

    // Five others saved: connected, not saved.
    save({{1, "X1"}, {2, "X2"}, {3, "X3"}, {4, "X4"}, {5, "X5"}});
    key(Qt::Key_Return);
    frames();
    EXPECT_NE(std::string::npos, m_log.take().find("Free node not found"));
    EXPECT_EQ("X1 X2 X3 X4 X5 ", slotsInStore());
}

// A device connected whose slot never reached the configuration daemon says so and is not
// remembered; the next connect saves it.
TEST_F(BluetoothScreensTest, AConnectedDeviceThatWasNotSavedSaysSo)
{
    seen({{1, "Headset", "AA:01", "", 1, false}});
    save({{1, "AA:05"}});
    open("Settings.Bluetooth.Scan");
    auto *scan = topAs<BluetoothScanScreen>();
    ASSERT_NE(nullptr, scan);
    frames();
    m_log.take();
    {
        ConfigRequestsFail failing;
        key(Qt::Key_Return);
    }
    EXPECT_EQ(internalErrorText(), closeErrorBox());
    ASSERT_EQ(scan, topScreen()) << top();
    EXPECT_EQ((std::vector<std::string>{connectFrame(1, 1)}), frames()) << "the connect went out";
    EXPECT_NE(std::string::npos, m_log.take().find("not sent"));
    EXPECT_EQ("AA:05 - - - - ", slotsInStore());
    EXPECT_EQ("AA:05 - - - - ", slotsInTree());

    key(Qt::Key_Return);
    ASSERT_EQ(scan, topScreen()) << top();
    EXPECT_EQ((std::vector<std::string>{connectFrame(1, 1)}), frames());
    ASSERT_TRUE(storeHolds("AA:05 AA:01 - - - "));
    EXPECT_EQ("AA:05 AA:01 - - - ", slotsInTree());
}

TEST_F(BluetoothScreensTest, DeletedDeviceLeavesAGapThatTheNextSaveFills)
{
    save({{1, "AA:01"}, {2, "AA:02"}, {3, "AA:03"}});
    set({{(kDevice + "3").c_str(), "Name", "Car"}});
    open("Settings.Bluetooth.SavedDevices");
    auto *saved = topAs<BluetoothSavedDevicesScreen>();
    ASSERT_NE(nullptr, saved);
    const std::vector<std::string> rows = rowsOf(saved->fields());
    ASSERT_LE(3u, rows.size());
    EXPECT_EQ((std::vector<std::string>{"AA:01", "AA:02", "Car"}), std::vector<std::string>(rows.begin(), rows.begin() + 3));

    key(Qt::Key_Down);
    key(Qt::Key_F2);
    auto *options = topAs<BluetoothSavedDevicesOptionsScreen>();
    ASSERT_NE(nullptr, options);
    EXPECT_EQ(2, options->deviceNumber());
    key(Qt::Key_2);
    EXPECT_EQ("Bluetooth.SavedDevices.Delete", top());
    key(Qt::Key_Return);
    EXPECT_EQ("Settings.Bluetooth.SavedDevices", top());
    ASSERT_TRUE(storeHolds("AA:01 - AA:03 - - "));
    EXPECT_EQ("AA:01 - AA:03 - - ", slotsInTree());
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved->deviceRows() == 2; }, 5000));
    EXPECT_EQ("Car", rowsOf(saved->fields()).at(1));
    EXPECT_EQ(3, saved->slotOfRow(1)) << "the second row addresses slot 3";
    ASSERT_EQ(1, saved->fields()->currentIndex());
    key(Qt::Key_F2);
    ASSERT_NE(nullptr, topAs<BluetoothSavedDevicesOptionsScreen>());
    EXPECT_EQ(3, topAs<BluetoothSavedDevicesOptionsScreen>()->deviceNumber());
    key(Qt::Key_1);
    ASSERT_NE(nullptr, topAs<BluetoothDeviceScreen>());
    EXPECT_EQ("Bluetooth.Device.3", top());
    EXPECT_EQ("Bluetooth.Device.3.Name", topAs<BluetoothDeviceScreen>()->fields()->fieldButton(0)->value().toStdString());
    EXPECT_EQ(1, topAs<BluetoothDeviceScreen>()->fields()->count());
    leave();

    // A device saved behind the gap is not saved again into it; the next new one goes there.
    seen({{7, "Watch", "AA:07", "", 1, false}, {8, "Car", "AA:03", "", 1, false}});
    open("Settings.Bluetooth.Scan");
    frames();
    m_log.take();
    key(Qt::Key_Return);
    EXPECT_EQ((std::vector<std::string>{connectFrame(8, 1)}), frames());
    EXPECT_NE(std::string::npos, m_log.take().find("Device with MAC='AA:03' already exists"));
    EXPECT_EQ("AA:01 - AA:03 - - ", slotsInStore());
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ((std::vector<std::string>{connectFrame(7, 1)}), frames());
    ASSERT_TRUE(storeHolds("AA:01 AA:07 AA:03 - - "));
    EXPECT_EQ("AA:01 AA:07 AA:03 - - ", slotsInTree());
    leave();

    // Delete all: slots 5 to 1, the absent ones included (the daemon refuses those).
    open("Settings.Bluetooth.SavedDevices");
    const size_t mark = configdMark();
    key(Qt::Key_F2);
    key(Qt::Key_3);
    EXPECT_EQ("Bluetooth.SavedDevices.DeleteAll", top());
    key(Qt::Key_Return);
    ASSERT_TRUE(storeHolds("- - - - - "));
    EXPECT_EQ((std::vector<int>{5, 4, 3, 2, 1}), deletedSlotsSince(mark, kDevice));
    auto *saved2 = topAs<BluetoothSavedDevicesScreen>();
    ASSERT_NE(nullptr, saved2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved2->deviceRows() == 0; }, 5000));
    key(Qt::Key_F2);
    EXPECT_EQ("Settings.Bluetooth.SavedDevices", top()) << "no options without a device";
}

TEST_F(BluetoothScreensTest, SavedDeviceNotSeenIsLookedForByAScanThenConnected)
{
    seen({{1, "Headset", "AA:01", "", 1, true}});
    save({{1, "AA:01"}, {2, "AA:09"}});
    set({{(kDevice + "2").c_str(), "Name", "Far away"}});
    open("Settings.Bluetooth.SavedDevices");
    auto *saved = topAs<BluetoothSavedDevicesScreen>();
    ASSERT_NE(nullptr, saved);
    frames();
    EXPECT_EQ("AA:01*", rowsOf(saved->fields()).at(0));
    EXPECT_EQ((std::vector<std::string>{"buttonBack", "buttonBluetoothSavedDevicesOptions", "", "buttonDisconnect"}),
              softkeys());
    screenshot("bluetooth-saved-devices");

    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ((std::vector<std::string>{kScanOn}), frames()) << "not seen: a scan first";
    EXPECT_EQ(1, saved->connectState());
    // A table report without it changes nothing; one with it (Class 0 does not count) connects.
    report(bluetoothReport(154, 1));
    seen({{1, "Headset", "AA:01", "", 1, true}, {4, "Far", "AA:09", "", 0, false}});
    report(bluetoothReport(154, 1));
    EXPECT_TRUE(frames().empty());
    seen({{1, "Headset", "AA:01", "", 1, true}, {5, "Far", "AA:09", "", 7, false}});
    report(bluetoothReport(154, 1));
    EXPECT_EQ((std::vector<std::string>{connectFrame(5, 1)}), frames());

    // The report marks the device asked for, with the highlight moved away.
    key(Qt::Key_Up);
    report(bluetoothReport(155, 1));
    EXPECT_EQ((std::vector<std::string>{kScanOff}), frames());
    EXPECT_EQ(1, saved->connectedRow());
    EXPECT_EQ("Far away*", rowsOf(saved->fields()).at(1));
    EXPECT_EQ(0, saved->connectState()) << "the pending connect is over";

    // A later connect of a device the daemon knows goes out at once.
    key(Qt::Key_Return);
    EXPECT_EQ((std::vector<std::string>{connectFrame(1, 1)}), frames());
    leave();
    EXPECT_EQ((std::vector<std::string>{kScanOff}), frames()) << "leaving stops any scan";
}

}  // namespace

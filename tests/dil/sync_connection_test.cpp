// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fwshared.h"
#include "images.h"
#include "nvram/nvram.h"
#include "sandbox.h"
#include "sync_support.h"

namespace {

// Checks how libDAL_dil_updateConnectedDeviceInfo turns the device table in shared memory into
// text arguments for the layer. A test with devices creates the shared memory, fills an image of
// the table, writes it there, runs the update and reads the recorded update_connected_device_info
// calls back. Expected texts stand beside their inputs in tables of cases. Calls are matched to
// cases by position alone, so the IP address given to each device decides which row a call is
// compared with.
struct wireless_case {
    const char *connection;
    int rssi;
    float linkspeed;
    // Texts the layer must receive. For -45 the signal is -45 + 100 = "55", while a wired device
    // gets "100" and an empty link speed whatever its rssi. Powerline has its numbers converted
    // like a wireless link but carries no ssid.
    const char *ssid, *link_speed, *signal;
};

// In the table's order; the library passes them on by IP address, here the reverse.
const wireless_case cases[] = {
    {"Wired", -20, 100.0f, "", "", "100"},
    {"2.4GHz Wireless", -45, 0.0f, "Home", "1000", "55"},
    {"5GHz Wireless", 30, 866.7f, "Home-5G-with-a-name-longer-than", "866", "30"},
    {"2.4GHz Guest Wireless", -70, 72.2f, "Guest", "72", "30"},
    {"5GHz Guest Wireless", -1, 433.3f, "Guest-5G", "433", "99"},
    {"Powerline", -60, 54.9f, "", "54", "40"},
};

// The ssid comes from the NVRAM value that belongs to the connection text, so all four wireless
// kinds need their own name here. The 5GHz one is longer than 31 characters and must arrive cut to
// exactly 31.
TEST(ConnectionData, EveryConnectionKindReachesTheLayerInAddressOrder) {
    ASSERT_EQ(wynshm_init(0x11223344, sizeof(br_device_info_table)), 0);
    tolmNvramConfig_set("wl0_ssid", "Home");
    tolmNvramConfig_set("wl1_ssid", "Home-5G-with-a-name-longer-than-31-characters");
    tolmNvramConfig_set("wla_ssid_2", "Guest");
    tolmNvramConfig_set("wlg_ssid_2", "Guest-5G");
    auto table = fwtest::make_image<br_device_info_table>();
    const int n = static_cast<int>(std::size(cases));
    for (int i = 0; i < n; ++i) {
        br_device_info &device = table->devices[table->count++];
        // One digit follows the fixed "0", so this address text holds for at most nine cases; a
        // tenth would give "010" as the last group.
        std::string mac = std::string("02:00:00:00:00:0").append(std::to_string(i + 1));
        fwtest::mac_bytes(mac.c_str(), device.mac);
        fwtest::mac_bytes("0a:bb:cc:dd:ee:ff", device.connAP);
        // Case 0 gets .50 and case 5 gets .45, so ascending addresses run through the table
        // backwards.
        device.ip = fwtest::ipv4(198, 51, 100, 50 - i);
        std::strcpy(device.connection, cases[i].connection);
        device.rssi = cases[i].rssi;
        device.linkspeed = cases[i].linkspeed;
        // With two decimals 123456.789 is "123456.79", nine characters, and only the first eight
        // arrive: "123456.7".
        device.down_speed = i == 0 ? 123456.789 : 1.5;
        device.up_speed = 0.254;
    }
    ASSERT_EQ(shared_br_device_detect_write_device_info_table_to_shared_momory(table.get()), 0);

    EXPECT_EQ(libDAL_dil_updateConnectedDeviceInfo(), 0);

    std::vector<synctest::call> calls = synctest::layer_calls("update_connected_device_info");
    ASSERT_EQ(calls.size(), std::size(cases));
    for (int i = 0; i < n; ++i) {
        // Call 0 belongs to address .45, which is cases[5], whose MAC ends in 06; n - i below
        // gives that same 6.
        const wireless_case &expected = cases[n - 1 - i];
        SCOPED_TRACE(expected.connection);
        std::string mac = "02:00:00:00:00:0" + std::to_string(n - i);
        // ssid, mac, access point, link speed, down, up, signal, origin
        EXPECT_EQ(calls[i], (synctest::call{expected.ssid, mac, "0A:BB:CC:DD:EE:FF",
                                            expected.link_speed, i == n - 1 ? "123456.7" : "1.50",
                                            "0.25", expected.signal, "50"}));
    }
}

// No shared memory is created here, and the update must still return 0: a missing table is no
// error to the caller.
TEST(ConnectionData, NoTableNoWrites) {
    EXPECT_EQ(libDAL_dil_updateConnectedDeviceInfo(), 0);
    EXPECT_TRUE(synctest::layer_calls("update_connected_device_info").empty());
}

struct signal_case {
    const char *connection;
    int rssi;
    float linkspeed;
    double down_speed;
    // Texts are cut after conversion, without rounding: INT_MIN + 100 is -2147483548 and arrives
    // as "-2147483".
    const char *link_speed, *signal, *down;
};

// Each conversion at its branch point and each 9-byte text at 8 and 9 characters: 100 is added
// to a negative rssi only (0 stays 0), a link speed that truncates to 0 (from either side) is
// "1000", and only the connection text "Wired" exactly is wired.
const signal_case signal_cases[] = {
    {"2.4GHz Wireless", 0, 1.0f, 0.0, "1", "0", "0.00"},
    {"2.4GHz Wireless", -1, 0.99f, 99999.99, "1000", "99", "99999.99"},
    {"2.4GHz Wireless", 1, -0.5f, 100000.0, "1000", "1", "100000.0"},
    {"2.4GHz Wireless", -100, -1.0f, -9999.99, "-1", "0", "-9999.99"},
    {"2.4GHz Wireless", -101, 12345678.0f, 0.0, "12345678", "-1", "0.00"},
    {"2.4GHz Wireless", 123456789, 123456792.0f, 0.0, "12345679", "12345678", "0.00"},
    {"2.4GHz Wireless", INT_MIN, 0.0f, 0.0, "1000", "-2147483", "0.00"},
    {"2.4GHz Wireless", 0, 2147483648.0f, 0.0, "21474836", "0", "0.00"},  // held at INT_MAX
    {"2.4GHz Wireless", 0, -3e9f, 0.0, "-2147483", "0", "0.00"},
    {"2.4GHz Wireless", 0, NAN, 0.0, "1000", "0", "0.00"},
    {"wired", -1, 0.0f, 0.0, "1000", "99", "0.00"},
    {"Wired ", -1, 0.0f, 0.0, "1000", "99", "0.00"},
    {"Wired", -1, 0.0f, 0.0, "", "100", "0.00"},
};

TEST(ConnectionData, ConversionsAtTheirLimits) {
    ASSERT_EQ(wynshm_init(0x11223344, sizeof(br_device_info_table)), 0);
    auto table = fwtest::make_image<br_device_info_table>();
    for (const signal_case &c : signal_cases) {
        br_device_info &device = table->devices[table->count];
        // The old count numbers the slot, the MAC and the IP address, so it may be raised only at
        // the end of the loop body.
        device.mac[5] = static_cast<unsigned char>(table->count + 1);
        device.ip = fwtest::ipv4(198, 51, 100, 10 + table->count);  // in table order
        std::strcpy(device.connection, c.connection);
        device.rssi = c.rssi;
        device.linkspeed = c.linkspeed;
        device.down_speed = c.down_speed;
        ++table->count;
    }
    ASSERT_EQ(shared_br_device_detect_write_device_info_table_to_shared_momory(table.get()), 0);

    EXPECT_EQ(libDAL_dil_updateConnectedDeviceInfo(), 0);

    std::vector<synctest::call> calls = synctest::layer_calls("update_connected_device_info");
    ASSERT_EQ(calls.size(), std::size(signal_cases));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // Addresses rise from .10 in table order, so here call i is row i, with no reversal.
        const signal_case &c = signal_cases[i];
        // ssid, mac, access point, link speed, down, up, signal, origin
        EXPECT_EQ(calls[i][3], c.link_speed) << "linkspeed " << c.linkspeed;
        EXPECT_EQ(calls[i][6], c.signal) << "rssi " << c.rssi << " on " << c.connection;
        EXPECT_EQ(calls[i][4], c.down) << "down_speed " << c.down_speed;
    }
}

}  // namespace

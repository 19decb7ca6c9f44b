#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fwshared.h"
#include "images.h"
#include "nvram/nvram.h"
#include "sandbox.h"
#include "sync_support.h"

namespace {

struct wireless_case {
    const char *connection;
    int rssi;
    float linkspeed;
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
        std::string mac = std::string("02:00:00:00:00:0").append(std::to_string(i + 1));
        fwtest::mac_bytes(mac.c_str(), device.mac);
        fwtest::mac_bytes("0a:bb:cc:dd:ee:ff", device.connAP);
        device.ip = fwtest::ipv4(198, 51, 100, 50 - i);
        std::strcpy(device.connection, cases[i].connection);
        device.rssi = cases[i].rssi;
        device.linkspeed = cases[i].linkspeed;
        device.down_speed = i == 0 ? 123456.789 : 1.5;
        device.up_speed = 0.254;
    }
    ASSERT_EQ(shared_br_device_detect_write_device_info_table_to_shared_momory(table.get()), 0);

    EXPECT_EQ(libDAL_dil_updateConnectedDeviceInfo(), 0);

    std::vector<synctest::call> calls = synctest::layer_calls("update_connected_device_info");
    ASSERT_EQ(calls.size(), std::size(cases));
    for (int i = 0; i < n; ++i) {
        const wireless_case &expected = cases[n - 1 - i];
        SCOPED_TRACE(expected.connection);
        std::string mac = "02:00:00:00:00:0" + std::to_string(n - i);
        // ssid, mac, access point, link speed, down, up, signal, origin
        EXPECT_EQ(calls[i], (synctest::call{expected.ssid, mac, "0A:BB:CC:DD:EE:FF",
                                            expected.link_speed, i == n - 1 ? "123456.7" : "1.50",
                                            "0.25", expected.signal, "50"}));
    }
}

TEST(ConnectionData, NoTableNoWrites) {
    EXPECT_EQ(libDAL_dil_updateConnectedDeviceInfo(), 0);
    EXPECT_TRUE(synctest::layer_calls("update_connected_device_info").empty());
}

}  // namespace

// SPDX-License-Identifier: MIT
// The bytes of the public records: size, alignment where it matters, and the offset of every
// field of every record that include/fwshared.h declares. These records cross processes (the
// shared segments), the kernel (the detection module's tables), files of other programs (the lease
// file) and the callers' own code, so their layout is part of the interface, beside the names in
// abi/*.syms. Compiled into the library: every build, on every ABI (x86-64, 32-bit ARM), checks
// them. Records of the closed libraries the library imports are checked where they are declared
// (dil/identity_layer.h, dil/closed_stores.h).

#include "common/layout.h"
#include "fwshared.h"

// Attached-device table (shared segment 0x11223344).
FW_ASSERT_SIZE(br_device_info, 560);
FW_ASSERT_OFFSET(br_device_info, mac, 0);
FW_ASSERT_OFFSET(br_device_info, reserved_6, 6);
FW_ASSERT_OFFSET(br_device_info, ip, 8);
FW_ASSERT_OFFSET(br_device_info, connInterface, 12);
FW_ASSERT_OFFSET(br_device_info, name, 32);
FW_ASSERT_OFFSET(br_device_info, model, 68);
FW_ASSERT_OFFSET(br_device_info, type, 100);
FW_ASSERT_OFFSET(br_device_info, userAgent, 132);
FW_ASSERT_OFFSET(br_device_info, rssi, 260);
FW_ASSERT_OFFSET(br_device_info, linkspeed, 264);
FW_ASSERT_OFFSET(br_device_info, connAP, 268);
FW_ASSERT_OFFSET(br_device_info, connection, 274);
FW_ASSERT_OFFSET(br_device_info, entry_no, 308);
FW_ASSERT_OFFSET(br_device_info, iqos_dev_type_id, 312);
FW_ASSERT_OFFSET(br_device_info, iqos_priority, 316);
FW_ASSERT_OFFSET(br_device_info, down_speed, 320);
FW_ASSERT_OFFSET(br_device_info, up_speed, 328);
FW_ASSERT_OFFSET(br_device_info, reserved_336, 336);
static_assert(alignof(br_device_info) == 8);

FW_ASSERT_SIZE(br_device_info_table, 143368);
FW_ASSERT_OFFSET(br_device_info_table, count, 0);
FW_ASSERT_OFFSET(br_device_info_table, reserved_4, 4);
FW_ASSERT_OFFSET(br_device_info_table, devices, 8);

// Detection module: the ARP and user-agent tables its requests fill (the kernel's layout).
FW_ASSERT_SIZE(br_arp_entry, 28);
FW_ASSERT_OFFSET(br_arp_entry, mac, 0);
FW_ASSERT_OFFSET(br_arp_entry, reserved_6, 6);
FW_ASSERT_OFFSET(br_arp_entry, ip, 8);
FW_ASSERT_OFFSET(br_arp_entry, ifname, 12);

FW_ASSERT_SIZE(br_arp_table, 7172);
FW_ASSERT_OFFSET(br_arp_table, count, 0);
FW_ASSERT_OFFSET(br_arp_table, entries, 4);

FW_ASSERT_SIZE(br_user_agent_entry, 134);
FW_ASSERT_OFFSET(br_user_agent_entry, mac, 0);
FW_ASSERT_OFFSET(br_user_agent_entry, user_agent, 6);
static_assert(alignof(br_user_agent_entry) == 1, "entries follow each other without gaps");

FW_ASSERT_SIZE(br_user_agent_table, 4 + BR_USER_AGENT_TABLE_MAX * 134);
FW_ASSERT_OFFSET(br_user_agent_table, count, 0);
FW_ASSERT_OFFSET(br_user_agent_table, entries, 4);

// ARP probing: the candidate table, and the DHCP server's lease records as its file holds them.
FW_ASSERT_SIZE(br_arping_candidate, 48);
FW_ASSERT_OFFSET(br_arping_candidate, mac, 0);
FW_ASSERT_OFFSET(br_arping_candidate, reserved_6, 6);
FW_ASSERT_OFFSET(br_arping_candidate, ip, 8);
FW_ASSERT_OFFSET(br_arping_candidate, name, 12);

FW_ASSERT_SIZE(br_arping_candidate_table, 12292);
FW_ASSERT_OFFSET(br_arping_candidate_table, count, 0);
FW_ASSERT_OFFSET(br_arping_candidate_table, entries, 4);

FW_ASSERT_SIZE(dhcp_lease_record, 88);
FW_ASSERT_OFFSET(dhcp_lease_record, mac, 0);
FW_ASSERT_OFFSET(dhcp_lease_record, reserved_6, 6);
FW_ASSERT_OFFSET(dhcp_lease_record, ip, 16);
FW_ASSERT_OFFSET(dhcp_lease_record, reserved_20, 20);
FW_ASSERT_OFFSET(dhcp_lease_record, hostname, 24);

// Known-device tables (shared segments 0x11223345 and 0x11223346).
FW_ASSERT_SIZE(br_known_device_info, 128);
FW_ASSERT_OFFSET(br_known_device_info, mac, 0);
FW_ASSERT_OFFSET(br_known_device_info, name, 6);
FW_ASSERT_OFFSET(br_known_device_info, model, 42);
FW_ASSERT_OFFSET(br_known_device_info, type, 74);
FW_ASSERT_OFFSET(br_known_device_info, reserved_106, 106);
FW_ASSERT_OFFSET(br_known_device_info, aux_flag, 108);
FW_ASSERT_OFFSET(br_known_device_info, valid, 112);
FW_ASSERT_OFFSET(br_known_device_info, entry_no, 116);
FW_ASSERT_OFFSET(br_known_device_info, iqos_dev_type_id, 120);
FW_ASSERT_OFFSET(br_known_device_info, iqos_priority, 124);
static_assert(alignof(br_known_device_info) == 4);

FW_ASSERT_SIZE(br_known_device_table, 32772);
FW_ASSERT_OFFSET(br_known_device_table, count, 0);
FW_ASSERT_OFFSET(br_known_device_table, records, 4);

// Known-satellite table (shared segment 0x11223347).
FW_ASSERT_SIZE(br_known_satellite_table, 104);
FW_ASSERT_OFFSET(br_known_satellite_table, count, 0);
FW_ASSERT_OFFSET(br_known_satellite_table, join_flag, 4);
FW_ASSERT_OFFSET(br_known_satellite_table, satellites, 8);

// Historical device table (shared segment 0x11223348).
FW_ASSERT_SIZE(br_historical_device_info, 40);
FW_ASSERT_OFFSET(br_historical_device_info, mac, 0);
FW_ASSERT_OFFSET(br_historical_device_info, reserved_6, 6);
FW_ASSERT_OFFSET(br_historical_device_info, ip, 8);
FW_ASSERT_OFFSET(br_historical_device_info, iqos_dev_type_id, 12);
FW_ASSERT_OFFSET(br_historical_device_info, iqos_priority, 16);
FW_ASSERT_OFFSET(br_historical_device_info, reserved_20, 20);
FW_ASSERT_OFFSET(br_historical_device_info, down_speed, 24);
FW_ASSERT_OFFSET(br_historical_device_info, up_speed, 32);
static_assert(alignof(br_historical_device_info) == 8);

FW_ASSERT_SIZE(br_historical_device_table, 10248);
FW_ASSERT_OFFSET(br_historical_device_table, count, 0);
FW_ASSERT_OFFSET(br_historical_device_table, reserved_4, 4);
FW_ASSERT_OFFSET(br_historical_device_table, records, 8);

// Identity nodes handed to callers: the firmware's programs read them field by field.
FW_ASSERT_OFFSET(DevIdNode, srcUsr, 0);
FW_ASSERT_OFFSET(DevIdNode, srcUsr.devNameByUser, 0);
FW_ASSERT_OFFSET(DevIdNode, srcUsr.reserved_64, 64);
FW_ASSERT_OFFSET(DevIdNode, srcUsr.devTypeName, 68);
FW_ASSERT_OFFSET(DevIdNode, srcUsr.devTypeIndex, 104);
FW_ASSERT_OFFSET(DevIdNode, srcUsr.devModelByUser, 108);
FW_ASSERT_OFFSET(DevIdNode, srcCRVN, 144);
FW_ASSERT_OFFSET(DevIdNode, srcCRVN.devNameByCRVN, 144);
FW_ASSERT_OFFSET(DevIdNode, srcCRVN.devTypeName, 208);
FW_ASSERT_OFFSET(DevIdNode, srcCRVN.devTypeIndex, 244);
FW_ASSERT_OFFSET(DevIdNode, srcFingResult, 248);
FW_ASSERT_OFFSET(DevIdNode, srcFingResult.devTypeByFing, 248);
FW_ASSERT_OFFSET(DevIdNode, srcFingResult.devBrandByFing, 280);
FW_ASSERT_OFFSET(DevIdNode, srcFingResult.devModelByFing, 312);
FW_ASSERT_OFFSET(DevIdNode, srcFingResult.devOSByFing, 344);
FW_ASSERT_OFFSET(DevIdNode, srcFingResult.devOSVerByFing, 376);
FW_ASSERT_OFFSET(DevIdNode, srcFingResult.devMacVendor, 408);
FW_ASSERT_OFFSET(DevIdNode, srcFingResult.devNameByFing, 440);
FW_ASSERT_OFFSET(DevIdNode, srcFingResult.reserved_256, 504);
FW_ASSERT_OFFSET(DevIdNode, srcDhcp, 508);
FW_ASSERT_OFFSET(DevIdNode, srcDhcp.devDhcpVendor, 508);
FW_ASSERT_OFFSET(DevIdNode, srcDhcp.devDhcpHostName, 572);
FW_ASSERT_OFFSET(DevIdNode, srcDhcp.devDhcpOpts, 636);
FW_ASSERT_OFFSET(DevIdNode, srcDhcp.reserved_192, 700);
FW_ASSERT_OFFSET(DevIdNode, srcBasic, 956);
FW_ASSERT_OFFSET(DevIdNode, srcBasic.devHostName, 956);
FW_ASSERT_OFFSET(DevIdNode, srcBasic.devMacAddr, 988);
FW_ASSERT_OFFSET(DevIdNode, srcBasic.devIpAddr, 1006);
FW_ASSERT_OFFSET(DevIdNode, srcBasic.devConnInteface, 1022);
FW_ASSERT_OFFSET(DevIdNode, srcBasic.devAccessCtrl, 1054);
FW_ASSERT_OFFSET(DevIdNode, srcBasic.reserved_114, 1070);
FW_ASSERT_OFFSET(DevIdNode, srcBasic.devConnStat, 1104);
FW_ASSERT_OFFSET(DevIdNode, srcBasic.lastUpdateTime, 1108);
FW_ASSERT_OFFSET(DevIdNode, srcLegacy, 1112);
FW_ASSERT_OFFSET(DevIdNode, srcLegacy.devTypeNameQos, 1112);
FW_ASSERT_OFFSET(DevIdNode, srcLegacy.devTypeIndexQos, 1148);
FW_ASSERT_OFFSET(DevIdNode, srcLegacy.devTypeNameUsr, 1152);
FW_ASSERT_OFFSET(DevIdNode, srcLegacy.devTypeIndexUsr, 1188);
FW_ASSERT_OFFSET(DevIdNode, next, 1192);
static_assert(sizeof(void *) != 8 || sizeof(DevIdNode) == 1200, "DevIdNode on a 64-bit ABI");
static_assert(sizeof(void *) != 4 || sizeof(DevIdNode) == 1196, "DevIdNode on a 32-bit ABI");

// The device signature input.
FW_ASSERT_SIZE(DevSignatureInput, 836);
FW_ASSERT_OFFSET(DevSignatureInput, reserved_0, 0);
FW_ASSERT_OFFSET(DevSignatureInput, mac, 32);
FW_ASSERT_OFFSET(DevSignatureInput, ip, 50);
FW_ASSERT_OFFSET(DevSignatureInput, text_66, 66);
FW_ASSERT_OFFSET(DevSignatureInput, text_114, 114);
FW_ASSERT_OFFSET(DevSignatureInput, text_380, 380);
FW_ASSERT_OFFSET(DevSignatureInput, text_444, 444);
FW_ASSERT_OFFSET(DevSignatureInput, text_508, 508);
FW_ASSERT_OFFSET(DevSignatureInput, text_572, 572);
FW_ASSERT_OFFSET(DevSignatureInput, connected, 832);

// Traffic-QoS details, application nodes and the DHCP fingerprint.
FW_ASSERT_SIZE(IqosDetail, 136);
FW_ASSERT_OFFSET(IqosDetail, default_priority, 0);
FW_ASSERT_OFFSET(IqosDetail, dev_type_id, 4);
FW_ASSERT_OFFSET(IqosDetail, dev_type_name, 8);
FW_ASSERT_OFFSET(IqosDetail, trend_dev_name, 40);
FW_ASSERT_OFFSET(IqosDetail, trend_dev_type_id, 72);
FW_ASSERT_OFFSET(IqosDetail, trend_dev_type_name, 76);
FW_ASSERT_OFFSET(IqosDetail, app_count, 108);
FW_ASSERT_OFFSET(IqosDetail, total_diff_down_byte, 112);
FW_ASSERT_OFFSET(IqosDetail, total_diff_up_byte, 120);
FW_ASSERT_OFFSET(IqosDetail, total_diff_traffic, 128);

// An application node's link comes after the whole record, on both ABIs.
FW_ASSERT_OFFSET(IqosAppNode, app_name, 0);
FW_ASSERT_OFFSET(IqosAppNode, down_diff_byte, 32);
FW_ASSERT_OFFSET(IqosAppNode, down_diff_pkt, 40);
FW_ASSERT_OFFSET(IqosAppNode, up_diff_byte, 48);
FW_ASSERT_OFFSET(IqosAppNode, up_diff_pkt, 56);
FW_ASSERT_OFFSET(IqosAppNode, last_used_ts, 64);
FW_ASSERT_OFFSET(IqosAppNode, reserved_68, 68);
FW_ASSERT_OFFSET(IqosAppNode, next, 72);
// 32-bit ARM aligns doubles to 8, so the 4-byte link is padded to the same size as on x86-64.
static_assert(sizeof(void *) != 8 || sizeof(IqosAppNode) == 80, "IqosAppNode on a 64-bit ABI");
static_assert(sizeof(void *) != 4 || sizeof(IqosAppNode) == 80, "IqosAppNode on a 32-bit ABI");

FW_ASSERT_SIZE(DhcpFingInfo, 192);
FW_ASSERT_OFFSET(DhcpFingInfo, vendor, 0);
FW_ASSERT_OFFSET(DhcpFingInfo, hostname, 64);
FW_ASSERT_OFFSET(DhcpFingInfo, params, 128);

// The identity-file crawler's table.
FW_ASSERT_SIZE(dil_crawler_entry, 777);
FW_ASSERT_OFFSET(dil_crawler_entry, file_path, 0);
FW_ASSERT_OFFSET(dil_crawler_entry, DeviceMac, 257);
FW_ASSERT_OFFSET(dil_crawler_entry, DisplayNameCustom, 322);
FW_ASSERT_OFFSET(dil_crawler_entry, DisplayNameDPI, 387);
FW_ASSERT_OFFSET(dil_crawler_entry, DisplayNameCorvane, 452);
FW_ASSERT_OFFSET(dil_crawler_entry, DeviceTypeCustom, 517);
FW_ASSERT_OFFSET(dil_crawler_entry, DeviceTypeCorvane, 582);
FW_ASSERT_OFFSET(dil_crawler_entry, DisplayModelCustom, 647);
FW_ASSERT_OFFSET(dil_crawler_entry, DeviceModel, 712);
static_assert(alignof(dil_crawler_entry) == 1);

FW_ASSERT_SIZE(dil_crawler_table, 4 + 777 * DIL_CRAWLER_ENTRY_MAX);
FW_ASSERT_OFFSET(dil_crawler_table, count, 0);
FW_ASSERT_OFFSET(dil_crawler_table, devices, 4);

// The security agent's version.
FW_ASSERT_SIZE(bd_agent_version, 16);
FW_ASSERT_OFFSET(bd_agent_version, major, 0);
FW_ASSERT_OFFSET(bd_agent_version, minor, 4);
FW_ASSERT_OFFSET(bd_agent_version, patch, 8);
FW_ASSERT_OFFSET(bd_agent_version, build, 12);

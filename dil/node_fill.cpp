// SPDX-License-Identifier: MIT
// One identity node from the layer's record of a device.
#include <cstring>
#include <string_view>

#include "common/text.h"
#include "dil/identity_layer.h"
#include "dil/node.h"
#include "dil/vocabulary.h"
#include "fwshared.h"

namespace fw::dil {
namespace {

// A layer text into a node field, NUL-padded: the field holds every character the library takes.
template <std::size_t field_width, std::size_t text_width>
void take_text(char (&field)[field_width], const char (&text)[text_width]) {
    static_assert(text_width <= field_width);
    std::string_view value = fw::field_text(text);
    std::memcpy(field, value.data(), value.size());
    std::memset(field + value.size(), 0, field_width - value.size());
}

int layer_type_id(const char *type_name) {
    return get_corvane_device_id(type_name, static_cast<int>(std::strlen(type_name)));
}

// The old-vocabulary type of the user's type, else the maker's. Both lookups get the chosen name
// itself, not the translation: the id is non-zero only when that name is an old type with an id
// ("TV", "Printer", "Tablet", "Router", "Camera" of the new categories).
void fill_legacy_type(DevIdNode &node) {
    const char *chosen =
        node.srcUsr.devTypeName[0] ? node.srcUsr.devTypeName : node.srcCRVN.devTypeName;
    char legacy_name[type_name_size] = {};
    int legacy_id = 0;
    find_old_crvn_type_by_new(chosen, legacy_name);
    find_crvn_id_by_crvn_type(chosen, &legacy_id);
    take_text(node.srcLegacy.devTypeNameQos, legacy_name);
    node.srcLegacy.devTypeIndexQos = legacy_id;
}

}  // namespace

void fill_dev_id_node(DevIdNode *node, int index) {
    DilDeviceRecord record{};
    get_device_info_at_index(&record, index);

    take_text(node->srcUsr.devNameByUser, record.user_name);
    take_text(node->srcUsr.devTypeName, record.user_type);
    node->srcUsr.devTypeIndex = layer_type_id(node->srcUsr.devTypeName);
    take_text(node->srcUsr.devModelByUser, record.user_model);

    take_text(node->srcCRVN.devNameByCRVN, record.crvn_name);
    take_text(node->srcCRVN.devTypeName, record.crvn_type);
    node->srcCRVN.devTypeIndex = layer_type_id(node->srcCRVN.devTypeName);

    take_text(node->srcFingResult.devTypeByFing, record.fing_type);
    take_text(node->srcFingResult.devBrandByFing, record.fing_brand);
    take_text(node->srcFingResult.devModelByFing, record.fing_model);
    take_text(node->srcFingResult.devOSByFing, record.fing_os);
    take_text(node->srcFingResult.devOSVerByFing, record.fing_os_version);
    take_text(node->srcFingResult.devMacVendor, record.mac_vendor);
    take_text(node->srcFingResult.devNameByFing, record.fing_name);
    node->srcFingResult.reserved_256 = 0;

    take_text(node->srcDhcp.devDhcpVendor, record.dhcp_vendor);
    take_text(node->srcDhcp.devDhcpHostName, record.dhcp_host_name);
    take_text(node->srcDhcp.devDhcpOpts, record.dhcp_options);

    take_text(node->srcBasic.devHostName, record.host_name);
    take_text(node->srcBasic.devMacAddr, record.mac_text);
    take_text(node->srcBasic.devIpAddr, record.ip_text);
    take_text(node->srcBasic.devConnInteface, record.connected_interface);
    take_text(node->srcBasic.devAccessCtrl, record.access_control);
    node->srcBasic.devConnStat = fw::field_text(record.link_state) == "UP" ? 1 : 0;
    node->srcBasic.lastUpdateTime = 0;

    fill_legacy_type(*node);
}

}  // namespace fw::dil

extern "C" int libDAL_dil_getDevInfoByMac(DevIdNode *node, const char *mac) {
    if (!node || !mac) return -1;
    // The layer's answer for a MAC it does not hold goes on to it unchanged.
    fw::dil::fill_dev_id_node(node, check_macaddress_entry(mac));
    return 0;
}

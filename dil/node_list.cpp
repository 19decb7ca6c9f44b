// The identity layer's table as a list of nodes that the caller owns: reading, freeing, printing,
// searching and counting.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/layout.h"
#include "common/text.h"
#include "dil/debug.h"
#include "dil/identity_layer.h"
#include "dil/node.h"
#include "fwshared.h"

// The firmware's programs read the nodes they receive field by field.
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

extern "C" {

int libDAL_dil_readDevIdTable(DevIdNode **head) {
    if (!head) return -1;
    std::printf("%s %d\n", "readDevIdTablefromDIL", __LINE__);
    std::printf("calling dil_table_enquiry\n");
    std::uint32_t bitmap[dil_table_bitmap_words] = {};
    // A failed enquiry leaves the bitmap clear: an empty list.
    std::printf("return val of  dil_table_enquiry: %d\n",
                dil_table_enquiry(bitmap, dil_table_bitmap_words));

    DevIdNode *first = nullptr;
    DevIdNode **tail = &first;
    for (int index = 0; index < dil_table_entries; ++index) {
        if (!(bitmap[index / 32] & (std::uint32_t{1} << (index % 32)))) continue;
        auto *node = static_cast<DevIdNode *>(std::calloc(1, sizeof(DevIdNode)));
        if (!node) break;  // the caller gets what was read so far
        std::printf("index: %d\n", index);
        fw::dil::fill_dev_id_node(node, index);
        libDAL_dil_print_dev_table(node);
        *tail = node;
        tail = &node->next;
    }
    *head = first;
    return 0;
}

int libDAL_dil_removeDevIdTable(DevIdNode **head) {
    if (!head || !*head) {
        DIL_LOG("node not exist.\n");
        return -1;
    }
    for (DevIdNode *node = *head; node;) {
        DevIdNode *next = node->next;
        std::free(node);
        node = next;
    }
    return 0;
}

void libDAL_dil_print_dev_table(const DevIdNode *node) {
    for (; node; node = node->next) {
        DIL_LOG("[srcUsr]\n");
        DIL_LOG("devNameByUser: %.*s\n", FW_FIELD(node->srcUsr.devNameByUser));
        DIL_LOG("devTypeName: %.*s\n", FW_FIELD(node->srcUsr.devTypeName));
        DIL_LOG("devTypeIndex: %d\n", node->srcUsr.devTypeIndex);
        DIL_LOG("devModelByUser: %.*s\n", FW_FIELD(node->srcUsr.devModelByUser));
        DIL_LOG("[srcCRVN]\n");
        DIL_LOG("devNameByCRVN: %.*s\n", FW_FIELD(node->srcCRVN.devNameByCRVN));
        DIL_LOG("devTypeName: %.*s\n", FW_FIELD(node->srcCRVN.devTypeName));
        DIL_LOG("devTypeIndex: %d\n", node->srcCRVN.devTypeIndex);
        DIL_LOG("[srcFingResult]\n");
        DIL_LOG("devTypeByFing: %.*s\n", FW_FIELD(node->srcFingResult.devTypeByFing));
        DIL_LOG("devBrandByFing: %.*s\n", FW_FIELD(node->srcFingResult.devBrandByFing));
        DIL_LOG("devModelByFing: %.*s\n", FW_FIELD(node->srcFingResult.devModelByFing));
        DIL_LOG("devOSByFing: %.*s\n", FW_FIELD(node->srcFingResult.devOSByFing));
        DIL_LOG("devOSVerByFing: %.*s\n", FW_FIELD(node->srcFingResult.devOSVerByFing));
        DIL_LOG("devMacVendor: %.*s\n", FW_FIELD(node->srcFingResult.devMacVendor));
        DIL_LOG("[srcDhcp]\n");
        DIL_LOG("devDhcpVendor: %.*s\n", FW_FIELD(node->srcDhcp.devDhcpVendor));
        DIL_LOG("devDhcpHostName: %.*s\n", FW_FIELD(node->srcDhcp.devDhcpHostName));
        DIL_LOG("devDhcpOpts: %.*s\n", FW_FIELD(node->srcDhcp.devDhcpOpts));
        DIL_LOG("[srcBasic]\n");
        DIL_LOG("devHostName: %.*s\n", FW_FIELD(node->srcBasic.devHostName));
        DIL_LOG("devMacAddr: %.*s\n", FW_FIELD(node->srcBasic.devMacAddr));
        DIL_LOG("devIpAddr: %.*s\n", FW_FIELD(node->srcBasic.devIpAddr));
        DIL_LOG("devConnInteface: %.*s\n", FW_FIELD(node->srcBasic.devConnInteface));
        DIL_LOG("devConnStat: %d\n", node->srcBasic.devConnStat);
        DIL_LOG("lastUpdateTime: %d\n", node->srcBasic.lastUpdateTime);
        DIL_LOG("[srcLegacy]\n");
        DIL_LOG("devTypeName(qos): %.*s\n", FW_FIELD(node->srcLegacy.devTypeNameQos));
        DIL_LOG("devTypeIndex(qos): %d\n", node->srcLegacy.devTypeIndexQos);
        DIL_LOG("devTypeName(usr): %.*s\n", FW_FIELD(node->srcLegacy.devTypeNameUsr));
        DIL_LOG("devTypeIndex(usr): %d\n", node->srcLegacy.devTypeIndexUsr);
        DIL_LOG("===================================================\n\n");
    }
}

int libDAL_dil_searchDevIdNodeByMac(DevIdNode **cursor, const char *mac) {
    if (!cursor || !*cursor) {
        DIL_LOG("Empty List.\n");
        return -1;
    }
    if (!mac) return -1;
    for (DevIdNode *node = *cursor; node; node = node->next) {
        if (fw::field_text(node->srcBasic.devMacAddr) == mac) {
            *cursor = node;
            DIL_LOG("find Node mac: %s\n", mac);
            return 0;
        }
    }
    DIL_LOG("Not find the mac: %s\n", mac);
    return -1;
}

int libDAL_dil_getDevNumByState(int state) {
    DevIdNode *head = nullptr;
    libDAL_dil_readDevIdTable(&head);
    int count = 0;
    for (const DevIdNode *node = head; node; node = node->next)
        if (node->srcBasic.devConnStat == state) ++count;
    libDAL_dil_removeDevIdTable(&head);
    return count;
}

}  // extern "C"

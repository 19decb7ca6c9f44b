// SPDX-License-Identifier: MIT
// The identity layer's table as a list of nodes that the caller owns: reading, freeing, printing,
// searching and counting.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/text.h"
#include "dil/debug.h"
#include "dil/identity_layer.h"
#include "dil/node.h"
#include "fwshared.h"

extern "C" {

// Turns the identity layer's table into a linked list and works on that list. Reading fetches a
// bitmap of entries and appends one heap node for each set bit, in index order; the caller then
// owns the list and ends it with libDAL_dil_removeDevIdTable. The search moves the caller's own
// pointer to the hit, so keep the head in another variable for freeing. Counting by state runs the
// whole cycle itself: read, walk, free. A value already in *head is overwritten, not freed.
int libDAL_dil_readDevIdTable(DevIdNode **head) {
    if (!head) return -1;
    std::printf("%s %d\n", "readDevIdTablefromDIL", __LINE__);
    std::printf("calling dil_table_enquiry\n");
    std::uint32_t bitmap[dil_table_bitmap_words] = {};
    // A failed enquiry leaves the bitmap clear: an empty list.
    std::printf("return val of  dil_table_enquiry: %d\n",
                dil_table_enquiry(bitmap, dil_table_bitmap_words));

    DevIdNode *first = nullptr;
    // The tail is the address of the link to fill next: first itself at the start, later the last
    // node's next. An empty list therefore needs no special case.
    DevIdNode **tail = &first;
    for (int index = 0; index < dil_table_entries; ++index) {
        // Each word holds 32 entries: index 37 is bit 5 of word 1. The unsigned one keeps the
        // shift to bit 31 well defined.
        if (!(bitmap[index / 32] & (std::uint32_t{1} << (index % 32)))) continue;
        // Zeroed memory starts next as null, which the print call below and later walks rely on to
        // stop.
        auto *node = static_cast<DevIdNode *>(std::calloc(1, sizeof(DevIdNode)));
        if (!node) break;  // the caller gets what was read so far
        std::printf("index: %d\n", index);
        fw::dil::fill_dev_id_node(node, index);
        libDAL_dil_print_dev_table(node);
        *tail = node;
        tail = &node->next;
    }
    *head = first;
    // A failed enquiry or a lack of memory also ends here, with an empty or shorter list; -1 means
    // only that head was null.
    return 0;
}

// Frees every node but leaves *head as it was, so the caller must not follow that pointer
// afterwards. An empty list gives -1.
int libDAL_dil_removeDevIdTable(DevIdNode **head) {
    if (!head || !*head) {
        DIL_LOG("node not exist.\n");
        return -1;
    }
    for (DevIdNode *node = *head; node;) {
        // The link is read first, because the node's memory is gone after free.
        DevIdNode *next = node->next;
        std::free(node);
        node = next;
    }
    return 0;
}

// Prints the given node and all that follow it; null prints nothing. The "%.*s" formats take a
// length with each text, so printing doesn't depend on a terminator.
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

// The search begins with the node at *cursor itself, so to look past a hit, pass a pointer to its
// next node. On failure *cursor is unchanged.
int libDAL_dil_searchDevIdNodeByMac(DevIdNode **cursor, const char *mac) {
    if (!cursor || !*cursor) {
        DIL_LOG("Empty List.\n");
        return -1;
    }
    if (!mac) return -1;
    for (DevIdNode *node = *cursor; node; node = node->next) {
        // The match is exact, letter case included: "AA" doesn't match "aa".
        if (fw::field_text(node->srcBasic.devMacAddr) == mac) {
            *cursor = node;
            DIL_LOG("find Node mac: %s\n", mac);
            return 0;
        }
    }
    DIL_LOG("Not find the mac: %s\n", mac);
    return -1;
}

// Counts in a fresh list of its own, so 0 can mean that no device has the state or that the table
// couldn't be read.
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

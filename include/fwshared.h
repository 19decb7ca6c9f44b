/*
 * fwshared: the router's shared LAN-device inventory, device identity, security agent and
 * configuration-store library.
 *
 * Conventions
 * - Results are int: 0 for success, -1 for failure, unless a function says otherwise (counts and
 *   ids come back directly; 1/0 answer yes/no questions; the tolmD2Config_ accessors return 1 for
 *   done and 0 for not done).
 * - Table images are fixed-size records in the machine's byte order, owned by the caller. Every
 *   operation that walks records clamps `count` to the table's capacity, so a corrupt image never
 *   makes the library read or write outside it.
 * - MAC addresses are 6 raw bytes in every record. MAC text is six groups of one or two
 *   hexadecimal digits, either case, joined by ":"; text that does not parse matches no record.
 * - IPv4 addresses in the detection tables are numbers whose most significant byte is the first
 *   octet (192.168.1.2 is 0xC0A80102), in native byte order; frames and printing use network
 *   byte order.
 * - Lists that the library hands out (node lists) are allocated with malloc/calloc and freed by
 *   the caller with the family's free function.
 * - Blocking: ARP scans pace their requests (3 ms or 20 ms apart, 5 s on a failed send); waiting
 *   for a scan polls every 100 ms; the security-agent start waits for the agent in seconds.
 * - Any number of processes may call at once. Shared tables are copied whole into and out of
 *   their segments under the segment's semaphore; a read, edit and write-back is not atomic
 *   against other processes. The library has no threads; the one piece of process state (the
 *   historical table's replacement cursor) is safe to use from several threads.
 * - Diagnostics of the detection family are single lines on /dev/console.
 */
#ifndef FWSHARED_H
#define FWSHARED_H

#include <stdint.h>

#if defined(__GNUC__)
#define FWSHARED_API __attribute__((visibility("default")))
#else
#define FWSHARED_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------------
 * Shared segments and their locks (wynshm_, tolm_lock_shm)
 *
 * A segment key names both a System V segment and a one-semaphore set guarding it. Key 0 is
 * refused by every primitive.
 */

/* op -1 takes the lock (waiting while another process holds it), +1 releases it. */
FWSHARED_API int tolm_lock_shm(int key, int op);
/* Creates the segment (zero-filled) or makes sure it exists with at least `size` bytes. */
FWSHARED_API int wynshm_init(int key, int size);
/* Attaches an existing segment of at least `size` bytes; NULL when it cannot. Takes no lock. */
FWSHARED_API void *wynshm_map(int key, int size);
FWSHARED_API int wynshm_unmap(void *addr);
/* Zeroes the whole segment under its lock. */
FWSHARED_API int wynshm_clear(int key, int size);

/* ------------------------------------------------------------------------------------------
 * Attached-device table (segment 0x11223344)
 */

#define BR_DEVICE_INFO_MAX 256

typedef struct br_device_info {
    unsigned char mac[6];
    unsigned char reserved_6[2];
    uint32_t ip;                 /* most significant byte is the first octet */
    char connInterface[20];
    char name[36];               /* at most 32 characters */
    char model[32];              /* at most 31 characters */
    char type[32];               /* at most 31 characters */
    char userAgent[128];
    int32_t rssi;
    float linkspeed;
    unsigned char connAP[6];
    char connection[34];         /* "Wired", "2.4GHz Wireless", "5GHz Wireless", ... */
    int32_t entry_no;
    int32_t iqos_dev_type_id;
    int32_t iqos_priority;
    double down_speed;
    double up_speed;
    unsigned char reserved_336[224];
} br_device_info;

typedef struct br_device_info_table {
    int32_t count;               /* valid records, 0..256 */
    int32_t reserved_4;
    br_device_info devices[BR_DEVICE_INFO_MAX];
} br_device_info_table;

FWSHARED_API int shared_br_device_detect_write_device_info_table_to_shared_momory(
    const br_device_info_table *table);
FWSHARED_API int shared_br_device_detect_read_device_info_table_from_shared_momory(
    br_device_info_table *table);
/* Dump to `path`, or to /dev/console when path is NULL. Always 0. */
FWSHARED_API int shared_br_device_detect_print_device_info_table(const br_device_info_table *table,
                                                                 const char *path);
FWSHARED_API int shared_br_device_detect_update_device_info(br_device_info_table *table,
                                                            const char *mac, const char *name,
                                                            const char *type, const char *model);
FWSHARED_API int shared_br_device_detect_update_device_info_name_only(br_device_info_table *table,
                                                                      const char *mac,
                                                                      const char *name);
FWSHARED_API int shared_br_device_detect_sort_device_info_table_by_ipaddr(
    br_device_info_table *table);
/* 1 when name starts with "tap" (a VPN tap interface), else 0. */
FWSHARED_API int shared_br_device_detect_is_vpn_device(const char *name);

/* @@section detection-module */

/* @@section arping */

/* @@section scan */

/* @@section json */

/* @@section known-device */

/* @@section satellite */

/* @@section historical */

/* @@section dil-vocabulary */

/* ------------------------------------------------------------------------------------------
 * Device-type vocabularies and the identity family's debug printer
 *
 * Every cell is 32 bytes: a name padded with NUL. Old type id n is row n of
 * old_crvn_type_mapping, new category id n row n of new_crvn_type_mapping (row 0 is "no type",
 * the last row "END_OF_FILE"). oldSrcMapping lists old types 1..41 with their new category,
 * newSrcMapping the 28 categories with their old type, fingSrcMapping fingerprinting's keywords
 * with their new category and old type. The tables never change.
 */
FWSHARED_API extern const char old_crvn_type_mapping[53][32];
FWSHARED_API extern const char new_crvn_type_mapping[30][32];
FWSHARED_API extern const char oldSrcMapping[41][2][32];
FWSHARED_API extern const char newSrcMapping[28][2][32];
FWSHARED_API extern const char fingSrcMapping[145][3][32];

/* printf to standard output while NVRAM "dil_debug" is exactly "1" (asked on every call), else
 * nothing. Adds and flushes nothing. */
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
FWSHARED_API void DEBUG_INFO(const char *format, ...);

/* @@section dil-node */

/* ------------------------------------------------------------------------------------------
 * Device-identity node list and per-device queries (libDAL_dil_)
 *
 * A node is one device of the identity layer. Texts are NUL-terminated within their width
 * (devNameByUser may fill its 64 bytes; the reserved bytes after it end it). Reserved spans are
 * zero in nodes the library allocates and never written otherwise. MAC text is six two-digit
 * hexadecimal groups joined by ":", as the layer writes it.
 */
typedef struct DevIdNode {
    struct {
        char devNameByUser[64];
        char reserved_64[4];
        char devTypeName[36];    /* a new-vocabulary category */
        int32_t devTypeIndex;    /* the layer's id of devTypeName; negative when it has none */
        char devModelByUser[36];
    } srcUsr;
    struct {
        char devNameByCRVN[64];
        char devTypeName[36];
        int32_t devTypeIndex;
    } srcCRVN;
    struct {
        char devTypeByFing[32];
        char devBrandByFing[32];
        char devModelByFing[32];
        char devOSByFing[32];
        char devOSVerByFing[32];
        char devMacVendor[32];
        char devNameByFing[64];
        int32_t reserved_256;    /* 0 in every filled node */
    } srcFingResult;
    struct {
        char devDhcpVendor[64];
        char devDhcpHostName[64];
        char devDhcpOpts[64];
        char reserved_192[256];
    } srcDhcp;
    struct {
        char devHostName[32];
        char devMacAddr[18];
        char devIpAddr[16];      /* dotted quad */
        char devConnInteface[32];
        char devAccessCtrl[16];  /* "allow" or "block" */
        char reserved_114[34];
        int32_t devConnStat;     /* 1 connected, 0 not */
        int32_t lastUpdateTime;  /* 0 in every filled node */
    } srcBasic;
    struct {
        char devTypeNameQos[36]; /* old-vocabulary type of the user's (else the maker's) type */
        int32_t devTypeIndexQos; /* its old type id when that type is itself an old name, else 0 */
        char devTypeNameUsr[36]; /* never written by the library */
        int32_t devTypeIndexUsr; /* never written by the library */
    } srcLegacy;
    struct DevIdNode *next;
} DevIdNode;

/* Builds a list of every device of the layer into *head (NULL for an empty table; head itself
 * must not be NULL). Allocation failure ends the list early. The caller frees it with
 * libDAL_dil_removeDevIdTable. Returns 0, or -1 when head is NULL. */
FWSHARED_API int libDAL_dil_readDevIdTable(DevIdNode **head);
/* Frees every node from *head on; *head is left as it was. -1 for an empty list. */
FWSHARED_API int libDAL_dil_removeDevIdTable(DevIdNode **head);
/* Prints node and every node after it through DEBUG_INFO. */
FWSHARED_API void libDAL_dil_print_dev_table(const DevIdNode *node);
/* From *cursor on, the first node whose devMacAddr is exactly mac: stored in *cursor, 0.
 * Otherwise -1 and *cursor unchanged. */
FWSHARED_API int libDAL_dil_searchDevIdNodeByMac(DevIdNode **cursor, const char *mac);
/* How many devices of the layer have devConnStat == state (reads the whole table). */
FWSHARED_API int libDAL_dil_getDevNumByState(int state);
/* Fills a caller's (cleared) node for mac; reserved spans, the two Usr fields and next are left
 * as they were. 0, also for a device the layer does not hold; -1 when node or mac is NULL. */
FWSHARED_API int libDAL_dil_getDevInfoByMac(DevIdNode *node, const char *mac);
/* MAC text into six bytes; groups the text does not supply are 0. */
FWSHARED_API void libDAL_dil_getMacByString(const char *mac, unsigned char *bytes);

/* One value of a device into buffer (at most size - 1 characters, NUL-terminated), each from the
 * first source that has it. 0 when copied, -1 when no source has it, or buffer is NULL, or size
 * is 0 or less. get_device_name gives 1 instead of 0 when it took the user's name and that
 * differs from the maker-database name (the user renamed the device). */
FWSHARED_API int libDAL_dil_get_device_name(const char *mac, char *buffer, int size);
FWSHARED_API int libDAL_dil_get_device_model(const char *mac, char *buffer, int size);
FWSHARED_API int libDAL_dil_get_device_type(const char *mac, char *buffer, int size);
FWSHARED_API int libDAL_dil_get_device_connected_interface(const char *mac, char *buffer, int size);
FWSHARED_API int libDAL_dil_get_device_ip(const char *mac, char *buffer, int size);

/* @@section dil-sync */

/* @@section dil-qos */

/* @@section dil-crawler */

/* @@section security-agent */

/* @@section config-store */

#ifdef __cplusplus
}
#endif

#endif /* FWSHARED_H */

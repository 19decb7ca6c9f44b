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

/* ------------------------------------------------------------------------------------------
 * Detection kernel module (br_device_detect.ko, /dev/br_device_detect_cli)
 *
 * Every request opens the device, issues one ioctl and closes it again: 0 on success, -1 when
 * the device cannot be opened (module not loaded) or the module refuses; after -1 the caller's
 * buffer is not to be trusted. Tables come back in the module's layout, native byte order.
 */

#define BR_ARP_TABLE_MAX 256
/* The module keeps at most this many user agents (one per LAN device, like its ARP table); the
 * get request always fills a whole br_user_agent_table, so pass one of full size. */
#define BR_USER_AGENT_TABLE_MAX 256

typedef struct br_arp_entry {
    unsigned char mac[6];
    unsigned char reserved_6[2];
    uint32_t ip;                 /* most significant byte is the first octet */
    char ifname[16];             /* NUL-terminated within the field */
} br_arp_entry;

typedef struct br_arp_table {    /* 7172 bytes */
    int32_t count;               /* valid entries, 0..256 */
    br_arp_entry entries[BR_ARP_TABLE_MAX];
} br_arp_table;

/* 134 bytes without padding (both fields are byte arrays): entries in the table are unaligned. */
typedef struct br_user_agent_entry {
    unsigned char mac[6];
    char user_agent[128];        /* NUL-terminated within the field */
} br_user_agent_entry;

typedef struct br_user_agent_table {
    int32_t count;               /* valid entries */
    br_user_agent_entry entries[BR_USER_AGENT_TABLE_MAX];
} br_user_agent_table;

/* Detection start-up, once when detection starts: makes the device node, loads the module,
 * creates the five segments (existing ones keep their contents) and reloads the user-defined
 * known devices from NVRAM. Always 0. */
FWSHARED_API int shared_br_device_detect_init(void);
/* Unloads the module; the device node and the segments stay. Always 0. */
FWSHARED_API int shared_br_device_detect_deinit(void);
FWSHARED_API int shared_br_device_detect_enable_arp_monitor(int flag);
FWSHARED_API int shared_br_device_detect_enable_arp_debug(int flag);
FWSHARED_API int shared_br_device_detect_clean_arp_table(void);
FWSHARED_API int shared_br_device_detect_get_arp_table(br_arp_table *table);
FWSHARED_API int shared_br_device_detect_get_user_agent_table(br_user_agent_table *table);
/* Dumps of a table the caller fetched, to `path` or /dev/console when path is NULL. Always 0. */
FWSHARED_API int shared_br_device_detect_print_arp_table(const br_arp_table *table, const char *path);
FWSHARED_API int shared_br_device_detect_print_user_agent_table(const br_user_agent_table *table,
                                                                const char *path);

/* @@section arping */

/* @@section scan */

/* @@section json */

/* @@section known-device */

/* @@section satellite */

/* @@section historical */

/* ------------------------------------------------------------------------------------------
 * Historical device table (segment 0x11223348): every device the module's ARP table has shown
 * to an update, with its last address and QoS values that other programs set. Never persisted.
 */

#define BR_HISTORICAL_DEVICE_MAX 256

typedef struct br_historical_device_info {   /* 40 bytes, 8-byte aligned */
    unsigned char mac[6];
    unsigned char reserved_6[2];
    uint32_t ip;                 /* most significant byte is the first octet */
    int32_t iqos_dev_type_id;
    int32_t iqos_priority;
    int32_t reserved_20;
    double down_speed;
    double up_speed;
} br_historical_device_info;

typedef struct br_historical_device_table {  /* 10248 bytes */
    int32_t count;               /* valid records, 0..256 */
    int32_t reserved_4;
    br_historical_device_info records[BR_HISTORICAL_DEVICE_MAX];
} br_historical_device_table;

FWSHARED_API int shared_br_device_detect_read_historical_device_info_from_shared_memory(
    br_historical_device_table *table);
FWSHARED_API int shared_br_device_detect_write_historical_device_info_to_shared_memory(
    const br_historical_device_table *table);
/* Merges the module's ARP table into the segment: known devices get their new address, new ones
 * a free record or, once all 256 are used, the slot of this process's replacement cursor (0, 1,
 * ..., 255, 0, ...), keeping that slot's QoS values. 0, or -1 when the segment cannot be
 * attached. An ARP table that cannot be read counts as empty. */
FWSHARED_API int shared_br_device_detect_update_historical_device_info(void);
/* The device's ip in the caller's image (the unsigned number's bits), 0 when it is not there. */
FWSHARED_API int shared_br_device_detect_get_ipaddr_from_historical_device_info(
    const br_historical_device_table *table, const unsigned char *mac);
/* Dump to `path`, or to /dev/console when path is NULL. Always 0. */
FWSHARED_API int shared_br_device_detect_print_historical_device_info_table(
    const br_historical_device_table *table, const char *path);
/* In the segment, by MAC address: 0 also when the device is not there (setters change nothing,
 * getters leave 0), -1 when the segment cannot be attached (getters leave 0). */
FWSHARED_API int shared_br_device_detect_set_historical_device_info_iqos_dev_type_id_to_shared_memory_by_mac(
    const unsigned char *mac, int iqos_dev_type_id);
FWSHARED_API int shared_br_device_detect_get_historical_device_info_iqos_dev_type_id_from_shared_memory_by_mac(
    const unsigned char *mac, int *out);
FWSHARED_API int shared_br_device_detect_set_historical_device_info_iqos_priority_to_shared_memory_by_mac(
    const unsigned char *mac, int iqos_priority);
FWSHARED_API int shared_br_device_detect_get_historical_device_info_iqos_priority_from_shared_memory_by_mac(
    const unsigned char *mac, int *out);
FWSHARED_API int shared_br_device_detect_set_historical_device_info_down_up_speed_to_shared_memory_by_mac(
    const unsigned char *mac, double down_speed, double up_speed);
FWSHARED_API int shared_br_device_detect_get_historical_device_info_down_up_speed_from_shared_memory_by_mac(
    const unsigned char *mac, double *down_out, double *up_out);

/* @@section dil-vocabulary */

/* @@section dil-node */

/* @@section dil-sync */

/* @@section dil-qos */

/* @@section dil-crawler */

/* @@section security-agent */

/* @@section config-store */

#ifdef __cplusplus
}
#endif

#endif /* FWSHARED_H */

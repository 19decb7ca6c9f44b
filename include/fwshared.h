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

/* ------------------------------------------------------------------------------------------
 * ARP probing and the candidate table
 *
 * The scans send ARP requests from the LAN interface so that quiet devices answer; replies are
 * left to the detection module and the kernel's ARP cache. Each scan blocks while it paces its
 * requests: 3 ms apart in the subnet scan (at most 256), 20 ms apart in the other two, plus 5 s
 * for every failed send (retried once). `ifname` must be a Linux interface name (1 to 15 of
 * letters, digits, '.', '_', '-'); the scans take at most 13 of them, the width of the device
 * field of a link-level send address. Other names are refused with -1 before anything runs.
 */

#define BR_ARPING_CANDIDATE_MAX 256

typedef struct br_arping_candidate {
    unsigned char mac[6];
    unsigned char reserved_6[2];
    uint32_t ip;                 /* most significant byte is the first octet; 0 when unknown */
    char name[36];               /* DHCP host name, at most 32 characters */
} br_arping_candidate;

typedef struct br_arping_candidate_table {
    int32_t count;               /* valid entries, 0..256 */
    br_arping_candidate entries[BR_ARPING_CANDIDATE_MAX];
} br_arping_candidate_table;

/* One record of the DHCP server's lease file: the file is these records back to back. */
typedef struct dhcp_lease_record {
    unsigned char mac[6];
    unsigned char reserved_6[10];
    uint32_t ip;                 /* network byte order */
    unsigned char reserved_20[4];
    char hostname[64];           /* NUL-terminated, unless it fills the field */
} dhcp_lease_record;

/* The subnet scan: the first 256 addresses of the interface's subnet, network address included,
 * own address and broadcast left out. 0 when it ran, -1 when the interface cannot be prepared. */
FWSHARED_API int shared_br_device_detect_trigger_lan_arping_scan(const char *ifname);
/* The complete ARP-cache entries of the interface. 0 or -1 as above. */
FWSHARED_API int shared_br_device_detect_trigger_lan_arping_scan_according_to_arp_table(
    const char *ifname);
/* The entries of a candidate table, in table order (ip 0 is probed as 0.0.0.0). 0 or -1. */
FWSHARED_API int shared_br_device_detect_trigger_lan_arping_scan_according_to_arping_candidate(
    const br_arping_candidate_table *candidates, const char *ifname);
/* Fills the table with the module's ARP entries, then devices only the lease file knows (ip 0),
 * then addresses only the ARP cache knows. A missing source is left out: 0, or -1 (table empty)
 * for an ifname that is refused. Needs the directory /tmp/device_detect for the ARP cache. */
FWSHARED_API int shared_br_device_detect_create_arping_candidate_table(
    br_arping_candidate_table *candidates, const char *ifname, const char *lease_path);
/* Fills the table from the lease file alone (ip from the lease). Always 0. */
FWSHARED_API int shared_br_device_detect_get_dhcp_lease(br_arping_candidate_table *leases,
                                                        const char *lease_path);
/* Dump to `path`, or to /dev/console when path is NULL. Always 0. */
FWSHARED_API int shared_br_device_detect_print_device_dhcp_table(
    const br_arping_candidate_table *table, const char *path);

/* @@section scan */

/* @@section json */

/* @@section known-device */

/* @@section satellite */

/* @@section historical */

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

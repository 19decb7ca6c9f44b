// SPDX-License-Identifier: MIT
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
 *   for a scan polls every 100 ms; the security-agent start waits for the agent in seconds; a
 *   segment lock is waited for at most the build's lock bound (5 s by default), then the call
 *   fails.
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

/* op -1 takes the lock (waiting while another process holds it, at most the build's lock bound,
 * 5 s by default), +1 releases it. */
FWSHARED_API int tolm_lock_shm(int key, int op);
/* Creates the segment (zero-filled) or makes sure it exists with at least `size` bytes; -1 when
 * it cannot, or when the segment or its lock belongs to a user other than root or the caller. */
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
    uint32_t ip; /* most significant byte is the first octet */
    char connInterface[20];
    char name[36];  /* at most 32 characters */
    char model[32]; /* at most 31 characters */
    char type[32];  /* at most 31 characters */
    char userAgent[128];
    int32_t rssi;
    float linkspeed;
    unsigned char connAP[6];
    char connection[34]; /* "Wired", "2.4GHz Wireless", "5GHz Wireless", ... */
    int32_t entry_no;
    int32_t iqos_dev_type_id;
    int32_t iqos_priority;
    double down_speed;
    double up_speed;
    unsigned char reserved_336[224];
} br_device_info;

typedef struct br_device_info_table {
    int32_t count; /* valid records, 0..256 */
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
    uint32_t ip;     /* most significant byte is the first octet */
    char ifname[16]; /* NUL-terminated within the field */
} br_arp_entry;

typedef struct br_arp_table { /* 7172 bytes */
    int32_t count;            /* valid entries, 0..256 */
    br_arp_entry entries[BR_ARP_TABLE_MAX];
} br_arp_table;

/* 134 bytes without padding (both fields are byte arrays): entries in the table are unaligned. */
typedef struct br_user_agent_entry {
    unsigned char mac[6];
    char user_agent[128]; /* NUL-terminated within the field */
} br_user_agent_entry;

typedef struct br_user_agent_table {
    int32_t count; /* valid entries */
    br_user_agent_entry entries[BR_USER_AGENT_TABLE_MAX];
} br_user_agent_table;

/* Detection start-up, once when detection starts: makes the device node, loads the module,
 * creates the five segments (existing ones keep their contents) and reloads the user-defined
 * known devices from NVRAM. 0, or -1 when one of the segments could not be had (see wynshm_init);
 * the others are made all the same. */
FWSHARED_API int shared_br_device_detect_init(void);
/* Unloads the module; the device node and the segments stay. Always 0. */
FWSHARED_API int shared_br_device_detect_deinit(void);
FWSHARED_API int shared_br_device_detect_enable_arp_monitor(int flag);
FWSHARED_API int shared_br_device_detect_enable_arp_debug(int flag);
FWSHARED_API int shared_br_device_detect_clean_arp_table(void);
FWSHARED_API int shared_br_device_detect_get_arp_table(br_arp_table *table);
FWSHARED_API int shared_br_device_detect_get_user_agent_table(br_user_agent_table *table);
/* Dumps of a table the caller fetched, to `path` or /dev/console when path is NULL. Always 0. */
FWSHARED_API int shared_br_device_detect_print_arp_table(const br_arp_table *table,
                                                         const char *path);
FWSHARED_API int shared_br_device_detect_print_user_agent_table(const br_user_agent_table *table,
                                                                const char *path);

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
    uint32_t ip;   /* most significant byte is the first octet; 0 when unknown */
    char name[36]; /* DHCP host name, at most 32 characters */
} br_arping_candidate;

typedef struct br_arping_candidate_table {
    int32_t count; /* valid entries, 0..256 */
    br_arping_candidate entries[BR_ARPING_CANDIDATE_MAX];
} br_arping_candidate_table;

/* One record of the DHCP server's lease file: the file is these records back to back. */
typedef struct dhcp_lease_record {
    unsigned char mac[6];
    unsigned char reserved_6[10];
    uint32_t ip; /* network byte order */
    unsigned char reserved_20[4];
    char hostname[64]; /* NUL-terminated, unless it fills the field */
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
 * then addresses only the ARP cache knows (entries of the interface named exactly ifname). A
 * missing source is left out, as is the ARP cache for an ifname that is refused: 0 (-1 only when
 * /tmp/device_detect is not private). Needs that directory for the ARP cache. */
FWSHARED_API int shared_br_device_detect_create_arping_candidate_table(
    br_arping_candidate_table *candidates, const char *ifname, const char *lease_path);
/* Fills the table from the lease file alone (ip from the lease). Always 0. */
FWSHARED_API int shared_br_device_detect_get_dhcp_lease(br_arping_candidate_table *leases,
                                                        const char *lease_path);
/* Dump to `path`, or to /dev/console when path is NULL. Always 0. */
FWSHARED_API int shared_br_device_detect_print_device_dhcp_table(
    const br_arping_candidate_table *table, const char *path);

/* ------------------------------------------------------------------------------------------
 * Scan handshake with the detection daemon
 *
 * The marker file /tmp/device_detect/scanDone exists when the last requested scan has finished;
 * it holds the scan result as decimal text. The directory must exist (the daemon makes it).
 */

/* Deletes the marker, then sends SIGUSR1 to every device_detect_d. Always 0. */
FWSHARED_API int shared_br_device_detect_do_lan_scan(void);
/* 1 when the marker exists, else 0. */
FWSHARED_API int shared_br_device_detect_is_scan_done(void);
/* For the scanning side: writes result ("%d", no newline) into the marker. Always 0. */
FWSHARED_API int shared_br_device_detect_set_scan_result(int result);
/* Blocks, looking for the marker every 100 ms: the number of pauses waited (0 when the marker is
 * already there), or -1 after 10 * seconds + 1 pauses without it. */
FWSHARED_API int shared_br_device_detect_wait_until_scan_done(int seconds);
/* Runs "device_detect_d &" and "killall device_detect_d". Always 0. */
FWSHARED_API int shared_br_device_detect_start_userspace_daemon(void);
FWSHARED_API int shared_br_device_detect_stop_userspace_daemon(void);

/* ------------------------------------------------------------------------------------------
 * JSON export of the attached-device table
 *
 * One object with a member per valid record, named by its MAC as 12 upper-case hex digits (records
 * with the same MAC give members of the same name), each holding type, model, name, mac, ip,
 * connection, connInterface, userAgent, connAP, linkspeed and rssi. A regular file at path is
 * replaced in one step (readers see the old or the whole new document); on any failure it is left
 * as it was. Both always return 0.
 */

FWSHARED_API int shared_br_device_detect_write_device_info_table_to_json(
    const br_device_info_table *table, const char *path);
/* Exports the shared table; writes nothing when it cannot be read. */
FWSHARED_API int shared_br_device_detect_write_device_info_table_to_json_from_shared_momory(
    const char *path);

/* ------------------------------------------------------------------------------------------
 * Known-device tables (user-defined: segment 0x11223345, auto-detected: segment 0x11223346)
 *
 * Both tables share one layout. The user-defined table is kept in NVRAM as the text of
 * "Knowned_attach_devices": "<count>" then "@<entry_no>;<name>;<MAC>;<type>;<model>;<valid>;
 * <iqos_dev_type_id>;<iqos_priority>" per record, for example
 * "1@0;Office PC;00:1A:2B:3D:4E:5F;Computer;;1;0;0". Choices fixed for that text:
 * - It never exceeds 32767 characters. Records are written in table order; the first record that
 *   would pass the limit and every one after it are left out whole, and the leading count is the
 *   number of records actually written, so any parser that trusts the count finds exactly the
 *   records that follow. Our reader ignores the count and counts the records itself.
 * - "@" and ";" cannot be escaped: in names, types and models they are written as "_". The same
 *   replacement applies to the types appended to "devicetype_userset". Tables in memory keep the
 *   text as given.
 * - The reader keeps records whose valid field is non-zero, at most 256; it accepts a sign on
 *   numbers, so negative values written with %d come back.
 * - "devicetype_userset" stays below 13000 characters: an entry that would reach that length is
 *   not appended (the list is left as it was).
 * - A mac_text that is not six groups of one or two hex digits joined by ":" is refused with -1
 *   and changes nothing.
 */

#define BR_KNOWN_DEVICE_INFO_MAX 256

typedef struct br_known_device_info {
    unsigned char mac[6];
    char name[36];  /* at most 32 characters when copied from text */
    char model[32]; /* at most 31 characters */
    char type[32];  /* at most 31 characters */
    unsigned char reserved_106[2];
    int32_t aux_flag; /* carried, never persisted or printed */
    int32_t valid;    /* persisted; records read back from NVRAM need it non-zero */
    int32_t entry_no;
    int32_t iqos_dev_type_id;
    int32_t iqos_priority;
} br_known_device_info;

typedef struct br_known_device_table {
    int32_t count; /* valid records, 0..256; no reserved word follows */
    br_known_device_info records[BR_KNOWN_DEVICE_INFO_MAX];
} br_known_device_table;

FWSHARED_API int shared_br_device_detect_read_user_defined_known_device_info_from_shared_memory(
    br_known_device_table *table);
FWSHARED_API int shared_br_device_detect_write_user_defined_known_device_info_to_shared_memory(
    const br_known_device_table *table);
FWSHARED_API int shared_br_device_detect_read_auto_detected_known_device_info_from_shared_memory(
    br_known_device_table *table);
FWSHARED_API int shared_br_device_detect_write_auto_detected_known_device_info_to_shared_memory(
    const br_known_device_table *table);

/* Adds or updates the device in the caller's image; empty texts leave their fields alone. The
 * new count, or -1 when the table is full or mac_text is no MAC. Appends the device's attached
 * type to "devicetype_userset" once per address text. */
FWSHARED_API int shared_br_device_detect_add_user_defined_known_device_info(
    br_known_device_table *table, const char *mac_text, const char *name, const char *type,
    const char *model);
/* Note the order: priority before type id. The new count, or -1 (full, or no MAC). */
FWSHARED_API int shared_br_device_detect_add_user_defined_known_device_iqos_info(
    br_known_device_table *table, const char *mac_text, int iqos_priority, int iqos_dev_type_id);
/* Adds every DHCP reservation ("dhcp_resrv_num", "dhcp_resrv_mac<k>", "dhcp_devname<k>",
 * k from 1), at most 256 of them. Always 0. */
FWSHARED_API int shared_br_device_detect_append_ip_reservation_info_from_nvram(
    br_known_device_table *table);
/* Replaces the image by the table in "Knowned_attach_devices". 0, or -1 without memory. */
FWSHARED_API int shared_br_device_detect_read_known_device_info_from_nvram(
    br_known_device_table *table);
/* Stores the image as "Knowned_attach_devices" and commits NVRAM. 0, or -1 without memory. */
FWSHARED_API int shared_br_device_detect_write_known_device_info_to_nvram(
    const br_known_device_table *table);
/* Dump to `path`, or to /dev/console when path is NULL. Always 0. */
FWSHARED_API int shared_br_device_detect_print_known_device_info_table(
    const br_known_device_table *table, const char *path);

/* name, model and type are fixed fields of 36, 32 and 32 bytes, copied whole. A full table is
 * emptied and restarted with this device. Always 0. */
FWSHARED_API int shared_br_device_detect_add_auto_detected_known_device_info_to_shared_memory(
    const unsigned char *mac, const char *name, const char *model, const char *type, int aux_flag);
/* Edit the first record of that address in the segment; 0 also when there is none. */
FWSHARED_API int
shared_br_device_detect_set_auto_detected_known_device_info_name_to_shared_memory_by_mac(
    const unsigned char *mac, const char *name);
FWSHARED_API int
shared_br_device_detect_set_auto_detected_known_device_info_type_to_shared_memory_by_mac(
    const unsigned char *mac, const char *type);

/* Start-up: the user-defined segment from NVRAM and the DHCP reservations. Always 0. */
FWSHARED_API int shared_br_device_detect_reload_all_user_defined_info_to_shared_memory(void);

/* ------------------------------------------------------------------------------------------
 * Known-satellite table (segment 0x11223347)
 */

#define BR_KNOWN_SATELLITE_MAX 16

typedef struct br_known_satellite_table {
    int32_t count;     /* valid entries, 0..16 */
    int32_t join_flag; /* 1 after a new satellite was added, 0 after a reset */
    unsigned char satellites[BR_KNOWN_SATELLITE_MAX][6];
} br_known_satellite_table;

FWSHARED_API int shared_br_device_detect_read_known_satellite_info_from_shared_memory(
    br_known_satellite_table *table);
FWSHARED_API int shared_br_device_detect_write_known_satellite_info_to_shared_memory(
    const br_known_satellite_table *table);
/* Adds the address unless known (raising join_flag); a seventeenth address empties the table
 * first. -1 when the segment cannot be attached or mac_text is no MAC (nothing changes). */
FWSHARED_API int shared_br_device_detect_set_known_satellite_info_to_shared_memory(
    const char *mac_text);
FWSHARED_API int shared_br_device_detect_reset_satellite_join_flag(void);
/* 1 when join_flag is exactly 1, else 0 (also when the table cannot be read). */
FWSHARED_API int shared_br_device_detect_is_satellite_join(void);
/* 1 when the 6-byte address is a valid entry, else 0. */
FWSHARED_API int shared_br_device_detect_is_satellite_mac(const unsigned char *mac);
/* ip in network byte order. Writes "5GHz Wireless" or "wired" into type (at least 32 bytes),
 * from the NVRAM keys soapc_sat_*; "5GHz Wireless" for an unknown address. Always 0. */
FWSHARED_API int shared_br_device_detect_get_satellite_connection_type_by_ip(uint32_t ip,
                                                                             char *type);
/* ip in network byte order. The satellite's hop count from NVRAM; 1 for an unknown address. */
FWSHARED_API int shared_br_device_detect_get_satellite_hop_count_by_ip(uint32_t ip);
/* Dump to `path`, or to /dev/console when path is NULL. Always 0. */
FWSHARED_API int shared_br_device_detect_print_known_satellite_table(
    const br_known_satellite_table *table, const char *path);
/* Attached devices that are known satellites, and those that are not. */
FWSHARED_API int shared_br_device_detect_get_attached_satellite_count(void);
FWSHARED_API int shared_br_device_detect_get_attached_device_count(void);

/* ------------------------------------------------------------------------------------------
 * Historical device table (segment 0x11223348): every device the module's ARP table has shown
 * to an update, with its last address and QoS values that other programs set. Never persisted.
 */

#define BR_HISTORICAL_DEVICE_MAX 256

typedef struct br_historical_device_info { /* 40 bytes, 8-byte aligned */
    unsigned char mac[6];
    unsigned char reserved_6[2];
    uint32_t ip; /* most significant byte is the first octet */
    int32_t iqos_dev_type_id;
    int32_t iqos_priority;
    int32_t reserved_20;
    double down_speed;
    double up_speed;
} br_historical_device_info;

typedef struct br_historical_device_table { /* 10248 bytes */
    int32_t count;                          /* valid records, 0..256 */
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
FWSHARED_API int
shared_br_device_detect_set_historical_device_info_iqos_dev_type_id_to_shared_memory_by_mac(
    const unsigned char *mac, int iqos_dev_type_id);
FWSHARED_API int
shared_br_device_detect_get_historical_device_info_iqos_dev_type_id_from_shared_memory_by_mac(
    const unsigned char *mac, int *out);
FWSHARED_API int
shared_br_device_detect_set_historical_device_info_iqos_priority_to_shared_memory_by_mac(
    const unsigned char *mac, int iqos_priority);
FWSHARED_API int
shared_br_device_detect_get_historical_device_info_iqos_priority_from_shared_memory_by_mac(
    const unsigned char *mac, int *out);
FWSHARED_API int
shared_br_device_detect_set_historical_device_info_down_up_speed_to_shared_memory_by_mac(
    const unsigned char *mac, double down_speed, double up_speed);
FWSHARED_API int
shared_br_device_detect_get_historical_device_info_down_up_speed_from_shared_memory_by_mac(
    const unsigned char *mac, double *down_out, double *up_out);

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
FWSHARED_API void
DEBUG_INFO(const char *format, ...);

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
        char devTypeName[36]; /* a new-vocabulary category */
        int32_t devTypeIndex; /* the layer's id of devTypeName; negative when it has none */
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
        int32_t reserved_256; /* 0 in every filled node */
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
        char devIpAddr[16]; /* dotted quad */
        char devConnInteface[32];
        char devAccessCtrl[16]; /* "allow" or "block" */
        char reserved_114[34];
        int32_t devConnStat;    /* 1 connected, 0 not */
        int32_t lastUpdateTime; /* 0 in every filled node */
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

/* ------------------------------------------------------------------------------------------
 * Synchronisation of the identity layer with the older per-device stores (libDAL_dil_,
 * libDal_dil_)
 *
 * The stores (access-control list, iQoS list, attached-device store, SOAP device list, the
 * known-device text "Knowned_attach_devices") belong to the firmware. None of these calls takes a
 * lock: two processes that load and save the lists at once can lose each other's changes.
 */

/* What a caller knows of a device's signature. The library reads only the fields named here and
 * nothing beyond byte 835; the texts at 66..572 are copied as they are, their meaning is the
 * callers' and the layer's. */
typedef struct DevSignatureInput {
    char reserved_0[32];
    char mac[18];       /* MAC text, at most 17 characters used */
    char ip[16];        /* IPv4 text, at most 15 used; sent only while connected */
    char text_66[48];   /* at most 32 used */
    char text_114[266]; /* at most 32 used */
    char text_380[64];  /* at most 64 used */
    char text_444[64];  /* at most 64 used */
    char text_508[64];  /* at most 64 used */
    char text_572[260]; /* at most 255 used */
    int32_t connected;  /* exactly 1 when the device is connected */
} DevSignatureInput;

/* The identity layer to the stores: every device's access-control state, user name, iQoS entry
 * and attached-device record; loads both lists first and saves them at the end. Returns 0. */
FWSHARED_API int libDAL_dil_loadDAL2Nvram(void);
/* The stores to the identity layer, for every device of the SOAP service's list: access-control
 * state, the iQoS name the user set and the model of the known-device text. Saves nothing.
 * Returns 0. */
FWSHARED_API int libDAL_dil_loadNvram2DAL(void);
/* The attached-device table's connection data (signal, link speed, SSID, traffic) into the
 * layer. Returns 0; nothing is written when the table cannot be read. */
FWSHARED_API int libDAL_dil_updateConnectedDeviceInfo(void);
/* The caller's signature data into the layer. Returns 0. */
FWSHARED_API int libDAL_dil_update_devSig2dal(DevSignatureInput input);
/* One user-set value into the layer (name: at most 64 characters; type, model: 32), only when it
 * differs from what the layer holds. length must be > 0 and is otherwise unused. -1 for a NULL
 * mac or value, length <= 0, or a value the layer already holds; else the layer's result. */
FWSHARED_API int libDal_dil_update_device_displayname(const char *mac, const char *name,
                                                      int length);
FWSHARED_API int libDal_dil_update_device_displaytype(const char *mac, const char *type,
                                                      int length);
FWSHARED_API int libDal_dil_update_device_displaymodel(const char *mac, const char *model,
                                                       int length);

/* ------------------------------------------------------------------------------------------
 * Per-device QoS report and DHCP facts (libDAL_dil_)
 *
 * The QoS engine writes "/tmp/iqos_detail", the DHCP side one file per device in
 * "/tmp/dhcp_info_for_fing"; the library only reads them, anew on every call. Texts hold at most
 * their width - 1 characters and a NUL.
 */

typedef struct IqosDetail {
    int32_t default_priority;
    int32_t dev_type_id; /* old type id, 0..51 (out of range reads as 0) */
    char dev_type_name[32];
    char trend_dev_name[32];
    int32_t trend_dev_type_id;
    char trend_dev_type_name[32];
    int32_t app_count;
    double total_diff_down_byte;
    double total_diff_up_byte;
    double total_diff_traffic;
} IqosDetail;

/* One application of a device; next comes after the whole application record. */
typedef struct IqosAppNode {
    char app_name[32];
    double down_diff_byte;
    double down_diff_pkt;
    double up_diff_byte;
    double up_diff_pkt;
    int32_t last_used_ts; /* the report's number truncated toward zero */
    int32_t reserved_68;  /* end of the application record; 0 */
    struct IqosAppNode *next;
} IqosAppNode;

typedef struct DhcpFingInfo {
    char vendor[64];   /* vendor class the device sent */
    char hostname[64]; /* host name it sent */
    char params[64];   /* its parameter list, as text */
} DhcpFingInfo;

/* The device's QoS summary (the block of the first line holding mac, either letter case) into
 * *detail: all zero when the device is not in the report, unchanged when the report cannot be
 * opened. Returns 0. */
FWSHARED_API int libDAL_dil_getIQoSDetailBymac(IqosDetail *detail, const char *mac);
/* Appends a node per application of the device at the end of the list in *head (NULL for an
 * empty list). Nodes come from calloc; the caller frees each with free(). Returns 0. */
FWSHARED_API int libDAL_dil_getIQoSAppListBymac(IqosAppNode **head, const char *mac);
/* The device's DHCP facts from "/tmp/dhcp_info_for_fing/<mac>" (mac used as the file name, so
 * it may hold no "/" and at most 39 characters). 0 when read, -1 when refused or not opened
 * (fields then empty). */
FWSHARED_API int libDAL_dil_getDhcpInfoByMac(const char *mac, DhcpFingInfo *info);

/* ------------------------------------------------------------------------------------------
 * Device-identity file crawler (shared_dil_)
 *
 * The identity layer writes one JSON file per device into /tmp/dal/d2d/, each with "DeviceIdList"
 * in its name. The crawler reads them, in the order `ls` lists them, into a table the caller
 * allocates: sizeof(dil_crawler_table), zero-filled. It fills at most DIL_CRAWLER_ENTRY_MAX
 * records (the identity layer holds 256 devices) and ignores further files. It reads only
 * regular files, not symbolic links, of at most DIL_CRAWLER_FILE_MAX bytes; a name that does not
 * fit `file_path` is skipped. Every crawl rewrites the listing file /tmp/dal_list.log, so run
 * at most one crawl at a time across all processes, and never query a table while it is
 * crawled.
 */

#define DIL_CRAWLER_ENTRY_MAX 256
#define DIL_CRAWLER_FILE_MAX 65536     /* bytes of one device file */
#define DIL_TYPE_INDEX_FILE_MAX 262144 /* bytes of /www/device_type/device_type_DIL.json */

/* Every field holds at most its width - 1 characters and a NUL. */
typedef struct dil_crawler_entry {
    char file_path[257]; /* "/tmp/dal/d2d/<name>" */
    char DeviceMac[65];
    char DisplayNameCustom[65];
    char DisplayNameDPI[65];
    char DisplayNameCorvane[65];
    char DeviceTypeCustom[65];
    char DeviceTypeCorvane[65];
    char DisplayModelCustom[65];
    char DeviceModel[65];
} dil_crawler_entry;

typedef struct dil_crawler_table {
    int32_t count;                                    /* records filled, 0..DIL_CRAWLER_ENTRY_MAX */
    dil_crawler_entry devices[DIL_CRAWLER_ENTRY_MAX]; /* packed: record n at 4 + 777 * n */
} dil_crawler_table;

/* Sets count to 0, then fills one record per device file. A file that cannot be read or parsed
 * leaves a record holding only `file_path`; members missing or not strings leave their fields
 * as they were. */
FWSHARED_API void shared_dil_table_json_file_crawler(dil_crawler_table *table);
/* For every record whose DeviceMac begins with `mac` ("" matches all), the last one deciding:
 * writes the name, model and type to show (65-byte buffers) and "true" or "false" to the flag
 * buffers (6 bytes or more; NULL when not wanted) for whether the user set them. Writes nothing
 * when no record matches. */
FWSHARED_API void shared_dil_get_crawler_result_to_struct(const dil_crawler_table *table,
                                                          const char *mac, char *name,
                                                          char *name_is_custom, char *model,
                                                          char *model_is_custom, char *type,
                                                          char *type_is_custom);
/* The "Device Index" of the last element of /www/device_type/device_type_DIL.json whose
 * "Device type" begins with `type_name` ("" matches all); 0 when none does or the file cannot be
 * read (as for a type whose index is 0). */
FWSHARED_API int shared_dil_mapping_device_type_id(const char *type_name);

/* ------------------------------------------------------------------------------------------
 * Security agent (Bitdefender): versions, installation, start, health check, restart
 *
 * The firmware copy is /opt/bit/bitdefender.tar with its version file /opt/bit/bd_version; the
 * installed copy is the archive unpacked into /tmp/media/nand/, reached as /opt/bitdefender (a link
 * the firmware makes). Diagnostics go to standard output. No function takes a lock; callers never
 * run two starts, or a start and a restart, at once. start_bdagent blocks for at least 9 seconds.
 */

typedef struct bd_agent_version {
    int32_t major;
    int32_t minor;
    int32_t patch;
    int32_t build;
} bd_agent_version;

/* source 1: the installed copy (/opt/bitdefender/bitdefender-release); any other value: the
 * firmware copy. 5 with all four fields written, or -1 (fields untouched). */
FWSHARED_API int get_bd_version(bd_agent_version *version, int source);
/* Publishes the installed copy's MAJOR.MINOR.PATCH as NVRAM "bd_version" (not committed). */
FWSHARED_API void set_bd_version(void);
/* 1 when the firmware copy is newer than the installed copy; 0 otherwise or when either is
 * unreadable. */
FWSHARED_API int bd_newer_in_firmware(void);
/* Unpacks the archive into /tmp/media/nand/: system()'s status (-1: no shell ran; 0: tar
 * succeeded). */
FWSHARED_API int bd_untar_check(void);
/* 1 when path itself is a symbolic link; 0 when not or when it cannot be examined. */
FWSHARED_API int is_symlink(const char *path);

/* Installs the agent when missing, starts it, checks it and rebuilds it once when it stays
 * unhealthy. Always 0. */
FWSHARED_API int start_bdagent(void);
/* Stops and starts the agent, except on the China-specific build or with NVRAM enable_ap_mode=1.
 * The argument is not used. Always 0. */
FWSHARED_API int restart_bdagent(int unused);
/* 1 when the agent answers through its broker library, -1 when not (takes 2 to 7 seconds). */
FWSHARED_API int bd_check_bdagent_health(void);
/* 1 when /proc/net/biqos begins with '1', else 0 (also when it cannot be read). */
FWSHARED_API int is_biqos_enabled(void);
/* Switches the flag on ("echo 1 > /proc/net/biqos"): system()'s status. */
FWSHARED_API int set_biqos_enable(void);
/* Called last by a start that went through; does nothing. */
FWSHARED_API void tarvo_status_changed(void);

/* ------------------------------------------------------------------------------------------
 * Second configuration store, through its tool /usr/bin/d2 (tolmD2Config_)
 *
 * Each call that runs the tool starts a child process and waits for it: for occasional reads and
 * writes, not loops. Keys and values reach the tool as single arguments, never through a shell.
 * All three return 0 at once, running nothing, when /usr/bin/d2 is missing or the key is empty.
 * Each prints a trace line on standard output when it runs the tool.
 */

/* value: the caller's buffer of 512 bytes; set to "" first, then to the first line of the key's
 * value (at most 511 characters). 1 when the tool ran and its output was read, else 0. */
FWSHARED_API int tolmD2Config_get(const char *key, char *value);
/* 1 when the tool ran (its own result is not looked at), else 0. */
FWSHARED_API int tolmD2Config_set(const char *key, const char *value);
/* 1 when the key's value could be read and begins with `expected` ("" matches any value). */
FWSHARED_API int tolmD2Config_match(const char *key, const char *expected);

#ifdef __cplusplus
}
#endif

#endif /* FWSHARED_H */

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

/* @@section dil-node */

/* @@section dil-sync */

/* @@section dil-qos */

/* @@section dil-crawler */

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
#define DIL_CRAWLER_FILE_MAX 65536        /* bytes of one device file */
#define DIL_TYPE_INDEX_FILE_MAX 262144    /* bytes of /www/device_type/device_type_DIL.json */

/* Every field holds at most its width - 1 characters and a NUL. */
typedef struct dil_crawler_entry {
    char file_path[257];                  /* "/tmp/dal/d2d/<name>" */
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
    int32_t count;                        /* records filled, 0..DIL_CRAWLER_ENTRY_MAX */
    dil_crawler_entry devices[DIL_CRAWLER_ENTRY_MAX];  /* packed: record n at 4 + 777 * n */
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

/* @@section security-agent */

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
/* 1 when the firmware copy is newer than the installed copy; 0 otherwise or when either is unreadable. */
FWSHARED_API int bd_newer_in_firmware(void);
/* Unpacks the archive into /tmp/media/nand/: system()'s status (-1: no shell ran; 0: tar succeeded). */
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

/* @@section config-store */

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

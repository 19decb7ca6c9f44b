// SPDX-License-Identifier: MIT
// Known-device tables under many processes: the detection daemon's adds and the setters on the
// auto-detected segment, and the user-defined read, add, publish and store in NVRAM. Edits may
// be lost (the last writer wins) but no table ever mixes records, holds an address twice or
// loses its shape, and every stored text reads back whole.
#include <set>
#include <string>

#include "fwshared.h"
#include "images.h"
#include "nvram/nvram.h"
#include "stress_support.h"

namespace {

using fwstress::board;
using fwstress::clock;

// Two tests load the known-device tables from many processes, one on the auto-detected segment and
// one on the user-defined table with its NVRAM copy. Each text written is built from the address
// it belongs to, so a reader can judge a table alone, without knowing which writer came last.
// Writers work until a deadline, readers copy a table and count its faults on a shared board, and
// the test compares those counts after the processes have ended. Lost edits are accepted and not
// counted.
constexpr int adders = 8, setters = 4, readers = 4;
constexpr int macs_per_adder = 40;  // 320 addresses: the table fills up and starts again
enum { adds, sets, reads };
enum { bad_count, mixed_record, duplicate_address };

// The adder number and n fill the last two bytes, so no two adders share an address, and tag can
// tell addresses apart by these two bytes alone.
void mac_of(int adder, int n, unsigned char (&mac)[6]) {
    const unsigned char bytes[6] = {
        0x02, 0x5A, 0, 0, static_cast<unsigned char>(adder), static_cast<unsigned char>(n)};
    std::memcpy(mac, bytes, 6);
}

// Ties a text to its address: "added" for adder 3 and n = 10 gives "added-030a". The same word
// with other digits in a record shows that it was mixed with another.
std::string tag(const char *what, const unsigned char *mac) {
    char text[40];
    std::snprintf(text, sizeof text, "%s-%02x%02x", what, mac[4], mac[5]);
    return text;
}

template <std::size_t N>
void fixed(char (&field)[N], const std::string &text) {
    // Clearing the whole field leaves no old bytes behind the text, and copying at most N - 1
    // bytes keeps the last one as terminator.
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(N - 1, text.size()));
}

template <std::size_t N>
std::string text_of(const char (&field)[N]) {
    // strnlen stops at the field's end, so a damaged field without a terminator is still read
    // within bounds.
    return std::string(field, strnlen(field, N));
}

// One table as a reader checks it: count in range, one record per address, and every record's
// texts (and, where the table carries it, its aux_flag) belong to its own address.
bool table_is_sound(const br_known_device_table &table, board &b, bool carries_aux_flag = true) {
    // Must come first: the loop indexes records by count, and a damaged count would lead it
    // outside the array.
    if (table.count < 0 || table.count > BR_KNOWN_DEVICE_INFO_MAX) {
        ++b.faults[bad_count];
        return false;
    }
    std::set<std::string> seen;
    for (int i = 0; i < table.count; ++i) {
        const br_known_device_info &r = table.records[i];
        // The length is given because a MAC may hold zero bytes, which would otherwise end the
        // string early. A failed insert means the address was seen before.
        if (!seen.insert(std::string(reinterpret_cast<const char *>(r.mac), 6)).second)
            ++b.faults[duplicate_address];
        std::string name = text_of(r.name), type = text_of(r.type), model = text_of(r.model);
        // Name and type are checked separately since setters change one at a time: "added-030a"
        // beside "typed-030a" is sound, "added-030a" beside "typed-030b" is not. The model has one
        // form because no setter touches it.
        bool sound = (name == tag("added", r.mac) || name == tag("named", r.mac)) &&
                     (type == tag("kind", r.mac) || type == tag("typed", r.mac)) &&
                     model == tag("model", r.mac) && (!carries_aux_flag || r.aux_flag == r.mac[5]);
        if (!sound) ++b.faults[mixed_record];
    }
    return true;
}

TEST(AutoDetectedUnderManyProcesses, AddsAndSettersNeverMixRecords) {
    ASSERT_EQ(wynshm_init(0x11223346, sizeof(br_known_device_table)), 0);
    fwstress::shared_board b;
    fwstress::process_group group;
    auto end = clock::now() + fwstress::work_time;
    for (int a = 0; a < adders; ++a) {
        group.spawn([&, a] {
            // After n = 39 the adder returns to 0 and adds addresses again, which is where a
            // second record for the same address would appear.
            for (int n = 0; fwstress::keep_going(*b, end); n = (n + 1) % macs_per_adder) {
                unsigned char mac[6];
                mac_of(a, n, mac);
                char name[36], model[32], type[32];
                fixed(name, tag("added", mac));
                fixed(model, tag("model", mac));
                fixed(type, tag("kind", mac));
                // The last argument is the address's own last byte, so the reader can check
                // aux_flag against the MAC as it does the texts.
                shared_br_device_detect_add_auto_detected_known_device_info_to_shared_memory(
                    mac, name, model, type, mac[5]);
                ++b->done[adds];
            }
            return 0;
        });
    }
    for (int s = 0; s < setters; ++s) {
        group.spawn([&, s] {
            for (int n = 0; fwstress::keep_going(*b, end); ++n) {
                unsigned char mac[6];
                // Setters work on the adders' addresses: setter 1 at n = 10 takes adder 3, address
                // 10, and sets the type as n is even. The result is not checked, because the
                // address may not be in the table at that moment.
                mac_of((s + n) % adders, n % macs_per_adder, mac);
                if (n % 2)
                    shared_br_device_detect_set_auto_detected_known_device_info_name_to_shared_memory_by_mac(
                        mac, tag("named", mac).c_str());
                else
                    shared_br_device_detect_set_auto_detected_known_device_info_type_to_shared_memory_by_mac(
                        mac, tag("typed", mac).c_str());
                ++b->done[sets];
            }
            return 0;
        });
    }
    for (int r = 0; r < readers; ++r) {
        group.spawn([&] {
            auto table = fwtest::make_image<br_known_device_table>();
            while (fwstress::keep_going(*b, end)) {
                // A failed read ends the child with a nonzero status instead of checking an image
                // that may hold the previous round.
                if (shared_br_device_detect_read_auto_detected_known_device_info_from_shared_memory(
                        table.get()) != 0)
                    return 1;
                table_is_sound(*table, *b);
                ++b->done[reads];
            }
            return 0;
        });
    }
    fwstress::finish(group, *b);
    EXPECT_GT(b->done[adds], adders);
    EXPECT_GT(b->done[sets], setters);
    EXPECT_GT(b->done[reads], readers);
    EXPECT_EQ(b->faults[bad_count], 0);
    EXPECT_EQ(b->faults[mixed_record], 0);
    EXPECT_EQ(b->faults[duplicate_address], 0);
    EXPECT_EQ(fwstress::lock_value(0x11223346), 1);
}

// ---- user-defined table and NVRAM

std::string mac_text(const unsigned char *mac) {
    // Six pairs of digits and five colons make 17 characters, plus the terminator.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

constexpr int user_adders = 8, user_macs = 6;

// "<mac_text>;<type>@" entries, each address once, each with its own attached type.
bool user_set_types_sound(const std::string &list) {
    // Walks the list entry by entry. For "02:5A:00:00:03:02;kind-0302@" it cuts at the @, splits
    // at the semicolon, turns the address back into bytes and expects "kind-0302". An empty list
    // is sound, which covers readers that come before the first store.
    std::set<std::string> seen;
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t end = list.find('@', at);
        // Each entry ends with @, so text left without one is a list that was cut short.
        if (end == std::string::npos) return false;
        std::string entry = list.substr(at, end - at);
        std::size_t semicolon = entry.find(';');
        if (semicolon == std::string::npos || !seen.insert(entry.substr(0, semicolon)).second)
            return false;
        unsigned char mac[6] = {};
        fwtest::mac_bytes(entry.substr(0, semicolon).c_str(), mac);
        if (entry.substr(semicolon + 1) != tag("kind", mac)) return false;
        at = end + 1;
    }
    return true;
}

TEST(UserDefinedUnderManyProcesses, AddPublishStoreKeepsEveryTextWhole) {
    ASSERT_EQ(wynshm_init(0x11223344, sizeof(br_device_info_table)), 0);
    ASSERT_EQ(wynshm_init(0x11223345, sizeof(br_known_device_table)), 0);
    // Every address is attached, with a type of its own, for the user-set type list.
    auto attached = fwtest::make_image<br_device_info_table>();
    for (int a = 0; a < user_adders; ++a) {
        for (int n = 0; n < user_macs; ++n) {
            // Takes the next free slot and raises the count in one step, ending at 8 * 6 = 48
            // devices. This relies on the image starting with a count of zero.
            br_device_info &device = attached->devices[attached->count++];
            // mac_of accepts only a reference to exactly six unsigned bytes, so the cast presents
            // the field in that form.
            mac_of(a, n, *reinterpret_cast<unsigned char(*)[6]>(device.mac));
            fixed(device.type, tag("kind", device.mac));
        }
    }
    ASSERT_EQ(shared_br_device_detect_write_device_info_table_to_shared_momory(attached.get()), 0);

    fwstress::shared_board b;
    fwstress::process_group group;
    auto end = clock::now() + fwstress::work_time;
    for (int a = 0; a < user_adders; ++a) {
        group.spawn([&, a] {
            auto table = fwtest::make_image<br_known_device_table>();
            for (int n = 0; fwstress::keep_going(*b, end); n = (n + 1) % user_macs) {
                unsigned char mac[6];
                mac_of(a, n, mac);
                // Read, add and write are separate steps, so another adder's write in between is
                // overwritten by this one. The return codes 1, 2 and 3 tell which step failed.
                if (shared_br_device_detect_read_user_defined_known_device_info_from_shared_memory(
                        table.get()) != 0)
                    return 1;
                // Only a negative result is a failure here, unlike the calls around it. Since
                // user_macs is even, n keeps its parity for a given address, which therefore
                // always gets the same one of the two names.
                if (shared_br_device_detect_add_user_defined_known_device_info(
                        table.get(), mac_text(mac).c_str(),
                        tag(n % 2 ? "added" : "named", mac).c_str(), tag("kind", mac).c_str(),
                        tag("model", mac).c_str()) < 0)
                    return 2;
                // The || stops at the first failure, so a table that could not be published is not
                // stored in NVRAM either.
                if (shared_br_device_detect_write_user_defined_known_device_info_to_shared_memory(
                        table.get()) != 0 ||
                    shared_br_device_detect_write_known_device_info_to_nvram(table.get()) != 0)
                    return 3;
                ++b->done[adds];
            }
            return 0;
        });
    }
    for (int r = 0; r < readers; ++r) {
        group.spawn([&] {
            auto table = fwtest::make_image<br_known_device_table>();
            while (fwstress::keep_going(*b, end)) {
                if (shared_br_device_detect_read_known_device_info_from_nvram(table.get()) != 0)
                    return 1;
                table_is_sound(*table, *b, false);  // the add sets aux_flag 1, the text drops it
                // The type list is fetched apart from the table and may come from a later store,
                // so it is judged on its own and not compared with the table.
                if (!user_set_types_sound(tolmNvramConfig_get("devicetype_userset")))
                    ++b->faults[mixed_record];
                if (shared_br_device_detect_read_user_defined_known_device_info_from_shared_memory(
                        table.get()) != 0)
                    return 2;
                table_is_sound(*table, *b, false);
                ++b->done[reads];
            }
            return 0;
        });
    }
    // The counters are final only once the children have ended, so finish has to come before the
    // checks.
    fwstress::finish(group, *b);
    EXPECT_GT(b->done[adds], user_adders);
    EXPECT_GT(b->done[reads], readers);
    EXPECT_EQ(b->faults[bad_count], 0);
    EXPECT_EQ(b->faults[mixed_record], 0);
    EXPECT_EQ(b->faults[duplicate_address], 0);
    EXPECT_EQ(fwstress::lock_value(0x11223345), 1);
}

}  // namespace

// JSON files of other components, read whole and bounded, then parsed with cJSON.
#pragma once

#include <cjson/cJSON.h>
#include <cstddef>

namespace fw::dil_crawler {

// A parse tree, deleted when it goes out of scope.
class json_document {
public:
    explicit json_document(cJSON *root) : root_(root) {}
    ~json_document() { cJSON_Delete(root_); }
    json_document(const json_document &) = delete;
    json_document &operator=(const json_document &) = delete;

    explicit operator bool() const { return root_ != nullptr; }
    const cJSON *root() const { return root_; }

private:
    cJSON *root_;
};

enum class symlinks { follow, refuse };

// The parsed file, or an empty document when it is not a regular file of at most max_bytes,
// cannot be read or does not parse. A refused link counts as unreadable.
json_document parse_json_file(const char *path, std::size_t max_bytes, symlinks links);

// The member's string (name matched without regard to case), or null when it is missing or no
// string.
const char *string_member(const cJSON *object, const char *name);

}  // namespace fw::dil_crawler

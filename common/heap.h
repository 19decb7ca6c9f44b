// SPDX-License-Identifier: MIT
// Working buffers and table images on the heap: firmware threads have small stacks, and every
// table image is tens of kilobytes. Taken zeroed from calloc and freed when the owner goes.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace fw {

struct free_deleter {
    void operator()(void *block) const { std::free(block); }
};

template <typename T>
using heap_ptr = std::unique_ptr<T, free_deleter>;

// A zeroed T, or null when there is no memory.
template <typename T>
heap_ptr<T> zeroed_heap() {
    return heap_ptr<T>(static_cast<T *>(std::calloc(1, sizeof(T))));
}

// `size` zeroed bytes, or null when there is no memory.
inline heap_ptr<char> zeroed_bytes(std::size_t size) {
    return heap_ptr<char>(static_cast<char *>(std::calloc(1, size)));
}

}  // namespace fw

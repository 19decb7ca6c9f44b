// Table images for the fuzz targets: zeroed, on the heap, freed when they go.
#pragma once

#include <cstdlib>
#include <memory>

namespace fwfuzz {

struct free_deleter {
    void operator()(void *block) const { std::free(block); }
};

template <typename T>
using image = std::unique_ptr<T, free_deleter>;

template <typename T>
image<T> zeroed_image() {
    return image<T>(static_cast<T *>(std::calloc(1, sizeof(T))));
}

}  // namespace fwfuzz

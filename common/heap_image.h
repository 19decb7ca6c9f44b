// A table image on the heap: every image is too large for a firmware thread's small stack.
#pragma once

#include <cstdlib>

namespace fw {

// A zero-filled T from calloc, freed when the object goes out of scope; test for null with bool.
template <typename T>
class heap_image {
public:
    heap_image() : image_(static_cast<T *>(std::calloc(1, sizeof(T)))) {}
    ~heap_image() { std::free(image_); }
    heap_image(const heap_image &) = delete;
    heap_image &operator=(const heap_image &) = delete;

    explicit operator bool() const { return image_ != nullptr; }
    T *get() const { return image_; }
    T &operator*() const { return *image_; }
    T *operator->() const { return image_; }

private:
    T *image_;
};

}  // namespace fw

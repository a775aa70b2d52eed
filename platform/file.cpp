// The file owner's moves, shared by every backend; each backend closes.
#include <cstring>

#include "platform/platform.h"

namespace platform {

file& file::operator=(file&& other) noexcept {
    if (this != &other) {
        close(*this);
        handle = other.handle;
        position = other.position;
        window_start = other.window_start;
        window_length = other.window_length;
        std::memcpy(window, other.window, window_length);
        other.handle = invalid_handle;
    }
    return *this;
}

file::~file() {
    close(*this);
}

}  // namespace platform

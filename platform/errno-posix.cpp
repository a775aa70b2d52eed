// What the POSIX backend and the page's share: errno's codes and their
// words, and memory that starts on a page.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace platform {

std::string error_text(int code) {
    return std::strerror(code);
}

bool no_such_file(int code) {
    return code == ENOENT || code == ENOTDIR;
}

bool access_denied(int code) {
    return code == EACCES || code == EPERM;
}

bool no_room(int code) {
    return code == ENOSPC || code == EDQUOT || code == EFBIG;
}

bool no_memory(int code) {
    return code == ENOMEM;
}

bool reader_went_away(int code) {
    return code == EPIPE;
}

void* allocate_aligned(std::size_t size) {
    return std::aligned_alloc(4096, size);
}

void release_aligned(void* memory) {
    std::free(memory);
}

}  // namespace platform

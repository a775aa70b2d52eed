#include "extract/entry_copy.h"

#include "names/entry_name.h"

namespace extract {

namespace {

bool held_whole(const entry_source& source, const archive::entry& entry) {
    std::uint64_t at = entry.data_offset;
    return entry.data_size == 0 ||
           (at >= source.held_at && at + entry.data_size <= source.held_at + source.held);
}

// Bytes from record i's data that one read fetches: its own and those of the
// wanted records after it whose data follows on directly, while the buffer
// holds them.
std::uint32_t read_span(entry_source& source, std::int32_t i, const archive::entry& entry) {
    std::uint32_t span = entry.data_size;
    std::uint64_t end = std::uint64_t{entry.data_offset} + entry.data_size;
    archive::entry next{};
    for (std::int32_t j = i + 1; j < source.entry_count; ++j) {
        if (!archive::read_entry(source.ahead, j, next) ||
            !source.wanted(next, j, source.context)) {
            break;
        }
        if (next.data_size == 0) {
            continue;
        }
        if (next.data_offset != end || next.data_size > archive::transfer_buffer_size - span) {
            break;
        }
        span += next.data_size;
        end += next.data_size;
    }
    return span;
}

// An entry larger than the buffer goes through it a chunk at a time.
outcome copy_in_chunks(entry_source& source, const platform::file& output,
                       const archive::entry& entry) {
    std::uint32_t copied = 0;
    while (copied != entry.data_size) {
        std::uint32_t chunk = entry.data_size - copied;
        if (chunk > archive::transfer_buffer_size) {
            chunk = archive::transfer_buffer_size;
        }
        source.held_at = std::uint64_t{entry.data_offset} + copied;
        source.held = platform::read_at(source.archive, source.held_at, source.buffer, chunk);
        // What was read is kept even when the archive ended early.
        if (platform::write(output, source.buffer, source.held) != source.held) {
            return outcome::cannot_write;
        }
        if (source.held != chunk) {
            return outcome::archive_short;
        }
        copied += chunk;
    }
    return outcome::written;
}

}  // namespace

outcome copy_entry(entry_source& source, const platform::file& output, std::int32_t i,
                   const archive::entry& entry) {
    if (entry.data_size > archive::transfer_buffer_size) {
        return copy_in_chunks(source, output, entry);
    }
    if (!held_whole(source, entry)) {
        source.held_at = entry.data_offset;
        source.held = platform::read_at(source.archive, source.held_at, source.buffer,
                                        read_span(source, i, entry));
    }
    // An entry of no data is held wherever it points; what a cut archive
    // lacks is not in the buffer.
    const std::uint64_t from = entry.data_size == 0 ? 0 : entry.data_offset - source.held_at;
    std::uint32_t have = entry.data_size;
    if (from + have > source.held) {
        have = source.held > from ? static_cast<std::uint32_t>(source.held - from) : 0;
    }
    if (platform::write(output, source.buffer + from, have) != have) {
        return outcome::cannot_write;
    }
    return have == entry.data_size ? outcome::written : outcome::archive_short;
}

outcome write_entry(entry_source& source, platform::folder& folder, std::int32_t i,
                    const archive::entry& entry) {
    if (!names::is_plain_file_name(entry.name, platform::native_paths())) {
        return outcome::name_refused;
    }
    platform::file output = platform::create_in(folder, entry.name, source.archive);
    if (!output.is_open()) {
        return outcome::cannot_create;
    }
    return copy_entry(source, output, i, entry);
}

}  // namespace extract

/*
 * Copies the names of an archive's records into memory and finds records by binary search. The
 * names stay in record order; two lists of record numbers are sorted over them, one by exact bytes
 * and one ignoring ASCII case. A search must compare by the rule its list was sorted with, so
 * equal_range_of is handed both together. After names change, sort_names has to run again before
 * any lookup.
 */
#include "archive/name_index.h"

#include <algorithm>
#include <cstring>

#include "names/entry_name.h"

namespace archive {

bool index_names(const platform::file& archive, std::int32_t count, name_index& x) {
    directory dir{archive};
    entry e{};
    // A negative count gives an empty index and true.
    count = count > 0 ? count : 0;
    x.names.resize(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        // On this return x has names for only some records and its orders are not rebuilt, so it
        // must not be searched.
        if (!read_entry(dir, i, e)) {
            return false;
        }
        std::memcpy(x.names[static_cast<std::size_t>(i)].data(), e.name, name_size + 1);
    }
    sort_names(x);
    return true;
}

void sort_names(name_index& x) {
    x.exact.resize(x.names.size());
    for (std::size_t i = 0; i < x.exact.size(); ++i) {
        x.exact[i] = static_cast<std::int32_t>(i);
    }
    x.folded = x.exact;
    std::sort(x.exact.begin(), x.exact.end(), [&](std::int32_t a, std::int32_t b) {
        const int c = std::strcmp(name_of(x, a), name_of(x, b));
        // Equal names fall back on the record number, because std::sort does not keep their order.
        // last_named relies on this when it takes the end of a range as the last record.
        return c != 0 ? c < 0 : a < b;
    });
    std::sort(x.folded.begin(), x.folded.end(), [&](std::int32_t a, std::int32_t b) {
        const int c = names::compare_ignoring_ascii_case(name_of(x, a), name_of(x, b));
        return c != 0 ? c < 0 : a < b;
    });
}

const char* name_of(const name_index& x, std::int32_t record) {
    return x.names[static_cast<std::size_t>(record)].data();
}

namespace {

// The records in order whose names compare equal to name: a range of order.
template <typename Compare>
record_range equal_range_of(const name_index& x, const std::vector<std::int32_t>& order,
                            const char* name, Compare compare) {
    auto first = std::lower_bound(
        order.begin(), order.end(), name,
        [&](std::int32_t i, const char* n) { return compare(name_of(x, i), n) < 0; });
    auto last = std::upper_bound(first, order.end(), name, [&](const char* n, std::int32_t i) {
        return compare(n, name_of(x, i)) < 0;
    });
    return {static_cast<std::size_t>(first - order.begin()),
            static_cast<std::size_t>(last - order.begin())};
}

}  // namespace

record_range named_exactly(const name_index& x, const char* name) {
    return equal_range_of(x, x.exact, name, std::strcmp);
}

record_range named_ignoring_case(const name_index& x, const char* name) {
    return equal_range_of(x, x.folded, name, names::compare_ignoring_ascii_case);
}

// With records b.txt, A.TXT, B.TXT, a.txt, B.TXT, "b.txt" gives 0, its one exact match, though
// record 4 matches ignoring case; "B.txt" has no exact match and gives 4.
std::int32_t last_named(const name_index& x, const char* name) {
    const record_range exact = named_exactly(x, name);
    if (exact.first != exact.last) {
        return x.exact[exact.last - 1];
    }
    const record_range folded = named_ignoring_case(x, name);
    return folded.first != folded.last ? x.folded[folded.last - 1] : -1;
}

}  // namespace archive

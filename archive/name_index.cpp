#include "archive/name_index.h"

#include <algorithm>
#include <cstring>

#include "names/entry_name.h"

namespace grp {

bool index_names(const platform::file& archive, std::int32_t count, name_index& x) {
    directory dir{archive};
    entry e{};
    count = count > 0 ? count : 0;
    x.names.resize(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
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

// The last record in order whose name compares equal to name; -1 if none.
template <typename Compare>
std::int32_t last_of(const name_index& x, const std::vector<std::int32_t>& order, const char* name,
                     Compare compare) {
    auto after = std::upper_bound(
        order.begin(), order.end(), name,
        [&](const char* n, std::int32_t i) { return compare(n, name_of(x, i)) < 0; });
    if (after == order.begin() || compare(name_of(x, *(after - 1)), name) != 0) {
        return -1;
    }
    return *(after - 1);
}

}  // namespace

std::int32_t last_named(const name_index& x, const char* name) {
    const std::int32_t exact = last_of(x, x.exact, name, std::strcmp);
    return exact >= 0 ? exact : last_of(x, x.folded, name, names::compare_ignoring_ascii_case);
}

record_range named_ignoring_case(const name_index& x, const char* name) {
    auto first = std::lower_bound(
        x.folded.begin(), x.folded.end(), name, [&](std::int32_t i, const char* n) {
            return names::compare_ignoring_ascii_case(name_of(x, i), n) < 0;
        });
    auto last = std::upper_bound(first, x.folded.end(), name, [&](const char* n, std::int32_t i) {
        return names::compare_ignoring_ascii_case(n, name_of(x, i)) < 0;
    });
    return {static_cast<std::size_t>(first - x.folded.begin()),
            static_cast<std::size_t>(last - x.folded.begin())};
}

}  // namespace grp

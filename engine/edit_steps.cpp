#include "engine/edit_steps.h"

#include <algorithm>
#include <cstdio>

#include "engine/edit.h"
#include "platform/platform.h"
#include "platform/replace.h"

namespace engine {

namespace {

// The words of the steps, with the files between named as the archive.
struct renaming {
    const sink& to;
    std::vector<std::string> from;  // the files between, as messages show them
    std::string shown;              // the archive, as messages show it

    std::string mended(std::string text) const {
        for (const std::string& f : from) {
            for (std::size_t at; (at = text.find(f)) != std::string::npos;) {
                text.replace(at, f.size(), shown);
            }
        }
        return text;
    }
};

bool renamed_result(void* context, std::string_view text) {
    auto& r = *static_cast<renaming*>(context);
    return tell_text(r.to, r.mended(std::string(text)));
}

void renamed_diagnostic(void* context, const std::string& message, problem kind, int error) {
    auto& r = *static_cast<renaming*>(context);
    r.to.diagnostic(r.to.context, r.mended(message), kind, error);
}

bool passed_data(void* context, std::string_view bytes) {
    return tell_data(static_cast<renaming*>(context)->to, bytes);
}

bool passed_flush(void* context) {
    return flush_results(static_cast<renaming*>(context)->to);
}

bool passed_progress(void* context, const progress_point& at) {
    const sink& to = static_cast<renaming*>(context)->to;
    return to.progress == nullptr || to.progress(to.context, at);
}

void passed_plan(void* context, const edit_summary& s) {
    hand(static_cast<renaming*>(context)->to, s);
}

struct step {
    operation run;
    operands_list names;  // after the archive
    std::vector<const char*> indexes;
};

}  // namespace

bool nothing_to_do(const edit_steps& steps) {
    return steps.removed.empty() && steps.removed_at.empty() && steps.renamed.empty() &&
           steps.updated.empty() && steps.added.empty();
}

status run_edit_steps(const char* path, opened_archive* held, const char* output,
                      const edit_steps& steps, const char* work_folder, const sink& io) {
    std::vector<step> plan;
    // rm -i takes the records in order, each once.
    std::vector<std::int32_t> removed_at = steps.removed_at;
    std::sort(removed_at.begin(), removed_at.end());
    removed_at.erase(std::unique(removed_at.begin(), removed_at.end()), removed_at.end());
    std::vector<std::string> numbers;
    for (std::int32_t n : removed_at) {
        numbers.push_back(std::to_string(n));
    }
    if (!steps.removed.empty() || !steps.removed_at.empty()) {
        plan.push_back({rm, {}, {}});
        for (const std::string& n : steps.removed) {
            plan.back().names.push_back(n.c_str());
        }
        for (const std::string& n : numbers) {
            plan.back().indexes.push_back(n.c_str());
        }
    }
    for (const auto& [old_name, new_name] : steps.renamed) {
        plan.push_back({mv, {old_name.c_str(), new_name.c_str()}, {}});
    }
    // A record updated by number is found in the archive the removals
    // leave (a rename moves none): its number less the records removed
    // before it.
    std::vector<std::string> updated_numbers;
    for (const std::int32_t n : steps.updated_at) {
        const auto before = std::lower_bound(removed_at.begin(), removed_at.end(), n);
        updated_numbers.push_back(std::to_string(n - (before - removed_at.begin())));
    }
    if (!steps.updated.empty()) {
        plan.push_back({update, {}, {}});
        for (const std::string& p : steps.updated) {
            plan.back().names.push_back(p.c_str());
        }
        for (const std::string& n : updated_numbers) {
            plan.back().indexes.push_back(n.c_str());
        }
    }
    if (!steps.added.empty()) {
        plan.push_back({add, {}, {}});
        for (const std::string& p : steps.added) {
            plan.back().names.push_back(p.c_str());
        }
    }
    if (plan.empty()) {
        return status::ok;
    }
    const bool in_place = held != nullptr;
    const std::string dest = output != nullptr ? output : path;
    renaming words{io, {}, shown_path(path)};
    const sink through{.context = &words,
                       .result = renamed_result,
                       .diagnostic = renamed_diagnostic,
                       .data = passed_data,
                       .flush = passed_flush,
                       .progress = passed_progress,
                       .raw_out = io.raw_out,
                       .results_on_terminal = io.results_on_terminal,
                       .edit_planned = passed_plan};
    std::vector<std::string> between;
    // Each file between, open from its making: its lock keeps it from
    // another writer's sweep until it is removed here.
    std::vector<platform::file> holding(plan.size());
    std::uint64_t state = 0;
    auto forget = [&] {
        for (const std::string& b : between) {
            std::remove(b.c_str());
        }
        holding.clear();
    };
    std::string source = path;
    status s = status::ok;
    for (std::size_t k = 0; k < plan.size(); ++k) {
        const bool last = k + 1 == plan.size();
        std::string next;
        settings set;
        if (last && !in_place) {
            next = output;
        } else {
            if (work_folder != nullptr) {
                next = std::string(work_folder) + "/step" + std::to_string(k + 1) + ".grp";
            } else {
                // A name taken (a leftover, another run's file between) is
                // passed over: what another process takes meanwhile is
                // refused by the step, never written over.
                for (int attempt = 0; attempt < 100; ++attempt) {
                    next = platform::next_temporary_name(dest.c_str(), platform::native_paths(),
                                                         state);
                    if (platform::nothing_at(platform::status_of_name(next.c_str()))) {
                        break;
                    }
                }
            }
            words.from.push_back(shown_path(next.c_str()));
            set.keep_new = &holding[k];
        }
        set.output = next.c_str();
        set.indexes = plan[k].indexes;
        operands_list operands{source.c_str()};
        operands.insert(operands.end(), plan[k].names.begin(), plan[k].names.end());
        s = plan[k].run(set, operands, through);
        // A file between whose folder could not be flushed is whole all
        // the same: only the status of what is put in place is the edit's.
        if (s == status::fell_short && (!last || in_place)) {
            s = status::ok;
        }
        if (s != status::ok) {
            forget();
            return s;
        }
        // Only a file this run made is removed: a name another process
        // took meanwhile is its own.
        if (set.keep_new != nullptr) {
            between.push_back(next);
        }
        source = next;
    }
    if (in_place) {
        s = replace_with(*held, source.c_str(), through);
    }
    forget();
    return s;
}

}  // namespace engine

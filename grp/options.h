// A verb's options: one table per verb, each option bound to the setting it
// sets, read by one parser. The synopsis and the help are printed from the
// same table, so what a verb takes and what it says it takes are one thing;
// so are which options go together, which the parser holds to.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/settings.h"

namespace grp {

using engine::settings;

struct option {
    char letter = '\0';                      // '\0': a long option alone
    const char* long_name = nullptr;         // without its "--"; null: a letter alone
    const char* value_name = nullptr;        // null: a flag
    bool settings::*flag = nullptr;          // what a flag sets
    const char* settings::*value = nullptr;  // where a value goes
    const char* help = "";                   // one line
    // Where the values of an option that may be given again go, in order.
    std::vector<const char*> settings::*values = nullptr;
    // The verb cannot run without it: the synopsis shows it without [].
    bool required = false;
    // The long name of another option this one stands in place of: the
    // two are given one at a time, and shown as [-l | --json].
    const char* instead_of = nullptr;
    // The long name of another option this one goes with: given only with
    // it, and shown inside its brackets, [--json [--sums]].
    const char* goes_with = nullptr;
};

struct option_table {
    const option* options;
    std::size_t count;
};

template <std::size_t n>
constexpr option_table table_of(const option (&options)[n]) {
    return {options, n};
}

struct parsed_arguments {
    settings set;
    std::vector<const char*> operands;
    bool help = false;  // -h or --help
};

// Options anywhere before "--", the rest operands in order: "-abc" and
// "-Cvalue" clusters, "--name=value" and "--name value". A value option
// given twice, an empty value, a flag given a value, an unknown option
// and, unless help is asked for, options that do not go together are
// refused, with the reason in why.
bool parse_options(int argc, const char* const* argv, option_table table, parsed_arguments& out,
                   std::string& why);

// "[-C FOLDER] [-k] [-v]", "[-l | --json [--sums]]", as a synopsis shows
// the table.
std::string options_synopsis(option_table table);

// One line for each option: its forms, then its help.
void print_options(std::FILE* out, option_table table);

// The options every editing verb takes, and those with -i too.
extern const option edit_options[3];
extern const option edit_options_with_index[4];
// add's and update's: --as, the editing verbs', then --exclude.
extern const option add_and_update_options[5];

}  // namespace grp

// A verb's options: one table per verb, each option bound to the setting it
// sets, read by one parser. The synopsis and the help are printed from the
// same table, so what a verb takes and what it says it takes are one thing.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace grp_command {

// Every setting an option of some verb binds to; each verb's table names
// its own few, and the rest keep these defaults.
struct settings {
    bool long_lines = false;
    bool json = false;
    bool keep = false;
    bool verbose = false;
    bool dry_run = false;
    const char* folder = nullptr;  // -C
    const char* dat = nullptr;     // --dat
    const char* output = nullptr;
    const char* algorithm = nullptr;
    bool sums = false;
    std::vector<const char*> indexes;  // -i, as often as given
};

struct option {
    char letter;                   // '\0': a long option alone
    const char* long_name;         // without its "--"; null: a letter alone
    const char* value_name;        // null: a flag
    bool settings::*flag;          // what a flag sets
    const char* settings::*value;  // where a value goes
    const char* help;              // one line
    // Where the values of an option that may be given again go, in order.
    std::vector<const char*> settings::*values = nullptr;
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
// given twice, an empty value, a flag given a value and an unknown option
// are refused, with the reason in why.
bool parse_options(int argc, const char* const* argv, option_table table, parsed_arguments& out,
                   std::string& why);

// "[-C FOLDER] [-k] [-v]", as a synopsis shows the table.
std::string options_synopsis(option_table table);

// One line for each option: its forms, then its help.
void print_options(std::FILE* out, option_table table);

}  // namespace grp_command

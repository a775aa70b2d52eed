/*
 * Reads a command line against a verb's option table, and prints the same table as a synopsis and
 * as help. parse_options goes through the arguments once and stores what it finds through the
 * member pointers of the matching rows; go_together judges the combination afterwards, when the
 * order of the arguments no longer matters. Rows refer to each other by long name, in instead_of
 * and goes_with, and named and first_of_kind look these up in the table at each use. The synopsis
 * follows the same links to decide what is nested in brackets and what is joined by a bar.
 */
#include "grp/options.h"

#include <cstring>

namespace grp {

namespace {

// "-C" or "--json": how a message names the option.
std::string shown(const option& o) {
    // The letter wins even when the long form was typed: "--directory=" is answered with "option
    // -C needs a FOLDER". A row without a letter must therefore have a long name.
    return o.letter != '\0' ? std::string("-") + o.letter : std::string("--") + o.long_name;
}

// Rows without a letter hold '\0' here. The cluster loop stops at the end of its argument, so it
// never asks for that one.
const option* by_letter(option_table table, char letter) {
    for (std::size_t k = 0; k < table.count; ++k) {
        if (table.options[k].letter == letter) {
            return &table.options[k];
        }
    }
    return nullptr;
}

// The name may run on into "=value", so length says where it ends. Comparing the lengths first
// also keeps "--jso" from matching "json".
const option* by_long_name(option_table table, const char* name, std::size_t length) {
    for (std::size_t k = 0; k < table.count; ++k) {
        const char* l = table.options[k].long_name;
        if (l != nullptr && std::strlen(l) == length && std::strncmp(l, name, length) == 0) {
            return &table.options[k];
        }
    }
    return nullptr;
}

// Null gives null, so a row's goes_with can be passed in whether or not it is set.
const option* named(option_table table, const char* name) {
    return name == nullptr ? nullptr : by_long_name(table, name, std::strlen(name));
}

// The first option of the ones given one at a time with o.
const option* first_of_kind(option_table table, const option& o) {
    // Follows instead_of back to its start: if keep replaces json and json replaces long, both
    // keep and json give the row of long. Two options exclude each other when they end at the same
    // row. The count of steps ends the walk should the names lead round in a circle.
    const option* first = &o;
    for (std::size_t steps = 0; first->instead_of != nullptr && steps < table.count; ++steps) {
        const option* before = named(table, first->instead_of);
        if (before == nullptr) {
            break;
        }
        first = before;
    }
    return first;
}

// Read from the settings and not from the arguments, so whatever was set before parsing counts as
// given too. values is tested first because such a row also has a value_name while its value
// pointer is null.
bool given(const option& o, const settings& set) {
    if (o.values != nullptr) {
        return !(set.*o.values).empty();
    }
    return o.value_name == nullptr ? set.*o.flag : set.*o.value != nullptr;
}

// Options given that do not go together: two of the ones in place of each
// other, or one without the option it goes with.
bool go_together(option_table table, const settings& set, std::string& why) {
    for (std::size_t k = 0; k < table.count; ++k) {
        const option& o = table.options[k];
        if (!given(o, set)) {
            continue;
        }
        // Looking only at earlier rows takes each pair once and names it in table order, so
        // "--json -l" and "-l --json" give the same message.
        for (std::size_t j = 0; j < k; ++j) {
            const option& before = table.options[j];
            if (given(before, set) && first_of_kind(table, before) == first_of_kind(table, o)) {
                why = shown(before) + " and " + shown(o) + " go one at a time";
                return false;
            }
        }
        const option* partner = named(table, o.goes_with);
        if (partner != nullptr && !given(*partner, set)) {
            why = shown(o) + " goes with " + shown(*partner);
            return false;
        }
    }
    return true;
}

// value must not be null. Its pointer is stored and the text is not copied, so the argument
// strings have to outlive the settings.
bool take_value(const option& o, const char* value, parsed_arguments& out, std::string& why) {
    if (o.values != nullptr) {
        if (value[0] == '\0') {
            why = "option " + shown(o) + " needs a " + o.value_name;
            return false;
        }
        (out.set.*o.values).push_back(value);
        return true;
    }
    const char*& slot = out.set.*o.value;
    // A null slot means not given yet. An empty value is never stored, so a filled slot always
    // holds some text.
    if (slot != nullptr) {
        why = "option " + shown(o) + " given twice";
        return false;
    }
    if (value[0] == '\0') {
        why = "option " + shown(o) + " needs a " + o.value_name;
        return false;
    }
    slot = value;
    return true;
}

}  // namespace

bool parse_options(int argc, const char* const* argv, option_table table, parsed_arguments& out,
                   std::string& why) {
    bool options_done = false;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        // An empty argument is an operand as well: its first byte is not '-', and arg[1] is then
        // not read.
        if (options_done || arg[0] != '-' || arg[1] == '\0') {
            out.operands.push_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            options_done = true;
            continue;
        }
        // Help needs no row in the table. Parsing goes on after it, so an unknown option later on
        // the line is still refused.
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            out.help = true;
            continue;
        }
        if (arg[1] == '-') {
            const char* name = arg + 2;
            const char* equals = std::strchr(name, '=');
            // In "--directory=out" the name is 9 bytes long and the value starts after the "=";
            // without "=" the rest of the argument is the name.
            std::size_t length =
                equals != nullptr ? static_cast<std::size_t>(equals - name) : std::strlen(name);
            const option* o = by_long_name(table, name, length);
            if (o == nullptr) {
                why = "unknown option --" + std::string(name, length);
                return false;
            }
            if (o->value_name == nullptr) {
                if (equals != nullptr) {
                    why = "option --" + std::string(o->long_name) + " takes no value";
                    return false;
                }
                out.set.*o->flag = true;
                continue;
            }
            const char* value = equals != nullptr ? equals + 1 : nullptr;
            if (value == nullptr) {
                if (i + 1 >= argc) {
                    why = "option --" + std::string(o->long_name) + " needs a " + o->value_name;
                    return false;
                }
                // The next argument is taken whatever it looks like, so "--directory -k" sets the
                // folder to "-k". Moving i past it keeps it from being read again.
                value = argv[++i];
            }
            if (!take_value(*o, value, out, why)) {
                return false;
            }
            continue;
        }
        // A cluster of letters; one that takes a value ends it (-Cout, -C out).
        for (const char* c = arg + 1; *c != '\0'; ++c) {
            // For "-kvCout", k and v set their flags, then C takes "out" as its value and the loop
            // ends. An h means help only if the table has no such letter.
            const option* o = by_letter(table, *c);
            if (o == nullptr && *c == 'h') {
                out.help = true;
                continue;
            }
            if (o == nullptr) {
                why = std::string("unknown option -") + *c;
                return false;
            }
            if (o->value_name == nullptr) {
                out.set.*o->flag = true;
                continue;
            }
            const char* value = nullptr;
            if (c[1] != '\0') {
                value = c + 1;
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                why = "option " + shown(*o) + " needs a " + o->value_name;
                return false;
            }
            if (!take_value(*o, value, out, why)) {
                return false;
            }
            break;
        }
    }
    // With help asked for, options that clash are let through.
    return out.help || go_together(table, out.set, why);
}

namespace {

// "--json [--sums]": an option, its value, and what goes with it inside
// brackets of their own.
std::string shown_with_followers(option_table table, const option& o) {
    // Calls itself for each row that goes with this one, so -i inside -C inside -v becomes "-v [-C
    // FOLDER [-i N]]". The goes_with names must not form a circle, or this would not end.
    std::string s = shown(o);
    if (o.value_name != nullptr) {
        s += std::string(" ") + o.value_name;
    }
    for (std::size_t k = 0; k < table.count; ++k) {
        const option& after = table.options[k];
        // Compares addresses, so o has to be the row in the table itself and not a copy.
        if (named(table, after.goes_with) == &o) {
            s += " [" + shown_with_followers(table, after) + "]";
        }
    }
    return s;
}

}  // namespace

std::string options_synopsis(option_table table) {
    std::string s;
    for (std::size_t k = 0; k < table.count; ++k) {
        const option& o = table.options[k];
        if (o.instead_of != nullptr || o.goes_with != nullptr) {
            continue;  // inside the brackets of another
        }
        std::string shown_here = shown_with_followers(table, o);
        for (std::size_t j = 0; j < table.count; ++j) {
            const option& other = table.options[j];
            // The alternatives are put behind the first of their kind, in table order, each with
            // its own followers.
            if (j != k && first_of_kind(table, other) == &o) {
                shown_here += " | " + shown_with_followers(table, other);
            }
        }
        s += s.empty() ? "" : " ";
        s += o.required ? shown_here : "[" + shown_here + "]";
    }
    return s;
}

namespace {

// "  FORMS  help", the help wrapped at 79 columns under its own start.
void print_option_line(std::FILE* out, const std::string& forms, const std::string& help) {
    // Help starts after 27 columns: two blanks, the forms padded to 24, and the blank that begins
    // each piece of help. That leaves 52 columns for the text.
    constexpr int help_at = 27;
    constexpr std::size_t width = 79 - help_at;
    // Forms too long for their column take a line of their own.
    if (forms.size() > static_cast<std::size_t>(help_at - 4)) {
        std::fprintf(out, "  %s\n%*s", forms.c_str(), help_at - 1, "");
    } else {
        std::fprintf(out, "  %-*s", help_at - 3, forms.c_str());
    }
    std::string rest = help;
    while (rest.size() > width) {
        // Looks back from position 52, so a piece of exactly 52 bytes still fits. A word longer
        // than that is not split but printed whole.
        std::size_t cut = rest.rfind(' ', width);
        if (cut == std::string::npos) {
            break;
        }
        std::fprintf(out, " %s\n%*s", rest.substr(0, cut).c_str(), help_at - 1, "");
        rest.erase(0, cut + 1);
    }
    std::fprintf(out, " %s\n", rest.c_str());
}

}  // namespace

void print_options(std::FILE* out, option_table table) {
    for (std::size_t k = 0; k < table.count; ++k) {
        const option& o = table.options[k];
        std::string forms;
        if (o.letter != '\0') {
            forms = std::string("-") + o.letter;
            if (o.long_name != nullptr) {
                forms += ", ";
            }
        }
        if (o.long_name != nullptr) {
            forms += std::string("--") + o.long_name;
        }
        if (o.value_name != nullptr) {
            forms += std::string(" ") + o.value_name;
        }
        const option* partner = named(table, o.goes_with);
        print_option_line(
            out, forms,
            partner == nullptr ? std::string(o.help) : "with " + shown(*partner) + ": " + o.help);
    }
    print_option_line(out, "-h, --help", "print this help");
}

// The tables below copy these rows by position, so a row added or moved here has to be followed
// there.
const option edit_options[3] = {
    {'n', "dry-run", nullptr, &settings::dry_run, nullptr,
     "print what would change, check everything, write nothing"},
    {'o', "output", "NEW.GRP", nullptr, &settings::output, "write NEW.GRP and leave ARCHIVE alone"},
    {'v', "verbose", nullptr, &settings::verbose, nullptr,
     "print each change as it is made, and a summary"},
};

// Copies of edit_options' rows, made in this file after them: a verb's
// table in another file refers to this one and reads it only when run.
const option add_and_update_options[5] = {
    {'\0', "as", "NAME", nullptr, &settings::as, "the one PATH goes in under entry name NAME"},
    edit_options[0],
    edit_options[1],
    edit_options[2],
    {'\0', "exclude", "PATTERN", nullptr, nullptr,
     "leave out the files whose names match PATTERN, as grp cat's NAMEs (again for more)",
     &settings::excludes},
};

const option edit_options_with_index[4] = {
    {'i', "index", "N", nullptr, nullptr,
     "record N as list -l numbers it (again for more), for a NAME or OLD", &settings::indexes},
    edit_options[0],
    edit_options[1],
    edit_options[2],
};

}  // namespace grp

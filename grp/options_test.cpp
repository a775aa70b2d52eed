/*
 * Checks the option parser and the synopsis against small tables made for the purpose. Each case
 * is a command line with the reason expected for its refusal, empty when it is to be accepted. The
 * first table covers the forms an option can take, while the second ties options together and is
 * used both to print a synopsis and to parse, so that the two are held to the same rules.
 */
#include "grp/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using grp::option;
using grp::parsed_arguments;
using grp::settings;

// Between them the rows cover a letter alone, a long name alone, both together, a flag, a single
// value and a value that may be repeated.
const option options[] = {
    {'C', "directory", "FOLDER", nullptr, &settings::folder, "into FOLDER"},
    {'k', nullptr, nullptr, &settings::keep, nullptr, "keep"},
    {'v', "verbose", nullptr, &settings::verbose, nullptr, "verbose"},
    {'\0', "json", nullptr, &settings::json, nullptr, "JSON"},
    {'i', "index", "N", nullptr, nullptr, "record N", &settings::indexes},
};

struct outcome {
    bool ok;
    std::string why;
    parsed_arguments args;
};

// The operands and values in the outcome point at the strings of argv, not into the vector, so
// they stay valid after it is gone as long as those strings do; the tests pass literals.
outcome parse(const std::vector<const char*>& argv) {
    outcome o;
    o.ok = grp::parse_options(static_cast<int>(argv.size()), argv.data(), grp::table_of(options),
                              o.args, o.why);
    return o;
}

// One row a rule: what a command line sets, or why it is refused.
TEST(options, each_form_sets_its_variable_and_each_fault_is_named) {
    // The defaults describe a line that sets nothing, so a row for a refusal gives only its
    // arguments and the reason.
    struct parse_case {
        std::vector<const char*> argv;
        std::string why;  // empty: accepted
        const char* folder = nullptr;
        bool keep = false, verbose = false, json = false, help = false;
        std::vector<std::string> operands = {};
    };
    // The refusals name an option by its letter where it has one, so "--directory=" is expected to
    // complain of -C. Only the messages about a missing or unwanted value for a long form keep the
    // long name.
    const parse_case cases[] = {
        {{"A.GRP"}, "", nullptr, false, false, false, false, {"A.GRP"}},
        {{"-C", "out", "A.GRP"}, "", "out", false, false, false, false, {"A.GRP"}},
        {{"-Cout", "A.GRP"}, "", "out", false, false, false, false, {"A.GRP"}},
        {{"--directory=out", "A.GRP"}, "", "out", false, false, false, false, {"A.GRP"}},
        {{"--directory", "out", "A.GRP"}, "", "out", false, false, false, false, {"A.GRP"}},
        {{"-kvCout", "A.GRP"}, "", "out", true, true, false, false, {"A.GRP"}},
        {{"A.GRP", "--verbose", "--json", "N"},
         "",
         nullptr,
         false,
         true,
         true,
         false,
         {"A.GRP", "N"}},
        // Options end at "--"; "-" alone is an operand.
        {{"--", "-k", "-"}, "", nullptr, false, false, false, false, {"-k", "-"}},
        {{"-"}, "", nullptr, false, false, false, false, {"-"}},
        {{"-h"}, "", nullptr, false, false, false, true, {}},
        {{"--help", "A.GRP"}, "", nullptr, false, false, false, true, {"A.GRP"}},
        {{"-kh"}, "", nullptr, true, false, false, true, {}},
        {{"-x"}, "unknown option -x"},
        {{"--frob"}, "unknown option --frob"},
        {{"--frob=1"}, "unknown option --frob"},
        {{"--jso"}, "unknown option --jso"},
        {{"-C"}, "option -C needs a FOLDER"},
        {{"--directory"}, "option --directory needs a FOLDER"},
        {{"-C", ""}, "option -C needs a FOLDER"},
        {{"--directory="}, "option -C needs a FOLDER"},
        {{"-C", "a", "-C", "b"}, "option -C given twice"},
        {{"-Ca", "--directory=b"}, "option -C given twice"},
        {{"--json=1"}, "option --json takes no value"},
        {{"--verbose=yes"}, "option --verbose takes no value"},
        {{"-i"}, "option -i needs a N"},
        {{"-i", ""}, "option -i needs a N"},
    };
    for (const parse_case& c : cases) {
        outcome o = parse(c.argv);
        // Put behind each check, so that a failure tells which row it came from.
        const std::string line = testing::PrintToString(c.argv);
        EXPECT_EQ(o.ok, c.why.empty()) << line;
        EXPECT_EQ(o.why, c.why) << line;
        // A refused line may have set some options before the fault was met, so its settings are
        // not compared.
        if (!o.ok) {
            continue;
        }
        // EXPECT_STREQ compares the text and takes two null pointers as equal, which is what rows
        // without a folder expect.
        EXPECT_STREQ(o.args.set.folder, c.folder) << line;
        EXPECT_EQ(o.args.set.keep, c.keep) << line;
        EXPECT_EQ(o.args.set.verbose, c.verbose) << line;
        EXPECT_EQ(o.args.set.json, c.json) << line;
        EXPECT_EQ(o.args.help, c.help) << line;
        // Made into strings first, since comparing the pointers would compare addresses.
        EXPECT_EQ(std::vector<std::string>(o.args.operands.begin(), o.args.operands.end()),
                  c.operands)
            << line;
    }
}

// An option that may be given again keeps every value, in order.
TEST(options, a_repeatable_option_keeps_each_value) {
    // One value in each way of writing it: as the next argument, after "=", and joined to the
    // letter. They are out of numeric order to show that nothing sorts them.
    outcome o = parse({"-i", "3", "--index=1", "-i7", "A.GRP"});
    ASSERT_TRUE(o.ok) << o.why;
    EXPECT_EQ(std::vector<std::string>(o.args.set.indexes.begin(), o.args.set.indexes.end()),
              (std::vector<std::string>{"3", "1", "7"}));
}

// Options in place of one another, and ones that go with another: the
// synopsis shows them so, and the parser refuses any other way of giving
// them, but with help.
TEST(options, options_that_go_together_are_shown_and_held_so) {
    // keep names json, which in turn names long, so finding that -k and -l clash takes two steps.
    // index goes with directory, which goes with verbose, and that gives brackets two deep.
    const option tied[] = {
        {'l', "long", nullptr, &settings::long_lines, nullptr, "long"},
        {.long_name = "json", .flag = &settings::json, .help = "JSON", .instead_of = "long"},
        {.long_name = "sums", .flag = &settings::sums, .help = "sums", .goes_with = "json"},
        {'v', "verbose", nullptr, &settings::verbose, nullptr, "verbose"},
        {.letter = 'k',
         .long_name = "keep",
         .flag = &settings::keep,
         .help = "keep",
         .instead_of = "json"},
        {.letter = 'C',
         .long_name = "directory",
         .value_name = "FOLDER",
         .value = &settings::folder,
         .help = "into FOLDER",
         .goes_with = "verbose"},
        {.letter = 'i',
         .long_name = "index",
         .value_name = "N",
         .help = "record N",
         .values = &settings::indexes,
         .goes_with = "directory"},
    };
    // The three alternatives share one pair of brackets, and --sums stays inside those of --json
    // although -k follows it.
    EXPECT_EQ(grp::options_synopsis(grp::table_of(tied)),
              "[-l | --json [--sums] | -k] [-v [-C FOLDER [-i N]]]");
    struct tie_case {
        std::vector<const char*> argv;
        std::string why;  // empty: accepted
    };
    // Clashes are expected in table order whatever the order typed, hence the same message for "-l
    // --json" and "--json -l". In the last row -l and --json clash, but -h lets the line pass.
    const tie_case cases[] = {
        {{"-l", "A.GRP"}, ""},
        {{"--json", "--sums", "-v", "-C", "out", "-i", "2", "A.GRP"}, ""},
        {{"-l", "--json"}, "-l and --json go one at a time"},
        {{"--json", "-l"}, "-l and --json go one at a time"},
        {{"-kl"}, "-l and -k go one at a time"},
        {{"--json", "-k"}, "--json and -k go one at a time"},
        {{"--sums"}, "--sums goes with --json"},
        {{"-l", "--sums"}, "--sums goes with --json"},
        {{"-Cout"}, "-C goes with -v"},
        {{"-v", "-i", "1"}, "-i goes with -C"},
        {{"-l", "--json", "--sums", "-h"}, ""},
    };
    for (const tie_case& c : cases) {
        // Fresh for each row, because options left from the row before would count as given.
        parsed_arguments args;
        std::string why;
        const bool ok = grp::parse_options(static_cast<int>(c.argv.size()), c.argv.data(),
                                           grp::table_of(tied), args, why);
        const std::string line = testing::PrintToString(c.argv);
        EXPECT_EQ(ok, c.why.empty()) << line;
        EXPECT_EQ(why, c.why) << line;
    }
}

TEST(options, the_synopsis_and_the_help_come_from_the_table) {
    EXPECT_EQ(grp::options_synopsis(grp::table_of(options)),
              "[-C FOLDER] [-k] [-v] [--json] [-i N]");
    // An empty table has no rows to visit, so the synopsis is the empty string and not a pair of
    // brackets.
    EXPECT_EQ(grp::options_synopsis({}), "");
}

}  // namespace

// The options each verb's table holds are the ones the README, the man
// page and the bash completion show: a test fails when one of them names
// an option the table lacks, or lacks one it has.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "grp/command.h"

namespace {

std::string read_source(const char* relative) {
    std::ifstream in(std::string(BRINDLOW_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "-C" and "--directory" for each option, and the help every verb takes.
std::set<std::string> forms_of(const grp::verb& v) {
    std::set<std::string> forms = {"-h", "--help"};
    for (std::size_t k = 0; k < v.options.count; ++k) {
        const grp::option& o = v.options.options[k];
        if (o.letter != '\0') {
            forms.insert(std::string("-") + o.letter);
        }
        if (o.long_name != nullptr) {
            forms.insert(std::string("--") + o.long_name);
        }
    }
    return forms;
}

// Every "-x" and "--name" in text, roff's "\-" read as "-"; another
// command's option named with it ("list -l", "sha256sum -c",
// "fusermount3 -u") is not this verb's.
std::set<std::string> options_in(std::string text) {
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    text = std::regex_replace(text, std::regex(R"((list|sha256sum|fusermount3)\n?\.?B? ?-[a-z])"),
                              "$1");
    std::set<std::string> found;
    const std::regex option(R"((^|[^-\w])(--[a-z][a-z-]*[a-z]|-[A-Za-z])\b)");
    for (std::sregex_iterator m(text.begin(), text.end(), option), end; m != end; ++m) {
        found.insert((*m)[2]);
    }
    return found;
}

TEST(verb_docs, the_readme_man_page_and_completion_show_each_verbs_options) {
    const std::string readme = read_source("README.md");
    const std::string man = read_source("man/grp.1");
    const std::string completion = read_source("completion/grp");
    if (readme.empty() || man.empty() || completion.empty()) {
        GTEST_SKIP() << "the sources are not readable from here";
    }
    const std::size_t verbs_at = man.find(".SH VERBS");
    ASSERT_NE(verbs_at, std::string::npos);
    grp::verb_list all = grp::all_verbs();
    for (std::size_t k = 0; k < all.count; ++k) {
        const grp::verb& v = *all.verbs[k];
        const std::set<std::string> forms = forms_of(v);

        // The README's synopsis is the one grp prints.
        EXPECT_NE(readme.find("\n" + grp::synopsis_of(v) + "\n"), std::string::npos) << v.name;

        // The man page's paragraph of the verb, up to the next verb's.
        const std::size_t at = man.find(".BI \"" + std::string(v.name) + " ", verbs_at);
        ASSERT_NE(at, std::string::npos) << v.name;
        std::size_t next = man.find("\n.BI \"", at + 1);
        next = std::min(next, man.find("\n.BR \"help ", at + 1));
        std::set<std::string> in_man = options_in(man.substr(at, next - at));
        in_man.insert({"-h", "--help"});  // said once for every verb
        EXPECT_EQ(in_man, forms) << v.name << " in man/grp.1";

        std::smatch line;
        const std::regex reply("\\n\\s*" + std::string(v.name) +
                               R"re(\) COMPREPLY=\(\$\(compgen -W "([^"]*)")re");
        ASSERT_TRUE(std::regex_search(completion, line, reply)) << v.name;
        EXPECT_EQ(options_in(line[1]), forms) << v.name << " in completion/grp";
    }
}

}  // namespace

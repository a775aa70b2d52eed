// The options each verb's table holds are the ones the README, the man
// page and the bash completion show: a test fails when one of them names
// an option the table lacks, or lacks one it has. The synopses of grp
// help, the man page and the README are the one the table makes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "grp/command.h"
#include "tests/fixture.h"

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

// A roff request's arguments: split at blanks, a quoted one whole, "\ "
// a blank within an argument.
std::vector<std::string> roff_arguments(const std::string& text) {
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false, started = false;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (c == '"') {
            quoted = !quoted;
            started = true;
        } else if (c == ' ' && !quoted) {
            if (started) {
                arguments.push_back(current);
            }
            current.clear();
            started = false;
        } else if (c == '\\' && k + 1 < text.size() && text[k + 1] == ' ') {
            current += "\\ ";
            started = true;
            ++k;
        } else {
            current += c;
            started = true;
        }
    }
    if (started) {
        arguments.push_back(current);
    }
    return arguments;
}

// The text of roff's escapes as grp's help writes it.
std::string roff_text(std::string text) {
    for (const auto& [escape, plain] : std::map<std::string, std::string>{
             {"\\-", "-"}, {"\\ ", " "}, {"\\&", ""}, {"\\(dq", "\""}}) {
        for (std::size_t at = text.find(escape); at != std::string::npos;
             at = text.find(escape, at + plain.size())) {
            text.replace(at, escape.size(), plain);
        }
    }
    return text;
}

// One font of a request's letters: italics are the words grp's help
// writes in capitals (archive, NEW.GRP).
std::string in_font(char font, const std::string& argument) {
    std::string text = roff_text(argument);
    if (font == 'I') {
        for (char& c : text) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return text;
}

// One line of roff as text: "RB [ \\-l" is "[-l".
std::string roff_line(const std::string& line) {
    if (line.size() < 2 || line[0] != '.') {
        return roff_text(line);
    }
    const std::size_t blank = line.find(' ');
    const std::string fonts = line.substr(1, blank - 1);
    const std::vector<std::string> arguments =
        roff_arguments(blank == std::string::npos ? "" : line.substr(blank + 1));
    std::string text;
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        // .B and .I: one font, blanks between; .RB, .BI and the others:
        // their fonts in turn, nothing between.
        if (fonts.size() == 1) {
            text += (k == 0 ? "" : " ") + in_font(fonts[0], arguments[k]);
        } else {
            text += in_font(fonts[k % 2], arguments[k]);
        }
    }
    return text;
}

// The lines of the man page's section title, up to the next.
std::vector<std::string> man_section(const std::string& man, const std::string& title) {
    const std::size_t from = man.find(".SH " + title + "\n");
    const std::size_t to = man.find("\n.SH ", from + 1);
    std::istringstream text(man.substr(from, to - from));
    std::vector<std::string> lines;
    std::string line;
    std::getline(text, line);  // the title
    while (std::getline(text, line)) {
        lines.push_back(line);
    }
    return lines;
}

// The man page's SYNOPSIS as lines of plain text, as grp help writes them:
// "grp list [-l | --json [--sums]] ARCHIVE [NAME...]".
std::vector<std::string> man_synopses(const std::string& man) {
    std::vector<std::string> synopses(1);
    for (const std::string& line : man_section(man, "SYNOPSIS")) {
        if (line == ".br") {
            synopses.emplace_back();
            continue;
        }
        const std::string text = roff_line(line);
        std::string& synopsis = synopses.back();
        synopsis += (synopsis.empty() || text.empty() ? "" : " ") + text;
    }
    for (std::string& synopsis : synopses) {
        synopsis = std::regex_replace(synopsis, std::regex(" \\.\\.\\."), "...");
    }
    return synopses;
}

// The lines of a verb's synopsis: "grp list ..." for list.
std::vector<std::string> of_verb(const std::vector<std::string>& synopses, const grp::verb& v) {
    std::vector<std::string> found;
    const std::string start = std::string("grp ") + v.name + " ";
    for (const std::string& synopsis : synopses) {
        if (synopsis.compare(0, start.size(), start) == 0) {
            found.push_back(synopsis);
        }
    }
    return found;
}

// What grp help VERB prints.
std::string help_of(const grp::verb& v) {
    fixture::output_capture out;
    fixture::output_capture err;
    const char* argv[] = {"grp", "help", v.name};
    grp::run(3, argv, out.stream, err.stream);
    return fixture::normalize_newlines(out.take());
}

// Every option a table ties another to is one of that table's.
TEST(verb_docs, each_option_goes_together_with_options_of_its_own_table) {
    grp::verb_list all = grp::all_verbs();
    for (std::size_t k = 0; k < all.count; ++k) {
        const grp::option_table table = all.verbs[k]->options;
        for (std::size_t j = 0; j < table.count; ++j) {
            for (const char* other : {table.options[j].instead_of, table.options[j].goes_with}) {
                bool found = other == nullptr;
                for (std::size_t i = 0; !found && i < table.count; ++i) {
                    found = i != j && table.options[i].long_name != nullptr &&
                            std::strcmp(table.options[i].long_name, other) == 0;
                }
                EXPECT_TRUE(found) << all.verbs[k]->name << ": " << other;
            }
        }
    }
}

// grp help VERB, the man page's SYNOPSIS and the README's block of
// synopses say for each verb what its table makes, which options go
// together included.
TEST(verb_docs, help_the_man_page_and_the_readme_show_the_synopsis_of_the_table) {
    const std::string readme = read_source("README.md");
    const std::string man = read_source("man/grp.1");
    if (readme.empty() || man.empty()) {
        GTEST_SKIP() << "the sources are not readable from here";
    }
    const std::vector<std::string> in_man = man_synopses(man);
    const std::size_t block = readme.find("\n## grp\n\n```\n");
    ASSERT_NE(block, std::string::npos);
    std::istringstream readme_lines(
        readme.substr(block + 13, readme.find("```", block + 13) - block - 13));
    std::vector<std::string> in_readme;
    for (std::string line; std::getline(readme_lines, line);) {
        in_readme.push_back(line);
    }
    grp::verb_list all = grp::all_verbs();
    for (std::size_t k = 0; k < all.count; ++k) {
        const grp::verb& v = *all.verbs[k];
        const std::string synopsis = grp::synopsis_of(v);
        EXPECT_EQ(of_verb(in_man, v), std::vector<std::string>{synopsis}) << "man/grp.1";
        EXPECT_EQ(of_verb(in_readme, v), std::vector<std::string>{synopsis}) << "README.md";
        if (v.not_here == nullptr || v.not_here() == nullptr) {
            EXPECT_EQ(help_of(v).substr(0, synopsis.size() + 8), "usage: " + synopsis + "\n");
        }
    }
    EXPECT_EQ(grp::synopsis_of(grp::list_verb),
              "grp list [-l | --json [--sums]] ARCHIVE [NAME...]");
}

// The verbs whose statuses the man page's EXIT STATUS and the README's
// table say, verb by verb: each verb once, in the same rows in both.
TEST(verb_docs, the_man_page_and_the_readme_say_one_exit_status_for_each_verb) {
    const std::string readme = read_source("README.md");
    const std::string man = read_source("man/grp.1");
    if (readme.empty() || man.empty()) {
        GTEST_SKIP() << "the sources are not readable from here";
    }
    std::vector<std::string> in_man;
    const std::vector<std::string> lines = man_section(man, "EXIT STATUS");
    std::size_t verb_by_verb = 0;  // after the statuses' own paragraphs
    while (verb_by_verb < lines.size() && lines[verb_by_verb].rfind("Verb by verb", 0) != 0) {
        ++verb_by_verb;
    }
    for (std::size_t k = verb_by_verb; k + 1 < lines.size(); ++k) {
        if (lines[k] == ".TP" &&
            (lines[k + 1].compare(0, 3, ".B ") == 0 || lines[k + 1].compare(0, 4, ".BR ") == 0)) {
            in_man.push_back(roff_line(lines[k + 1]));
        }
    }
    std::vector<std::string> in_readme;
    const std::regex row(R"(\n\| (`[a-z-]+`(, `[a-z-]+`)*) \|)");
    for (std::sregex_iterator m(readme.begin(), readme.end(), row), end; m != end; ++m) {
        in_readme.push_back(std::regex_replace((*m)[1].str(), std::regex("`"), ""));
    }
    EXPECT_EQ(in_man, in_readme);

    std::multiset<std::string> said;
    for (const std::string& verbs : in_man) {
        std::istringstream names(verbs);
        for (std::string name; std::getline(names, name, ',');) {
            said.insert(name.substr(name.find_first_not_of(' ')));
        }
    }
    std::multiset<std::string> every = {"help", "--version"};
    grp::verb_list all = grp::all_verbs();
    for (std::size_t k = 0; k < all.count; ++k) {
        every.insert(all.verbs[k]->name);
    }
    EXPECT_EQ(said, every);
}

}  // namespace

/*
 * Turns the result records of a folder comparison, a test or an edit into one line of text each,
 * without the newline. The overloads of words_of share no state: each builds its line from the
 * record alone, passing names through shown_name and numbers through counted or with_commas. For a
 * test problem, words_of writes the entry numbers and the name, and what_is_found adds the words
 * after the colon.
 */
#include "engine/record_words.h"

namespace engine {

namespace {

// Gives only the part after "NUMBER NAME: ". The first two findings have no such part, as words_of
// returns their whole line before calling here; they would yield an empty string.
std::string what_is_found(const test_problem& p) {
    switch (p.what) {
        case finding::negative_count:
        case finding::record_cut_short:
            break;
        case finding::data_past_end:
            return "data ends past the end of the archive";
        case finding::name_refused:
            return "name refused on every platform";
        case finding::name_refused_on_windows:
            return "name refused on Windows (a device name or ':')";
        case finding::name_windows_cannot_create:
            return "name Windows cannot create (one of < > \" | ? * or a control byte)";
        case finding::name_changed_on_windows:
            return "Windows drops a trailing dot or blank: written under another name";
        case finding::replaces:
            // Entries are counted from 0 in the record and from 1 in the text. A run cannot name
            // one replaced entry: first 2 and last 4 give "3-5 NAME: same name as the entry before
            // each, which each replaces".
            return p.first == p.last
                       ? "same name as entry " + std::to_string(p.other + 1) + ", which it replaces"
                       : "same name as the entry before each, which each replaces";
        case finding::same_file_on_windows:
            return "on Windows the same file as entry " + std::to_string(p.other + 1) + " (" +
                   shown_name(p.other_name) + "), which it replaces";
        case finding::short_name_of:
            return "on Windows this may be the short name of entry " + std::to_string(p.other + 1) +
                   " (" + shown_name(p.other_name) + ")";
    }
    return {};
}

}  // namespace

std::string words_of(const folder_difference& d) {
    // The letter becomes a string first, since adding two chars would add their codes.
    return std::string(1, d.letter) + ' ' + shown_name(d.name);
}

std::string words_of(const test_problem& p) {
    // This one concerns the archive as a whole, so it must return before an entry number is
    // written.
    if (p.what == finding::negative_count) {
        return "entry count " + std::to_string(p.entry_count) +
               " is negative: no entry is unpacked";
    }
    if (p.what == finding::record_cut_short) {
        return std::to_string(p.first + 1) + ": record cut short: the directory ends early";
    }
    std::string line = std::to_string(p.first + 1);
    if (p.last != p.first) {
        line += '-' + std::to_string(p.last + 1);
    }
    return line + ' ' + shown_name(p.name) + ": " + what_is_found(p);
}

std::string words_of(const test_summary& s) {
    return counted(s.entries, "entry", "entries") + ", " + counted(s.bytes, "byte", "bytes") +
           " of data: " +
           (s.problems == 0 ? std::string("all is well")
                            : counted(s.problems, "problem", "problems"));
}

std::string words_of(const edit_summary& s) {
    // Each count, and what the last number is: the new archive's size;
    // spans nothing uses any more stay as zeros, which compact gives back.
    std::string line = with_commas(s.replaced) + " replaced, " + with_commas(s.added) + " added, " +
                       with_commas(s.removed) + " removed";
    // Renames and zeroed bytes are mentioned only when there are some; the other counts appear
    // even at 0.
    if (s.renamed != 0) {
        line += ", " + with_commas(s.renamed) + " renamed";
    }
    line += ": the new archive holds " + counted(s.size, "byte", "bytes");
    if (s.zeroed != 0) {
        line += "; " + counted(s.zeroed, "byte", "bytes") +
                " left as zeros: grp compact gives them back";
    }
    return line;
}

}  // namespace engine

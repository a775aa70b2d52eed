// The console and the process around the programs: a window that must not
// close on the last message, standard streams that may be terminals, the
// signals a program ignores, the platform's way to ask for help.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

// What decides whether a program waits before it exits. Windows opens a
// console for a program started from Explorer (a double-click, an archive
// dropped on it) and closes it the moment the program exits, taking the
// last message with it.
struct console_facts {
    unsigned processes_on_console;  // 0 without a console
    bool input_is_console;
    bool output_is_console;
};

// Only when no other process shares the console and both standard input
// and output are that console: waiting at any other time would hold up a
// script or a pipe.
bool waits_before_exit(const console_facts& facts);

// The facts of this process: on POSIX never a console of its own.
console_facts read_console_facts();

// When waits_before_exit says so, prints a blank line and "Press Enter to
// close this window." on out and waits for Enter or the end of input.
void hold_console_window(std::FILE* out);

// Makes the process ready to run: on POSIX a reader of standard output that
// went away or a file size limit must show as a failed write, not end the
// process with a signal.
void prepare_process();

// The platform's own way to ask a program for help ("/?" on Windows), or
// null where there is none beyond -h and --help.
const char* help_switch();

// Whether the stream goes to a terminal (a console on Windows), where a
// progress line is of use.
bool is_terminal(std::FILE* stream);

// Where a program's manual is read here: its man page on POSIX
// ("grp(1)"), the README.txt beside the programs on Windows.
const char* manual_of(const char* man_page);

// Whether a user's program can mount a folder of its own making here, as
// FUSE lets one on Linux: where it cannot (Windows), grp offers no mount.
bool user_mounts();

// Whether bytes 0x80 to 0x9F are control codes where the tool prints: on a
// POSIX terminal they are (0x9B starts a command, and so does its UTF-8 form
// 0xC2 0x9B); a Windows console shows them as letters of its code page.
bool c1_bytes_are_controls();

// The handles open now but the standard streams: what this process was
// given. From now on they are kept from the programs it starts.
std::vector<std::intptr_t> handles_given();

// A process going on in the background lets go of what its caller gave
// it: kept becomes the system's empty device (/dev/null), and every other
// handle of given is closed. POSIX only.
void let_go_of(const std::vector<std::intptr_t>& given, const file* kept);

// Runs the program, found as a shell finds it, with argv (its name first)
// and waits for it: its exit status, or -1 when it could not be run or did
// not exit. POSIX only.
int run_program(const std::vector<std::string>& argv);

// A line in the system's log under who's name, for a process whose
// standard error is gone. POSIX only.
void log_to_system(const char* who, const std::string& line);

}  // namespace platform

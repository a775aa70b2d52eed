/*
 * Hands the command line and the standard streams to grp::run and returns its status.
 */
#include <cstdio>

#include "grp/command.h"
#include "platform/console.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    platform::prepare_process();
    int status = grp::run(argc, argv, stdout, stderr);
    platform::hold_console_window(stdout);
    return status;
}

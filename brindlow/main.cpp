/*
 * Prepares the process, runs brindlow, holds the console window and returns the run's status.
 */
#include <cstdio>

#include "brindlow/run.h"
#include "platform/console.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    platform::prepare_process();
    int status = brindlow::run(argc, argv, brindlow::default_env());
    platform::hold_console_window(stdout);
    return status;
}

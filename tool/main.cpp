/*
 * Prepares the process first, then returns the run's status as exit code.
 */
#include "platform/platform.h"
#include "tool/run.h"

int main(int argc, char** argv) {
    platform::prepare_process();
    return tool::run(argc, argv, tool::default_env());
}

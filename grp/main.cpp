#include <cstdio>

#include "grp/command.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    platform::prepare_process();
    return grp_command::run(argc, argv, grp_command::streams{stdout, stderr});
}

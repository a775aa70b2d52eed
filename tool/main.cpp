#include "tool/run.h"

int main(int argc, char** argv) {
    return tool::run(argc, argv, tool::default_env());
}

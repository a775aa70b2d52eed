/* The create-only floor: creates, writes and closes count files of size
 * bytes each, from memory, the least any unpacker of those files must do.
 *   create_floor OUTPUT_DIR COUNT SIZE
 * Names are F00000.BIN, F00001.BIN, ... as in the benchmark's archive. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        fputs("usage: create_floor OUTPUT_DIR COUNT SIZE\n", stderr);
        return 1;
    }
    long count = atol(argv[2]);
    size_t size = (size_t)atol(argv[3]);
    char* data = malloc(size ? size : 1);
    if (data == NULL) {
        return 1;
    }
    for (size_t i = 0; i < size; ++i) {
        data[i] = (char)(i * 131 + 7);
    }
    mkdir(argv[1], 0777);
    char path[4096];
    for (long i = 0; i < count; ++i) {
        snprintf(path, sizeof path, "%s/F%05ld.BIN", argv[1], i);
        int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || write(fd, data, size) != (ssize_t)size) {
            perror(path);
            return 1;
        }
        close(fd);
    }
    free(data);
    return 0;
}

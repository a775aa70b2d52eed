/* Would a second thread make extracting many small files faster? The
 * entries of a GRP archive whose COUNT entries of SIZE bytes lie back to
 * back after the directory (the benchmark's small.grp) are written as files
 * into a new folder OUT, three ways:
 *   1  one thread reads each entry (pread) and creates its file;
 *   2  a thread reads the entries into a ring of 256 while another creates
 *      the files: the reading off the creating thread's back;
 *   3  two threads, each reading and creating every other entry.
 *   thread_probe MODE ARCHIVE OUT COUNT SIZE
 * Time each with the output removed and sync done between runs, on all
 * cores and under taskset -c 0,1. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
static int arch, dirfd_;
static long count;
static size_t size;
static long data_at;
static void make(long i, const char* buf) {
    char name[32];
    snprintf(name, sizeof name, "F%05ld.BIN", i);
    int fd = openat(dirfd_, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 || write(fd, buf, size) != (ssize_t)size) {
        perror(name);
        exit(1);
    }
    close(fd);
}
#define RING 256
static char* ring;
static atomic_long produced, consumed;
static void* reader(void* x) {
    (void)x;
    for (long i = 0; i < count; i++) {
        while (i - atomic_load(&consumed) >= RING)
            ;
        if (pread(arch, ring + (i % RING) * size, size, data_at + i * size) != (ssize_t)size)
            exit(2);
        atomic_store(&produced, i + 1);
    }
    return 0;
}
static void* half(void* x) {
    long k = (long)x;
    char* buf = malloc(size);
    for (long i = k; i < count; i += 2) {
        if (pread(arch, buf, size, data_at + i * size) != (ssize_t)size)
            exit(2);
        make(i, buf);
    }
    return 0;
}
int main(int argc, char** argv) {
    if (argc != 6) {
        fputs("usage: thread_probe MODE ARCHIVE OUT COUNT SIZE\n", stderr);
        return 1;
    }
    int mode = atoi(argv[1]);
    arch = open(argv[2], O_RDONLY);
    mkdir(argv[3], 0777);
    dirfd_ = open(argv[3], O_RDONLY | O_DIRECTORY);
    count = atol(argv[4]);
    size = atol(argv[5]);
    data_at = 44 + 30 * count;
    if (mode == 1) {
        char* buf = malloc(size);
        for (long i = 0; i < count; i++) {
            if (pread(arch, buf, size, data_at + i * size) != (ssize_t)size)
                exit(2);
            make(i, buf);
        }
    } else if (mode == 2) {
        ring = malloc(RING * size);
        pthread_t t;
        pthread_create(&t, 0, reader, 0);
        for (long i = 0; i < count; i++) {
            while (atomic_load(&produced) <= i)
                ;
            make(i, ring + (i % RING) * size);
            atomic_store(&consumed, i + 1);
        }
        pthread_join(t, 0);
    } else {
        pthread_t t;
        pthread_create(&t, 0, half, (void*)1);
        half((void*)0);
        pthread_join(t, 0);
    }
    return 0;
}

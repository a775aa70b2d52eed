/* The durable floor of the writing verbs: the bytes of the inputs, one after
 * the other, written through one 1 MiB buffer into a new file beside
 * OUTPUT, flushed, renamed over OUTPUT, and the folder flushed: what any
 * tool must do to leave such a file safely on the disk.
 *   durable_floor OUTPUT PATH...
 * A PATH is a file, or a folder whose files are taken in the order the
 * system lists them; each is opened, looked at once (fstat) and read until
 * it ends. A header of 44 + 30 bytes a file is written first, as an
 * archive's would be. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define BUFFER_SIZE (1 << 20)

static char* buffer;
static size_t fill;
static int out;

static void fail(const char* what) {
    perror(what);
    exit(1);
}

static void drain(void) {
    if (fill != 0 && write(out, buffer, fill) != (ssize_t)fill) {
        fail("write");
    }
    fill = 0;
}

static void take(int dir, const char* name) {
    int fd = openat(dir, name, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        fail(name);
    }
    for (;;) {
        if (fill == BUFFER_SIZE) {
            drain();
        }
        ssize_t got = read(fd, buffer + fill, BUFFER_SIZE - fill);
        if (got < 0) {
            fail(name);
        }
        if (got == 0) {
            break;
        }
        fill += (size_t)got;
        if ((off_t)got == st.st_size) {
            break; /* all of a small file in one read */
        }
    }
    close(fd);
}

static long count_files(int argc, char** argv) {
    long count = 0;
    for (int i = 2; i < argc; ++i) {
        DIR* d = opendir(argv[i]);
        if (d == NULL) {
            ++count;
            continue;
        }
        for (struct dirent* e; (e = readdir(d)) != NULL;) {
            count += e->d_name[0] != '.';
        }
        closedir(d);
    }
    return count;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fputs("usage: durable_floor OUTPUT PATH...\n", stderr);
        return 1;
    }
    if (posix_memalign((void**)&buffer, 4096, BUFFER_SIZE) != 0) {
        return 1;
    }
    char temp[4096];
    snprintf(temp, sizeof temp, "%s.floor.tmp", argv[1]);
    out = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        fail(temp);
    }
    /* The header by writes of its own, so that the data land in the buffer
     * at the offsets they have in their files, as grp's do. */
    long header = 44 + 30 * count_files(argc, argv);
    memset(buffer, 0, BUFFER_SIZE);
    while (header > 0) {
        fill = header < BUFFER_SIZE ? (size_t)header : BUFFER_SIZE;
        header -= (long)fill;
        drain();
    }
    for (int i = 2; i < argc; ++i) {
        DIR* d = opendir(argv[i]);
        if (d == NULL) {
            take(AT_FDCWD, argv[i]);
            continue;
        }
        for (struct dirent* e; (e = readdir(d)) != NULL;) {
            if (e->d_name[0] != '.') {
                take(dirfd(d), e->d_name);
            }
        }
        closedir(d);
    }
    drain();
    if (fsync(out) != 0 || close(out) != 0 || rename(temp, argv[1]) != 0) {
        fail(argv[1]);
    }
    char* slash = strrchr(argv[1], '/');
    if (slash != NULL) {
        *slash = '\0';
    }
    int folder = open(slash != NULL ? argv[1] : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || fsync(folder) != 0) {
        fail("folder");
    }
    close(folder);
    free(buffer);
    return 0;
}

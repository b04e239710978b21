// cpu_floor.c: the least CPU a conversion can cost: each line found and copied out once.
//
//   cpu_floor LIST OUT
//
// Reads LIST in large blocks, finds each line end with memchr, copies every
// line into an output buffer (a line cut by a block's end is joined in the
// buffer), writes the buffer to OUT in large blocks, and prints how many
// lines it copied. No sync: its user time is what the bench compares with
// the conversion's, the I/O floor being measured on its own.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { BLOCK_SIZE = 256 * 1024, OUT_SIZE = 256 * 1024 };

static char block[BLOCK_SIZE] __attribute__((aligned(64)));
static char out[OUT_SIZE + BLOCK_SIZE] __attribute__((aligned(64)));

static int flush_out(int fd, size_t* used) {
  size_t done = 0;
  while (done < *used) {
    ssize_t n = write(fd, out + done, *used - done);
    if (n <= 0) return -1;
    done += (size_t)n;
  }
  *used = 0;
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: cpu_floor LIST OUT\n");
    return 2;
  }
  int in = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    perror(argv[1]);
    return 1;
  }
  int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    perror(argv[2]);
    return 1;
  }
  size_t used = 0;
  unsigned long lines = 0;
  ssize_t got;
  while ((got = read(in, block, sizeof block)) > 0) {
    const char* p = block;
    const char* end = block + got;
    while (p < end) {
      const char* nl = memchr(p, '\n', (size_t)(end - p));
      size_t length = nl ? (size_t)(nl - p) + 1 : (size_t)(end - p);
      memcpy(out + used, p, length);
      used += length;
      p += length;
      if (nl) ++lines;
      if (used >= OUT_SIZE && flush_out(fd, &used) != 0) {
        perror(argv[2]);
        return 1;
      }
    }
  }
  if (got < 0) {
    perror(argv[1]);
    return 1;
  }
  if (flush_out(fd, &used) != 0 || close(fd) != 0) {
    perror(argv[2]);
    return 1;
  }
  close(in);
  printf("%lu\n", lines);
  return 0;
}

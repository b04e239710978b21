// floor.c: the least a run can cost, each list read once and one open, read and close per message.
//
//   floor DIR [LIST...]
//
// Reads every LIST whole, as `cat LIST... > /dev/null` would but without a
// process of its own (so that both sides of a comparison start one process),
// then the first 190 bytes (a stored message's header) of every file in DIR
// whose name ends in ".msg" in any letter case, hidden files left out, and
// prints how many headers it read. Nothing else is asked of the disk: no
// stat, no sorting, and a name that is no readable file counts as not read.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

enum { HEADER_SIZE = 190, PATH_SIZE = 4096, BLOCK_SIZE = 256 * 1024 };

static char block[BLOCK_SIZE];

static int read_whole(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t got;
  while ((got = read(fd, block, sizeof block)) > 0) {
  }
  close(fd);
  return got < 0 ? -1 : 0;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: floor DIR [LIST...]\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    if (read_whole(argv[i]) != 0) {
      perror(argv[i]);
      return 1;
    }
  }
  DIR* dir = opendir(argv[1]);
  if (!dir) {
    perror(argv[1]);
    return 1;
  }
  // The directory's path is joined to each name, as a program that takes the
  // directory from its configuration does.
  char path[PATH_SIZE];
  size_t dir_length = strlen(argv[1]);
  if (dir_length + 2 > sizeof path) return 1;
  memcpy(path, argv[1], dir_length);
  if (dir_length == 0 || path[dir_length - 1] != '/') path[dir_length++] = '/';
  char header[HEADER_SIZE];
  unsigned long read_count = 0;
  for (struct dirent* entry; (entry = readdir(dir));) {
    const char* name = entry->d_name;
    size_t length = strlen(name);
    if (name[0] == '.' || length < 4 || strcasecmp(name + length - 4, ".msg") != 0) continue;
    if (dir_length + length + 1 > sizeof path) continue;
    memcpy(path + dir_length, name, length + 1);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    if (read(fd, header, sizeof header) == (ssize_t)sizeof header) ++read_count;
    close(fd);
  }
  closedir(dir);
  printf("%lu\n", read_count);
  return 0;
}

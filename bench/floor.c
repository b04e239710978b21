// floor.c: the least a netmail scan can cost, one open, read and close per message.
//
//   floor DIR
//
// Reads the first 190 bytes (a stored message's header) of every file in DIR
// whose name ends in ".msg" in any letter case, hidden files left out, and
// prints how many it read. Nothing else is asked of the disk: no stat, no
// sorting, and a name that is no readable file simply counts as not read.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

enum { HEADER_SIZE = 190, PATH_SIZE = 4096 };

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: floor DIR\n");
    return 2;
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

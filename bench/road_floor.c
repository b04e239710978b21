// road_floor.c: the least a run with a reply costs: its text kept, the list replaced with it, the keep emptied.
//
//   road_floor JOURNAL LIST NEW_AREAS MSG...
//
// Appends the body of every MSG (behind its 190-byte header) to JOURNAL and
// syncs it; copies LIST and then NEW_AREAS (the lines that the reply adds)
// into LIST.new, syncs it, renames it over LIST and syncs the directory;
// empties JOURNAL and syncs it; removes every MSG. No parsing of any kind:
// what moving the bytes of a harvest, a merge and a safe replace costs.
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { HEADER_SIZE = 190, PATH_SIZE = 4096, BLOCK_SIZE = 256 * 1024 };

static char block[BLOCK_SIZE];

static int copy_into(int out, const char* path, off_t skip) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0 || lseek(fd, skip, SEEK_SET) != skip) return -1;
  ssize_t got;
  while ((got = read(fd, block, sizeof block)) > 0)
    if (write(out, block, (size_t)got) != got) return -1;
  close(fd);
  return got < 0 ? -1 : 0;
}

static int fail(const char* what) {
  perror(what);
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: road_floor JOURNAL LIST NEW_AREAS MSG...\n");
    return 2;
  }
  const char* journal = argv[1];
  const char* list = argv[2];
  int jfd = open(journal, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (jfd < 0) return fail(journal);
  for (int i = 4; i < argc; ++i)
    if (copy_into(jfd, argv[i], HEADER_SIZE) != 0) return fail(argv[i]);
  if (fsync(jfd) != 0) return fail(journal);

  char temp[PATH_SIZE];
  snprintf(temp, sizeof temp, "%s.new", list);
  int out = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return fail(temp);
  if (copy_into(out, list, 0) != 0 || copy_into(out, argv[3], 0) != 0) return fail(list);
  if (fsync(out) != 0 || close(out) != 0) return fail(temp);
  if (rename(temp, list) != 0) return fail(list);
  char dir_name[PATH_SIZE];
  snprintf(dir_name, sizeof dir_name, "%s", list);
  int dir = open(dirname(dir_name), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || fsync(dir) != 0) return fail("directory");
  close(dir);

  if (ftruncate(jfd, 0) != 0 || fsync(jfd) != 0) return fail(journal);
  close(jfd);
  for (int i = 4; i < argc; ++i)
    if (unlink(argv[i]) != 0) return fail(argv[i]);
  return 0;
}

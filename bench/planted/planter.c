// A neighbour in a shared log folder: as uid 65534 it plants an empty file
// under the successor of every log file of another owner that appears in the
// folder (watched with inotify), as quickly as a local user could. Run as
// root until killed:  planter FOLDER
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

static const char kStem[] = "Tarnwick.Korvanes.Notation";

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int folder = open(argv[1], O_RDONLY | O_DIRECTORY);
  int watch = inotify_init1(0);
  if (folder < 0 || watch < 0 || inotify_add_watch(watch, argv[1], IN_CREATE) < 0) return 2;
  char events[65536] __attribute__((aligned(__alignof__(struct inotify_event))));
  for (;;) {
    ssize_t n = read(watch, events, sizeof events);
    if (n <= 0) return 1;
    for (char* p = events; p < events + n;) {
      const struct inotify_event* e = (const struct inotify_event*)p;
      p += sizeof *e + e->len;
      size_t stem = strlen(kStem);
      unsigned long long sequence;
      if (e->len == 0 || strncmp(e->name, kStem, stem) != 0) continue;
      if (strcmp(e->name + stem, ".txt") == 0) {
        sequence = 0;
      } else if (e->name[stem] == '_') {
        sequence = strtoull(e->name + stem + 1, NULL, 10);
      } else {
        continue;
      }
      struct stat st;
      if (fstatat(folder, e->name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid == 65534) continue;
      char next[256];
      snprintf(next, sizeof next, "%s_%03llu.txt", kStem, sequence + 1);
      int fd = openat(folder, next, O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) {
        if (fchown(fd, 65534, 65534) != 0) return 1;
        close(fd);
      }
    }
  }
}

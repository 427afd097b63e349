/* flock_hold FILE: holds FILE with flock(LOCK_EX), as mtools and the
 * block-device locking convention hold a disk, until it is killed. Built
 * static for the drive tests' guest, whose busybox has no flock. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: flock_hold FILE\n", stderr);
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY | O_NONBLOCK);
  if (fd < 0 || flock(fd, LOCK_EX) != 0) {
    perror(argv[1]);
    return 1;
  }
  puts("held");
  fflush(stdout);
  for (;;) pause();
}

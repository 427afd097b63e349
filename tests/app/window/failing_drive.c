/* Preloaded into setup.exe by the window test of the messages: the track
 * write (18 sectors, 9,216 bytes) numbered TARNWELL_TEST_FAIL_WRITE, counted
 * from 1, fails with EIO, as a drive with a bad spot does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

ssize_t write(int fd, const void* buffer, size_t size) {
  static ssize_t (*real)(int, const void*, size_t);
  static long count;
  if (!real) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  if (size == 9216) {
    const char* failing = getenv("TARNWELL_TEST_FAIL_WRITE");
    if (failing && ++count == atol(failing)) {
      errno = EIO;
      return -1;
    }
  }
  return real(fd, buffer, size);
}

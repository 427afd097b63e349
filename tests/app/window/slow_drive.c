/* Preloaded into setup.exe by the window test: every whole-track write (18
 * sectors, 9,216 bytes) takes 30 ms more, so that the job runs long enough
 * for screenshots of the progress page and a stop question in the middle. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

ssize_t write(int fd, const void* buffer, size_t size) {
  static ssize_t (*real)(int, const void*, size_t);
  if (!real) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  if (size == 9216) {
    const struct timespec pause = {0, 30 * 1000 * 1000};
    nanosleep(&pause, NULL);
  }
  return real(fd, buffer, size);
}

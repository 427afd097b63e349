/* Preloaded into setup.exe by the end-to-end test: notes every track that
 * the program formats on an image file (a whole-track write of the filler
 * byte 0xF6) as one line in the file named by TARNWELL_FORMAT_LOG. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void note(const void* buffer, size_t size) {
  const char* log = getenv("TARNWELL_FORMAT_LOG");
  if (!log || size != 9216) return;
  const unsigned char* p = buffer;
  for (size_t i = 0; i < size; ++i)
    if (p[i] != 0xF6) return;
  const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t (*real_write)(int, const void*, size_t) = dlsym(RTLD_NEXT, "write");
  if (real_write) real_write(fd, "track formatted\n", 16);
  close(fd);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  static ssize_t (*real)(int, const void*, size_t, off_t);
  if (!real) real = (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite");
  note(buffer, size);
  return real(fd, buffer, size, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t offset) {
  static ssize_t (*real)(int, const void*, size_t, off_t);
  if (!real) real = (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite64");
  note(buffer, size);
  return real(fd, buffer, size, offset);
}

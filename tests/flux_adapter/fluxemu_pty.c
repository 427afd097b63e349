/* The emulated flux adapter on a pseudo-terminal: prints the terminal's
 * path, then answers on it until SIGTERM or SIGINT (or until its cable is
 * pulled, when it closes the terminal as an unplugged USB device would).
 *
 *   fluxemu_pty [--log FILE] [--stats FILE] [--dump FILE] [--speed PERCENT]
 *               [--image FILE] [--load FILE] [--save FILE] [--jitter NS] [--write-protected]
 *               [--no-disk] [--no-drive] [--stuck C.H] [--underflow C.H]
 *               [--pull-at C] [--not-adapter]
 *
 * --speed 2 is a drive 2 % fast. --save keeps the disk's flux at the end and
 * --load starts with it (--image starts with a disk holding a 1.44 MB
 * image, laid out by the plain encoder): a disk written on one drive and read on another
 * (of another speed, say). The line is cleared (fluxemu_clearcomms) when
 * the host flushes the terminal, as the adapter's host tools do before they
 * change the line to 10,000 baud; the terminal runs in packet mode to see it.
 * At the end --stats gets the virtual clock and counts, --dump the disk as a
 * 1.44 MB image read by the plain decoder of simple_mfm.h. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "fluxemu_core.h"
#include "fluxemu_dump.h"

static volatile sig_atomic_t g_stop = 0;
static void on_signal(int signal_number) {
  (void)signal_number;
  g_stop = 1;
}

static void log_line(void* context, const char* line) {
  FILE* file = context;
  fprintf(file, "%s\n", line);
  fflush(file);
}

static uint64_t now_ms(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
}

/* The disk's flux in a file: for each track a 32-bit count and its values,
 * in this machine's byte order (the file never leaves it). */
static int save_disk(const struct fluxemu* emu, const char* path) {
  FILE* file = fopen(path, "wb");
  unsigned t;
  int failed = 0;
  if (!file) return -1;
  for (t = 0; t < FLUXEMU_TRACKS; ++t) {
    size_t count = 0;
    const uint32_t* flux = fluxemu_track(emu, t / 2, t % 2, &count);
    uint32_t n = (uint32_t)count;
    if (fwrite(&n, sizeof n, 1, file) != 1 || (n && fwrite(flux, sizeof *flux, n, file) != n)) failed = 1;
  }
  return fclose(file) != 0 || failed ? -1 : 0;
}

static int load_disk(struct fluxemu* emu, const char* path) {
  FILE* file = fopen(path, "rb");
  unsigned t;
  int failed = 0;
  if (!file) return -1;
  for (t = 0; t < FLUXEMU_TRACKS && !failed; ++t) {
    uint32_t n = 0, *flux;
    if (fread(&n, sizeof n, 1, file) != 1 || n > 10000000u) {
      failed = 1;
      break;
    }
    flux = malloc((n ? n : 1) * sizeof *flux);
    if (!flux || (n && fread(flux, sizeof *flux, n, file) != n) || fluxemu_settrack(emu, t / 2, t % 2, flux, n) != 0)
      failed = 1;
    free(flux);
  }
  fclose(file);
  return failed ? -1 : 0;
}

static int track_of(const char* text) {
  int cylinder = 0, head = 0;
  if (sscanf(text, "%d.%d", &cylinder, &head) != 2 || cylinder < 0 || head < 0 || head > 1) {
    fprintf(stderr, "fluxemu_pty: a track is CYLINDER.HEAD, not %s\n", text);
    exit(2);
  }
  return cylinder * 2 + head;
}

static void write_stats(const char* path, const struct fluxemu* emu) {
  FILE* file = fopen(path, "w");
  if (!file) return;
  fprintf(file, "clock_ticks %llu\nrevolution_ticks %llu\nrevolutions %.3f\nwrites %lu\nreads %lu\nseeks %lu\n",
          (unsigned long long)fluxemu_clock(emu), (unsigned long long)fluxemu_revolution(emu),
          (double)fluxemu_clock(emu) / (double)fluxemu_revolution(emu), fluxemu_count(emu, 'w'),
          fluxemu_count(emu, 'r'), fluxemu_count(emu, 's'));
  fclose(file);
}

int main(int argc, char** argv) {
  struct fluxemu_options options;
  const char *log_path = NULL, *stats_path = NULL, *dump_path = NULL, *load_path = NULL, *save_path = NULL,
             *image_path = NULL;
  FILE* log = NULL;
  struct fluxemu* emu;
  struct termios raw;
  struct sigaction action;
  int master, one = 1, slave_open = 0, i;
  unsigned char buffer[65537];

  fluxemu_defaults(&options);
  for (i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : NULL;
    if (!strcmp(a, "--log") && value)
      log_path = argv[++i];
    else if (!strcmp(a, "--stats") && value)
      stats_path = argv[++i];
    else if (!strcmp(a, "--dump") && value)
      dump_path = argv[++i];
    else if (!strcmp(a, "--speed") && value)
      options.speed = 1.0 + atof(argv[++i]) / 100.0;
    else if (!strcmp(a, "--load") && value)
      load_path = argv[++i];
    else if (!strcmp(a, "--image") && value)
      image_path = argv[++i];
    else if (!strcmp(a, "--save") && value)
      save_path = argv[++i];
    else if (!strcmp(a, "--jitter") && value)
      options.jitter_ticks = (uint32_t)(atof(argv[++i]) * options.sample_hz / 1e9);
    else if (!strcmp(a, "--write-protected"))
      options.write_protected = 1;
    else if (!strcmp(a, "--no-disk"))
      options.no_disk = 1;
    else if (!strcmp(a, "--no-drive"))
      options.no_drive = 1;
    else if (!strcmp(a, "--not-adapter"))
      options.not_adapter = 1;
    else if (!strcmp(a, "--stuck") && value)
      options.stuck_track = track_of(argv[++i]);
    else if (!strcmp(a, "--underflow") && value)
      options.underflow_track = track_of(argv[++i]);
    else if (!strcmp(a, "--pull-at") && value)
      options.pull_at_cylinder = atoi(argv[++i]);
    else {
      fprintf(stderr, "fluxemu_pty: unknown option %s\n", a);
      return 2;
    }
  }

  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    perror("fluxemu_pty: pseudo-terminal");
    return 1;
  }
  if (tcgetattr(master, &raw) == 0) {
    cfmakeraw(&raw);
    tcsetattr(master, TCSANOW, &raw);
  }
  ioctl(master, TIOCPKT, &one);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  if (log_path && !(log = fopen(log_path, "w"))) {
    perror(log_path);
    return 1;
  }
  emu = fluxemu_new(&options);
  if (!emu) return 1;
  if (log) fluxemu_setlog(emu, log_line, log);
  if (image_path && fluxemu_loadimage(emu, image_path) != 0) {
    fprintf(stderr, "fluxemu_pty: cannot load the image %s\n", image_path);
    return 1;
  }
  if (load_path && load_disk(emu, load_path) != 0) {
    fprintf(stderr, "fluxemu_pty: cannot load %s\n", load_path);
    return 1;
  }

  memset(&action, 0, sizeof action);
  action.sa_handler = on_signal;
  sigaction(SIGTERM, &action, NULL);
  sigaction(SIGINT, &action, NULL);
  signal(SIGPIPE, SIG_IGN);

  printf("%s\n", ptsname(master));
  fflush(stdout);

  while (!g_stop && !fluxemu_unplugged(emu)) {
    size_t pending = 0;
    const uint8_t* out = fluxemu_output(emu, &pending);
    struct pollfd wait;
    wait.fd = master;
    wait.events = POLLIN | (pending ? POLLOUT : 0);
    wait.revents = 0;
    if (poll(&wait, 1, 100) < 0) continue;
    if (wait.revents & POLLIN) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        slave_open = 1;
        if (buffer[0] == TIOCPKT_DATA)
          fluxemu_input(emu, buffer + 1, (size_t)n - 1, now_ms());
        else if (buffer[0] & (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE))
          fluxemu_clearcomms(emu);
        continue;
      }
    }
    if (wait.revents & (POLLHUP | POLLERR)) {
      /* Nobody has the terminal open: what waited for them is dropped. */
      if (slave_open) {
        slave_open = 0;
        fluxemu_clearcomms(emu);
        if (log) log_line(log, "Closed");
      }
      usleep(10000);
      continue;
    }
    if (pending && (wait.revents & POLLOUT)) {
      ssize_t n = write(master, out, pending);
      if (n > 0) fluxemu_consumed(emu, (size_t)n);
    }
  }
  close(master);
  if (stats_path) write_stats(stats_path, emu);
  if (save_path && save_disk(emu, save_path) != 0) fprintf(stderr, "fluxemu_pty: could not write %s\n", save_path);
  if (dump_path && fluxemu_dump(emu, dump_path, log ? log_line : NULL, log) != 0)
    fprintf(stderr, "fluxemu_pty: could not write %s\n", dump_path);
  fluxemu_free(emu);
  if (log) fclose(log);
  return 0;
}

/* flux_usbip: the emulated flux adapter (tests/flux_adapter/fluxemu_core.h)
 * as a USB CDC-ACM device, served over USB/IP on its standard input and
 * output (qemu's guestfwd runs it per connection, the guest's vhci-hcd
 * attaches it as a high-speed device and its own cdc_acm driver makes
 * /dev/ttyACM0 of it), for the drive tests.
 *
 *   flux_usbip --log FILE [--image FILE] [--dump FILE] [--stats FILE]
 *              [--write-protected] [--pull-at C] [--jitter NS] [--speed PERCENT]
 *
 * --image puts a 1.44 MB image on the disk first (a blank disk without it). *
 * The log gets the emulator's line per command and one line per control
 * request of the serial line. The connection's end (the guest powered off)
 * ends the program: --stats then gets the virtual clock and counts, --dump
 * the disk as a 1.44 MB image read by the plain decoder of simple_mfm.h.
 *
 * USB ids are the adapter's own (1209:4d69); a line set to 10,000 baud
 * clears the adapter's communications, as its host tools use it.
 *
 * Unlike the UFI drive, a serial device leaves URBs waiting: the driver
 * keeps reads queued on the bulk IN endpoint and one on the interrupt
 * endpoint while the terminal is open. They are answered as the adapter
 * has bytes to send, or given back when the driver unlinks them. */
#define _GNU_SOURCE
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <signal.h>
#include <unistd.h>

#include "fluxemu_core.h"
#include "fluxemu_dump.h"

/* USB/IP */
enum { kCmdSubmit = 1, kCmdUnlink = 2, kRetSubmit = 3, kRetUnlink = 4 };
enum { kDirOut = 0, kDirIn = 1 };
enum { kHeaderBytes = 48 };
enum { kEpOut = 1, kEpIn = 2, kEpNotify = 3 };
enum { kMaxPacket = 512, kLargestUrb = 65536, kWaiting = 64 };
#define EPIPE_STATUS (-32)
#define ECONNRESET_STATUS (-104)

static FILE* logFile;
static struct fluxemu* emu;
static const char *dumpPath, *statsPath;

/* URBs the device holds until it has something to say. */
static struct { uint32_t seqnum, length, ep; } waiting[kWaiting];
static int waitingCount;

static void logLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(logFile, format, args);
  va_end(args);
  fputc('\n', logFile);
  fflush(logFile);
}
static void emuLog(void* context, const char* line) {
  (void)context;
  logLine("%s", line);
}

static uint64_t nowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
}

/* The disk and the counts, when the device goes away. */
static void finish(const char* why) {
  logLine("flux_usbip: %s", why);
  if (statsPath) {
    FILE* f = fopen(statsPath, "w");
    if (f) {
      fprintf(f, "clock_ticks %llu\nrevolution_ticks %llu\nrevolutions %.3f\nwrites %lu\nreads %lu\nseeks %lu\n",
              (unsigned long long)fluxemu_clock(emu), (unsigned long long)fluxemu_revolution(emu),
              (double)fluxemu_clock(emu) / (double)fluxemu_revolution(emu), fluxemu_count(emu, 'w'),
              fluxemu_count(emu, 'r'), fluxemu_count(emu, 's'));
      fclose(f);
    }
  }
  /* The image appears whole or not at all: the test waits for it. */
  if (dumpPath) {
    char part[4096];
    snprintf(part, sizeof part, "%s.part", dumpPath);
    if (fluxemu_dump(emu, part, emuLog, NULL) != 0 || rename(part, dumpPath) != 0)
      logLine("flux_usbip: could not write %s", dumpPath);
  }
  logLine("flux_usbip: unplugged");
  exit(0);
}

static uint32_t be32(const unsigned char* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
static void put32(unsigned char* p, uint32_t v) {
  p[0] = (unsigned char)(v >> 24);
  p[1] = (unsigned char)(v >> 16);
  p[2] = (unsigned char)(v >> 8);
  p[3] = (unsigned char)v;
}

static void readAll(void* buffer, size_t length) {
  unsigned char* at = buffer;
  while (length) {
    const ssize_t n = read(0, at, length);
    if (n == 0) finish("end of stream");
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) finish("the connection failed");
    at += n;
    length -= (size_t)n;
  }
}

/* One reply in one write: the host's stack would otherwise hold back the
 * second part of it. */
static void writeAll(const void* buffer, size_t length) {
  const unsigned char* at = buffer;
  while (length) {
    const ssize_t n = write(1, at, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) finish("the connection failed");
    at += n;
    length -= (size_t)n;
  }
}

/* data goes to the host (an IN transfer); an OUT transfer reports the bytes
 * it took as taken. */
static void retSubmit(uint32_t seqnum, int status, const void* data, size_t length, size_t taken) {
  static unsigned char reply[kHeaderBytes + kLargestUrb];
  if (length > kLargestUrb) length = kLargestUrb;
  memset(reply, 0, kHeaderBytes);
  put32(reply, kRetSubmit);
  put32(reply + 4, seqnum);
  put32(reply + 20, (uint32_t)status);
  put32(reply + 24, (uint32_t)(length ? length : taken));
  if (length) memcpy(reply + kHeaderBytes, data, length);
  writeAll(reply, kHeaderBytes + length);
}

/* ---- USB ---- */

/* clang-format off */
/* USB 2.0, the communications device class, ids 1209:4d69, three strings */
static const unsigned char kDevice[18] = {18, 1, 0x00, 0x02, 0x02, 0, 0, 64, 0x09, 0x12, 0x69, 0x4D, 0x00, 0x01,
                                          1, 2, 3, 1};

/* Two interfaces: the communications class (ACM) with its notification
 * endpoint, and the data class with the two bulk endpoints. */
static const unsigned char kConfiguration[] = {
    9, 2, 67, 0, 2, 1, 0, 0x80, 250,                               /* configuration */
    9, 4, 0, 0, 1, 0x02, 0x02, 0x01, 0,                            /* interface 0: CDC ACM (AT commands) */
    5, 0x24, 0x00, 0x10, 0x01,                                     /* header, CDC 1.10 */
    5, 0x24, 0x01, 0x00, 1,                                        /* call management: data on interface 1 */
    4, 0x24, 0x02, 0x02,                                           /* ACM: line coding and serial state */
    5, 0x24, 0x06, 0, 1,                                           /* union: 0 controls 1 */
    7, 5, 0x80 | kEpNotify, 3, 16, 0, 8,                           /* notification, interrupt IN */
    9, 4, 1, 0, 2, 0x0A, 0, 0, 0,                                  /* interface 1: CDC data */
    7, 5, kEpOut, 2, kMaxPacket & 0xFF, kMaxPacket >> 8, 0,        /* bulk OUT */
    7, 5, 0x80 | kEpIn, 2, kMaxPacket & 0xFF, kMaxPacket >> 8, 0,  /* bulk IN */
};
/* clang-format on */

static size_t stringDescriptor(unsigned index, unsigned char* d) {
  static const char* const kStrings[] = {NULL, "Tarnwell test lab", "Greaseweazle", "TARNWELL-FLUX-1"};
  if (index == 0) {
    const unsigned char languages[4] = {4, 3, 0x09, 0x04};
    memcpy(d, languages, 4);
    return 4;
  }
  if (index >= sizeof kStrings / sizeof kStrings[0]) return 0;
  const char* text = kStrings[index];
  const size_t n = strlen(text);
  d[0] = (unsigned char)(2 + 2 * n);
  d[1] = 3;
  for (size_t i = 0; i < n; ++i) {
    d[2 + 2 * i] = (unsigned char)text[i];
    d[3 + 2 * i] = 0;
  }
  return 2 + 2 * n;
}

static unsigned char lineCoding[7] = {0x80, 0x25, 0, 0, 0, 0, 8}; /* 9600 baud, 8N1 */

static void control(uint32_t seqnum, const unsigned char* setup, int directionIn, const unsigned char* data,
                    size_t length) {
  static unsigned char reply[256];
  const unsigned type = setup[0], request = setup[1], value = setup[2] | setup[3] << 8;
  const unsigned wanted = setup[6] | setup[7] << 8;
  size_t n = 0;
  if (type == 0x80 && request == 6) { /* GET_DESCRIPTOR */
    switch (value >> 8) {
      case 1:
        memcpy(reply, kDevice, sizeof kDevice);
        n = sizeof kDevice;
        break;
      case 2:
        memcpy(reply, kConfiguration, sizeof kConfiguration);
        n = sizeof kConfiguration;
        break;
      case 3: n = stringDescriptor(value & 0xFF, reply); break;
      default: n = 0;
    }
    if (n == 0) {
      retSubmit(seqnum, EPIPE_STATUS, NULL, 0, 0);
      return;
    }
  } else if (type == 0x80 && request == 0) { /* GET_STATUS */
    reply[0] = reply[1] = 0;
    n = 2;
  } else if (type == 0x80 && request == 8) { /* GET_CONFIGURATION */
    reply[0] = 1;
    n = 1;
  } else if (type == 0x21 && request == 0x20 && length >= 7) { /* SET_LINE_CODING */
    memcpy(lineCoding, data, 7);
    const uint32_t baud =
        (uint32_t)data[0] | (uint32_t)data[1] << 8 | (uint32_t)data[2] << 16 | (uint32_t)data[3] << 24;
    logLine("line %u baud", baud);
    if (baud == 10000) fluxemu_clearcomms(emu);
  } else if (type == 0xA1 && request == 0x21) { /* GET_LINE_CODING */
    memcpy(reply, lineCoding, 7);
    n = 7;
  } else if (type == 0x21 && request == 0x22) { /* SET_CONTROL_LINE_STATE */
    logLine("line DTR %u RTS %u", value & 1, (value >> 1) & 1);
  } else if ((type & 0x80) == 0 && (request == 1 || request == 3 || request == 5 || request == 9 || request == 11)) {
    /* CLEAR_FEATURE, SET_FEATURE, SET_ADDRESS, SET_CONFIGURATION, SET_INTERFACE */
  } else {
    logLine("control request %02x %02x %04x not served", type, request, value);
    retSubmit(seqnum, EPIPE_STATUS, NULL, 0, 0);
    return;
  }
  if (!directionIn) {
    retSubmit(seqnum, 0, NULL, 0, length);
    return;
  }
  if (n > wanted) n = wanted;
  retSubmit(seqnum, 0, reply, n, 0);
}

/* Answers the waiting reads while the adapter has bytes to send. */
static void answerReads(void) {
  int i = 0;
  while (i < waitingCount) {
    size_t pending = 0;
    const uint8_t* out = fluxemu_output(emu, &pending);
    if (pending == 0) return;
    if (waiting[i].ep != kEpIn) {
      ++i;
      continue;
    }
    size_t n = pending < waiting[i].length ? pending : waiting[i].length;
    retSubmit(waiting[i].seqnum, 0, out, n, 0);
    fluxemu_consumed(emu, n);
    memmove(&waiting[i], &waiting[i + 1], (size_t)(waitingCount - i - 1) * sizeof waiting[0]);
    --waitingCount;
  }
}

static void hold(uint32_t seqnum, uint32_t length, uint32_t ep) {
  if (waitingCount == kWaiting) {
    logLine("flux_usbip: more than %d URBs waiting", kWaiting);
    retSubmit(seqnum, EPIPE_STATUS, NULL, 0, 0);
    return;
  }
  waiting[waitingCount].seqnum = seqnum;
  waiting[waitingCount].length = length;
  waiting[waitingCount].ep = ep;
  ++waitingCount;
}

static void unlinkUrb(uint32_t seqnum, uint32_t victim) {
  unsigned char reply[kHeaderBytes] = {0};
  int status = 0;
  for (int i = 0; i < waitingCount; ++i) {
    if (waiting[i].seqnum != victim) continue;
    memmove(&waiting[i], &waiting[i + 1], (size_t)(waitingCount - i - 1) * sizeof waiting[0]);
    --waitingCount;
    status = ECONNRESET_STATUS; /* given back unanswered */
    break;
  }
  put32(reply, kRetUnlink);
  put32(reply + 4, seqnum);
  put32(reply + 20, (uint32_t)status);
  writeAll(reply, sizeof reply);
}

int main(int argc, char** argv) {
  struct fluxemu_options options;
  const char *logPath = NULL, *imagePath = NULL;
  fluxemu_defaults(&options);
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : NULL;
    if (next && !strcmp(a, "--log"))
      logPath = argv[++i];
    else if (next && !strcmp(a, "--dump"))
      dumpPath = argv[++i];
    else if (next && !strcmp(a, "--stats"))
      statsPath = argv[++i];
    else if (!strcmp(a, "--write-protected"))
      options.write_protected = 1;
    else if (next && !strcmp(a, "--pull-at"))
      options.pull_at_cylinder = atoi(argv[++i]);
    else if (next && !strcmp(a, "--jitter"))
      options.jitter_ticks = (uint32_t)(atof(argv[++i]) * options.sample_hz / 1e9);
    else if (next && !strcmp(a, "--speed"))
      options.speed = 1.0 + atof(argv[++i]) / 100.0;
    else
      logPath = NULL, i = argc;
  }
  /* stderr may be the connection itself: say it only through the exit status */
  if (!logPath) return 2;
  logFile = fopen(logPath, "a");
  if (!logFile) return 2;
  /* Nothing may reach the stream but USB/IP. */
  dup2(fileno(logFile), 2);
  /* A connection gone while a reply is sent ends through finish(), disk dumped. */
  signal(SIGPIPE, SIG_IGN);
  emu = fluxemu_new(&options);
  if (!emu) return 2;
  fluxemu_setlog(emu, emuLog, NULL);
  if (imagePath && fluxemu_loadimage(emu, imagePath) != 0) {
    logLine("flux_usbip: %s is no 1.44 MB image", imagePath);
    return 2;
  }
  const int on = 1;
  setsockopt(1, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on); /* when it is a TCP socket */
  logLine("flux_usbip: plugged in");

  static unsigned char data[kLargestUrb];
  for (;;) {
    unsigned char h[kHeaderBytes];
    readAll(h, sizeof h);
    const uint32_t command = be32(h), seqnum = be32(h + 4), direction = be32(h + 12), ep = be32(h + 16);
    if (command == kCmdUnlink) {
      unlinkUrb(seqnum, be32(h + 20));
      continue;
    }
    if (command != kCmdSubmit) {
      logLine("unknown USB/IP command %u", command);
      return 1;
    }
    const uint32_t length = be32(h + 24), packets = be32(h + 32);
    if (length > sizeof data || (packets != 0 && packets != 0xFFFFFFFFu)) {
      logLine("URB not served: %u bytes, %u packets", length, packets);
      return 1;
    }
    size_t got = 0;
    if (direction == kDirOut && length) {
      readAll(data, length);
      got = length;
    }
    if (ep == 0) {
      control(seqnum, h + 40, direction == kDirIn, data, got);
    } else if (ep == kEpOut && direction == kDirOut) {
      fluxemu_input(emu, data, got, nowMs());
      retSubmit(seqnum, 0, NULL, 0, got);
    } else if ((ep == kEpIn || ep == kEpNotify) && direction == kDirIn) {
      hold(seqnum, length, ep); /* the notification endpoint never has news */
    } else {
      retSubmit(seqnum, EPIPE_STATUS, NULL, 0, 0);
    }
    answerReads();
    if (fluxemu_unplugged(emu)) finish("the cable is pulled");
  }
}

/* ufi_drive: a USB floppy drive of the UFI command set, served over USB/IP
 * on its standard input and output (qemu's guestfwd runs it per connection,
 * the guest's vhci-hcd attaches the device), for the drive tests.
 *
 *   ufi_drive --image FILE --log FILE [options]
 *
 * The medium is FILE, 1,474,560 bytes, written in place. The log gets one
 * line per UFI command block ("NAME fields... result | cdb HEX t=SECONDS",
 * the time since the drive was plugged in) and one per FORMAT UNIT
 * parameter list ("params HEX").
 *
 * Options, each one fault of a real drive:
 *   --cb                  Control/Bulk transport (protocol 01); default CBI (00)
 *   --write-protected     the disk's write-protect tab is open
 *   --blank               an unformatted disk: tracks read and write with a
 *                         medium error until formatted
 *   --format-fails-at T   FORMAT UNIT of track T (cylinder x 2 + head) fails
 *   --change-at-format    the disk is changed just before the first FORMAT
 *                         UNIT, which is answered with UNIT ATTENTION
 *   --format-ms N         a FORMAT UNIT takes N ms (a real drive about 1000)
 *   --track-buffer        the drive keeps the last track it moved and answers
 *                         reads of it without FUA from memory
 *   --lose-writes-at T    writes to track T reach the track buffer but not
 *                         the medium (a spot the drive does not notice is bad)
 *   --remove-at C         the drive is pulled out (the connection dropped) at
 *                         the first command that touches cylinder C
 *   --change-at C FILE    the disk is changed at the first FORMAT UNIT or
 *                         WRITE that touches cylinder C: FILE (a formatted
 *                         1.44 MB disk) takes the place of the first, and
 *                         that command is answered with UNIT ATTENTION
 *   --vendor V --model M  what INQUIRY reports (8 and 16 characters at most)
 *
 * Plain C, no library beyond libc: it runs wherever qemu runs. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { kBlock = 512, kBlocks = 2880, kTrackBlocks = 18, kTracks = 160, kDiskBytes = kBlock * kBlocks };
enum { kTrackBytes = kBlock * kTrackBlocks };

/* USB/IP */
enum { kCmdSubmit = 1, kCmdUnlink = 2, kRetSubmit = 3, kRetUnlink = 4 };
enum { kDirOut = 0, kDirIn = 1 };
enum { kHeaderBytes = 48 };
enum { kEpOut = 1, kEpIn = 2, kEpInterrupt = 3 };
#define EPIPE_STATUS (-32)

/* Sense keys */
enum { kNoSense = 0, kNotReady = 2, kMediumError = 3, kIllegalRequest = 5, kUnitAttention = 6, kDataProtect = 7 };

static struct {
  int cb;
  int writeProtected;
  int blank;
  int formatFailsAt;
  int changeAtFormat;
  int formatMs;
  int trackBuffer;
  int loseWritesAt;
  int removeAt;
  int changeAt;
  const char* changeTo;
  const char* vendor;
  const char* model;
} opt = {0, 0, 0, -1, 0, 0, 0, -1, -1, -1, NULL, "TARNWELL", "UFI TEST DRIVE"};

static int image = -1;
static FILE* logFile;
static unsigned char formatted[kTracks];
static unsigned char medium[kDiskBytes];
static int bufferedTrack = -1;
static unsigned char trackBuffer[kTrackBytes];

/* The command being served: its block, data still to come or to go, and
 * how it ended. */
static struct {
  unsigned char cdb[12];
  int active;
  unsigned char* in;  /* data for the host */
  size_t inLength, inSent;
  unsigned char out[kDiskBytes];
  size_t outLength, outReceived;
  int failed;      /* sense key set: the data stage stalls (in) or status says so */
  int statusDone;  /* CBI: the interrupt status has been taken */
} cmd;
static unsigned char inData[kDiskBytes];

static struct {
  int key, asc, ascq;
  uint32_t info;
} sense, lastSense;
static int changed;  /* a disk change not yet reported */

static void logLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(logFile, format, args);
  va_end(args);
  fflush(logFile);
}

/* Seconds since the drive was plugged in. */
static double seconds(void) {
  static struct timespec start;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (!start.tv_sec && !start.tv_nsec) start = now;
  return (double)(now.tv_sec - start.tv_sec) + (double)(now.tv_nsec - start.tv_nsec) / 1e9;
}

static void die(const char* why) {
  logLine("ufi_drive: %s (%s)\n", why, strerror(errno));
  exit(1);
}

static uint32_t be32(const unsigned char* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
static unsigned be16(const unsigned char* p) { return (unsigned)p[0] << 8 | p[1]; }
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
    if (n == 0) {
      logLine("end of stream\n");
      exit(0);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die("read");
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
    if (n <= 0) die("write");
    at += n;
    length -= (size_t)n;
  }
}

static void retSubmit(uint32_t seqnum, int status, const void* data, size_t length, size_t actual) {
  static unsigned char reply[kHeaderBytes + kDiskBytes];
  if (length > kDiskBytes) length = actual = kDiskBytes;
  memset(reply, 0, kHeaderBytes);
  put32(reply, kRetSubmit);
  put32(reply + 4, seqnum);
  put32(reply + 20, (uint32_t)status);
  put32(reply + 24, (uint32_t)actual);
  if (length) memcpy(reply + kHeaderBytes, data, length);
  writeAll(reply, kHeaderBytes + length);
}

static void persist(size_t offset, size_t length) {
  if (pwrite(image, medium + offset, length, (off_t)offset) != (ssize_t)length) die("pwrite of the image");
}

/* ---- the drive ---- */

static void fail(int key, int asc, int ascq, uint32_t info) {
  cmd.failed = 1;
  sense.key = key;
  sense.asc = asc;
  sense.ascq = ascq;
  sense.info = info;
}

static void setIn(const void* data, size_t length, size_t allocation) {
  if (length > allocation) length = allocation;
  memcpy(inData, data, length);
  cmd.in = inData;
  cmd.inLength = length;
}

static const char* name(unsigned op) {
  switch (op) {
    case 0x00: return "TEST_UNIT_READY";
    case 0x03: return "REQUEST_SENSE";
    case 0x04: return "FORMAT";
    case 0x12: return "INQUIRY";
    case 0x1B: return "START_STOP";
    case 0x1D: return "SEND_DIAGNOSTIC";
    case 0x1E: return "PREVENT_ALLOW";
    case 0x23: return "READ_FORMAT_CAPACITIES";
    case 0x25: return "READ_CAPACITY";
    case 0x28: return "READ";
    case 0x2A: return "WRITE";
    case 0x2F: return "VERIFY";
    case 0x55: return "MODE_SELECT";
    case 0x5A: return "MODE_SENSE";
    case 0xA8: return "READ";
    case 0xAA: return "WRITE";
  }
  return "UNKNOWN";
}

static void pullOut(unsigned cylinder) {
  logLine("REMOVED at cylinder %u\n", cylinder);
  exit(0);  /* the connection drops: vhci-hcd sees the device go */
}

/* Whether a command changes cylinder C or one after it. */
static int touchesFrom(const unsigned char* c, int cylinder) {
  const unsigned op = c[0];
  if (op == 0x04) return c[2] >= cylinder;
  if (op == 0x2A || op == 0xAA) return (int)(be32(c + 2) / (2 * kTrackBlocks)) >= cylinder;
  return 0;
}

static void loadImage(const char* path);

/* Another disk is put in: the drive reports it with the next command. */
static void changeDisk(unsigned cylinder) {
  logLine("CHANGED at cylinder %u to %s\n", cylinder, opt.changeTo);
  close(image);
  const int blank = opt.blank;
  opt.blank = 0;  /* the disk put in is formatted */
  loadImage(opt.changeTo);
  opt.blank = blank;
  bufferedTrack = -1;
  changed = 1;
}

/* Blocks lba..lba+count-1: in range, on formatted tracks. */
static int checkBlocks(uint32_t lba, uint32_t count, int write) {
  if ((uint64_t)lba + count > kBlocks) {
    fail(kIllegalRequest, 0x21, 0, lba);  /* LOGICAL BLOCK ADDRESS OUT OF RANGE */
    return 0;
  }
  for (uint32_t b = lba; b < lba + count; ++b)
    if (!formatted[b / kTrackBlocks]) {
      /* UNRECOVERED READ ERROR, or no address marks to write to */
      fail(kMediumError, write ? 0x31 : 0x11, 0, b);
      return 0;
    }
  return 1;
}

static void readBlocks(uint32_t lba, uint32_t count, int fua, const char** source) {
  *source = "medium";
  if (!checkBlocks(lba, count, 0)) return;
  const int track = (int)(lba / kTrackBlocks);
  const int oneTrack = (lba + count - 1) / kTrackBlocks == (uint32_t)track;
  if (opt.trackBuffer && !fua && oneTrack && track == bufferedTrack) {
    *source = "buffer";
    setIn(trackBuffer + (lba % kTrackBlocks) * kBlock, (size_t)count * kBlock, sizeof inData);
    return;
  }
  setIn(medium + (size_t)lba * kBlock, (size_t)count * kBlock, sizeof inData);
  if (opt.trackBuffer && oneTrack) {
    bufferedTrack = track;
    memcpy(trackBuffer, medium + (size_t)track * kTrackBytes, kTrackBytes);
  }
}

static void writeBlocks(uint32_t lba, uint32_t count) {
  if (opt.writeProtected) {
    fail(kDataProtect, 0x27, 0, 0);  /* WRITE PROTECTED MEDIA */
    return;
  }
  if (!checkBlocks(lba, count, 1)) return;
  for (uint32_t b = lba; b < lba + count; ++b) {
    const int track = (int)(b / kTrackBlocks);
    const unsigned char* from = cmd.out + (size_t)(b - lba) * kBlock;
    if (opt.trackBuffer) {
      /* the drive reads the track into its buffer and writes it from there */
      if (track != bufferedTrack) memcpy(trackBuffer, medium + (size_t)track * kTrackBytes, kTrackBytes);
      bufferedTrack = track;
      memcpy(trackBuffer + (b % kTrackBlocks) * kBlock, from, kBlock);
    }
    if (track == opt.loseWritesAt) continue;
    memcpy(medium + (size_t)b * kBlock, from, kBlock);
  }
  persist((size_t)lba * kBlock, (size_t)count * kBlock);
}

static void formatUnit(const unsigned char* p, size_t length) {
  char hex[64] = "";
  for (size_t i = 0; i < length && i < 24; ++i) sprintf(hex + 2 * i, "%02x", p[i]);
  logLine("params %s\n", hex);
  const unsigned cylinder = cmd.cdb[2];
  const int rightList = length == 12 && p[0] == 0 && (p[1] & 0xFE) == 0xB0 && p[2] == 0 && p[3] == 8 &&
                        be32(p + 4) == kBlocks && p[8] == 0 && p[9] == 0 && be16(p + 10) == kBlock;
  if ((cmd.cdb[1] & 0x1F) != 0x17 || cylinder >= kTracks / 2 || !rightList) {
    fail(kIllegalRequest, 0x26, 0, 0);  /* INVALID FIELD IN PARAMETER LIST */
    return;
  }
  const unsigned track = cylinder * 2 + (p[1] & 1);
  if (opt.writeProtected) return fail(kDataProtect, 0x27, 0, 0);
  if (opt.formatMs > 0) {
    const struct timespec pause = {opt.formatMs / 1000, (long)(opt.formatMs % 1000) * 1000000L};
    nanosleep(&pause, NULL);
  }
  if ((int)track == opt.formatFailsAt) return fail(kMediumError, 0x31, 0x01, track * kTrackBlocks);  /* FORMAT COMMAND FAILED */
  memset(medium + (size_t)track * kTrackBytes, 0xF6, kTrackBytes);
  formatted[track] = 1;
  if ((int)track == bufferedTrack) bufferedTrack = -1;
  persist((size_t)track * kTrackBytes, kTrackBytes);
}

static unsigned outLengthOf(const unsigned char* c) {
  switch (c[0]) {
    case 0x04: return be16(c + 7);
    case 0x2A: return be16(c + 7) * kBlock;
    case 0xAA: return be32(c + 6) * kBlock;
    case 0x55: return be16(c + 7);
  }
  return 0;
}

static uint32_t lbaOf(const unsigned char* c) { return be32(c + 2); }
static uint32_t countOf(const unsigned char* c) { return c[0] >= 0xA0 ? be32(c + 6) : be16(c + 7); }

/* The command after its data came in (or at once, when it takes none). */
static void execute(void) {
  const unsigned char* c = cmd.cdb;
  const char* source = "";
  memset(&sense, 0, sizeof sense);
  cmd.failed = 0;
  cmd.in = NULL;
  cmd.inLength = cmd.inSent = 0;
  const unsigned op = c[0];

  if (opt.removeAt >= 0) {
    const int touches = (op == 0x04 && c[2] >= opt.removeAt) ||
                        ((op == 0x2A || op == 0xAA) && lbaOf(c) / (2 * kTrackBlocks) >= (uint32_t)opt.removeAt);
    if (touches) pullOut((unsigned)opt.removeAt);
  }
  if (opt.changeAt >= 0 && opt.changeTo && touchesFrom(c, opt.changeAt)) {
    changeDisk((unsigned)opt.changeAt);
    opt.changeAt = -1;
  }
  if (op == 0x04 && opt.changeAtFormat == 1) {
    changed = 1;
    opt.changeAtFormat = 2;
  }
  if (changed && op != 0x03 && op != 0x12) {
    changed = 0;
    fail(kUnitAttention, 0x28, 0, 0);  /* NOT READY TO READY CHANGE, MEDIUM MAY HAVE CHANGED */
  } else {
    switch (op) {
      case 0x00: break;
      case 0x03: {
        unsigned char s[18] = {0x70, 0, (unsigned char)lastSense.key};
        put32(s + 3, lastSense.info);
        s[7] = 10;
        s[12] = (unsigned char)lastSense.asc;
        s[13] = (unsigned char)lastSense.ascq;
        setIn(s, sizeof s, c[4]);
        memset(&lastSense, 0, sizeof lastSense);
        break;
      }
      case 0x12: {
        unsigned char q[36] = {0x00, 0x80, 0x00, 0x01, 31};
        memset(q + 8, ' ', 28);
        memcpy(q + 8, opt.vendor, strnlen(opt.vendor, 8));
        memcpy(q + 16, opt.model, strnlen(opt.model, 16));
        memcpy(q + 32, "1.00", 4);
        setIn(q, sizeof q, c[4]);
        break;
      }
      case 0x1B:
      case 0x1D:
      case 0x1E:
      case 0x55: break;
      case 0x23: {
        unsigned char f[20] = {0, 0, 0, 16};
        put32(f + 4, kBlocks);
        f[8] = opt.blank ? 0x01 : 0x02;  /* unformatted or formatted media */
        f[10] = kBlock >> 8;
        put32(f + 12, kBlocks);  /* the one format the drive can lay down */
        f[18] = kBlock >> 8;
        setIn(f, sizeof f, be16(c + 7));
        break;
      }
      case 0x25: {
        unsigned char r[8];
        put32(r, kBlocks - 1);
        put32(r + 4, kBlock);
        setIn(r, sizeof r, sizeof r);
        break;
      }
      case 0x5A: {
        const unsigned page = c[2] & 0x3F;
        if (page != 0x3F && page != 0x05) {
          fail(kIllegalRequest, 0x24, 0, 0);  /* INVALID FIELD IN CDB */
          break;
        }
        /* header and the flexible disk page: 500 kbit/s, 2 heads, 18 sectors,
         * 512 bytes, 80 cylinders */
        unsigned char m[40] = {0, 38, 0x94, opt.writeProtected ? 0x80 : 0};
        unsigned char* pg = m + 8;
        pg[0] = 0x05;
        pg[1] = 0x1E;
        pg[2] = 0x01;
        pg[3] = 0xF4;
        pg[4] = 2;
        pg[5] = 18;
        pg[6] = kBlock >> 8;
        pg[9] = 80;
        setIn(m, sizeof m, be16(c + 7));
        break;
      }
      case 0x28:
      case 0xA8: readBlocks(lbaOf(c), countOf(c), (c[1] & 0x08) != 0, &source); break;
      case 0x2A:
      case 0xAA: writeBlocks(lbaOf(c), countOf(c)); break;
      case 0x2F: checkBlocks(lbaOf(c), countOf(c), 0); break;
      case 0x04: formatUnit(cmd.out, cmd.outReceived); break;
      default: fail(kIllegalRequest, 0x20, 0, 0);  /* INVALID COMMAND OPERATION CODE */
    }
  }
  /* The sense data tells of the last command but REQUEST SENSE itself. */
  if (op != 0x03) lastSense = sense;

  char fields[96] = "";
  if (op == 0x28 || op == 0xA8 || op == 0x2A || op == 0xAA || op == 0x2F)
    snprintf(fields, sizeof fields, " %u %u%s%s%s", lbaOf(c), countOf(c),
             op == 0x2F ? "" : (c[1] & 0x08) ? " fua" : " nofua", *source ? " " : "", source);
  else if (op == 0x04)
    snprintf(fields, sizeof fields, " %u %u", c[2], cmd.outReceived >= 2 ? cmd.out[1] & 1 : 0);
  char result[32] = "ok";
  if (cmd.failed) snprintf(result, sizeof result, "sense %x/%02x/%02x", sense.key, sense.asc, sense.ascq);
  char hex[25];
  for (int i = 0; i < 12; ++i) sprintf(hex + 2 * i, "%02x", c[i]);
  logLine("%s%s %s | cdb %s t=%.3f\n", name(op), fields, result, hex, seconds());
}

/* ---- USB ---- */

static const unsigned char kDevice[18] = {18, 1, 0x10, 0x01, 0, 0, 0, 64, 0x09, 0x12, 0x11, 0x7A, 0x00, 0x01, 1, 2, 0, 1};

static size_t configuration(unsigned char* d) {
  const int endpoints = opt.cb ? 2 : 3;
  const size_t total = 9 + 9 + 7u * endpoints;
  const unsigned char head[18] = {9, 2, (unsigned char)total, 0, 1, 1, 0, 0x80, 50,
                                  9, 4, 0, 0, (unsigned char)endpoints, 0x08, 0x04, (unsigned char)(opt.cb ? 1 : 0), 0};
  memcpy(d, head, sizeof head);
  const unsigned char out[7] = {7, 5, kEpOut, 2, 64, 0, 0};
  const unsigned char in[7] = {7, 5, 0x80 | kEpIn, 2, 64, 0, 0};
  const unsigned char intr[7] = {7, 5, 0x80 | kEpInterrupt, 3, 2, 0, 32};
  memcpy(d + 18, out, 7);
  memcpy(d + 25, in, 7);
  if (!opt.cb) memcpy(d + 32, intr, 7);
  return total;
}

static size_t stringDescriptor(unsigned index, unsigned char* d) {
  if (index == 0) {
    const unsigned char languages[4] = {4, 3, 0x09, 0x04};
    memcpy(d, languages, 4);
    return 4;
  }
  const char* text = index == 1 ? opt.vendor : opt.model;
  size_t n = strlen(text);
  if (n > 60) n = 60;
  d[0] = (unsigned char)(2 + 2 * n);
  d[1] = 3;
  for (size_t i = 0; i < n; ++i) {
    d[2 + 2 * i] = (unsigned char)text[i];
    d[3 + 2 * i] = 0;
  }
  return 2 + 2 * n;
}

static void startCommand(const unsigned char* block, size_t length) {
  memset(cmd.cdb, 0, sizeof cmd.cdb);
  memcpy(cmd.cdb, block, length < 12 ? length : 12);
  cmd.active = 1;
  cmd.statusDone = 0;
  cmd.outLength = outLengthOf(cmd.cdb);
  cmd.outReceived = 0;
  if (cmd.outLength > sizeof cmd.out) cmd.outLength = sizeof cmd.out;
  cmd.in = NULL;
  cmd.inLength = cmd.inSent = 0;
  cmd.failed = 0;
  if (cmd.outLength == 0) execute();
}

static void control(uint32_t seqnum, const unsigned char* setup, int directionIn, const unsigned char* data,
                    size_t length) {
  static unsigned char reply[1024];
  const unsigned type = setup[0], request = setup[1], value = setup[2] | setup[3] << 8;
  const unsigned wanted = setup[6] | setup[7] << 8;
  size_t n = 0;
  if (type == 0x80 && request == 6) {
    switch (value >> 8) {
      case 1: memcpy(reply, kDevice, sizeof kDevice); n = sizeof kDevice; break;
      case 2: n = configuration(reply); break;
      case 3: n = stringDescriptor(value & 0xFF, reply); break;
      default: retSubmit(seqnum, EPIPE_STATUS, NULL, 0, 0); return;
    }
  } else if (type == 0x80 && request == 0) {  /* GET_STATUS */
    reply[0] = reply[1] = 0;
    n = 2;
  } else if (type == 0x80 && request == 8) {  /* GET_CONFIGURATION */
    reply[0] = 1;
    n = 1;
  } else if (type == 0x21 && request == 0) {  /* ADSC: the command block */
    startCommand(data, length);
    retSubmit(seqnum, 0, NULL, 0, length);
    return;
  } else if ((type & 0x80) == 0 && (request == 1 || request == 3 || request == 5 || request == 9 || request == 11)) {
    retSubmit(seqnum, 0, NULL, 0, 0);  /* CLEAR_FEATURE, SET_FEATURE, SET_ADDRESS, SET_CONFIGURATION, SET_INTERFACE */
    return;
  } else {
    logLine("control request %02x %02x %04x not served\n", type, request, value);
    retSubmit(seqnum, EPIPE_STATUS, NULL, 0, 0);
    return;
  }
  if (n > wanted) n = wanted;
  if (!directionIn) n = 0;
  retSubmit(seqnum, 0, reply, n, n);
}

static void bulkIn(uint32_t seqnum, size_t length) {
  if (!cmd.active || (cmd.failed && cmd.inLength == 0)) {
    retSubmit(seqnum, EPIPE_STATUS, NULL, 0, 0);  /* a failed command stalls its data stage */
    return;
  }
  size_t n = cmd.inLength - cmd.inSent;
  if (n > length) n = length;
  retSubmit(seqnum, 0, cmd.in + cmd.inSent, n, n);
  cmd.inSent += n;
}

static void bulkOut(uint32_t seqnum, const unsigned char* data, size_t length) {
  if (cmd.active && cmd.outReceived < cmd.outLength) {
    size_t n = cmd.outLength - cmd.outReceived;
    if (n > length) n = length;
    memcpy(cmd.out + cmd.outReceived, data, n);
    cmd.outReceived += n;
    if (cmd.outReceived == cmd.outLength) execute();
  }
  retSubmit(seqnum, 0, NULL, 0, length);
}

static void interrupt(uint32_t seqnum) {
  /* UFI status: ASC and ASCQ of the command */
  const unsigned char status[2] = {(unsigned char)(cmd.failed ? sense.asc : 0),
                                   (unsigned char)(cmd.failed ? sense.ascq : 0)};
  cmd.statusDone = 1;
  cmd.active = 0;
  retSubmit(seqnum, 0, status, sizeof status, sizeof status);
}

static void loadImage(const char* path) {
  image = open(path, O_RDWR);
  if (image < 0) die("open of the image");
  if (pread(image, medium, kDiskBytes, 0) != kDiskBytes) die("the image is not 1,474,560 bytes");
  memset(formatted, opt.blank ? 0 : 1, sizeof formatted);
}

static int number(const char* text) { return (int)strtol(text, NULL, 0); }

int main(int argc, char** argv) {
  const char *imagePath = NULL, *logPath = NULL;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : NULL;
    if (!strcmp(a, "--cb")) opt.cb = 1;
    else if (!strcmp(a, "--write-protected")) opt.writeProtected = 1;
    else if (!strcmp(a, "--blank")) opt.blank = 1;
    else if (!strcmp(a, "--change-at-format")) opt.changeAtFormat = 1;
    else if (!strcmp(a, "--track-buffer")) opt.trackBuffer = 1;
    else if (next && !strcmp(a, "--image")) imagePath = argv[++i];
    else if (next && !strcmp(a, "--log")) logPath = argv[++i];
    else if (next && !strcmp(a, "--format-fails-at")) opt.formatFailsAt = number(argv[++i]);
    else if (next && !strcmp(a, "--format-ms")) opt.formatMs = number(argv[++i]);
    else if (next && !strcmp(a, "--lose-writes-at")) opt.loseWritesAt = number(argv[++i]);
    else if (next && !strcmp(a, "--remove-at")) opt.removeAt = number(argv[++i]);
    else if (next && i + 2 < argc && !strcmp(a, "--change-at")) {
      opt.changeAt = number(argv[++i]);
      opt.changeTo = argv[++i];
    }
    else if (next && !strcmp(a, "--vendor")) opt.vendor = argv[++i];
    else if (next && !strcmp(a, "--model")) opt.model = argv[++i];
    else imagePath = logPath = NULL, i = argc;
  }
  if (!imagePath || !logPath) {
    /* stderr may be the connection itself: say it only through the exit status */
    return 2;
  }
  logFile = fopen(logPath, "a");
  if (!logFile) return 2;
  /* Nothing may reach the stream but USB/IP. */
  dup2(fileno(logFile), 2);
  loadImage(imagePath);
  const int on = 1;
  setsockopt(1, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  /* when it is a TCP socket */
  seconds();
  logLine("ufi_drive: %s, %s%s%s\n", opt.cb ? "CB" : "CBI", opt.blank ? "blank" : "formatted",
          opt.writeProtected ? ", write-protected" : "", opt.trackBuffer ? ", track buffer" : "");

  static unsigned char data[kDiskBytes];
  for (;;) {
    unsigned char h[kHeaderBytes];
    readAll(h, sizeof h);
    const uint32_t command = be32(h), seqnum = be32(h + 4), direction = be32(h + 12), ep = be32(h + 16);
    if (command == kCmdUnlink) {
      /* Every URB is answered before the next is read: nothing to unlink. */
      unsigned char reply[kHeaderBytes] = {0};
      put32(reply, kRetUnlink);
      put32(reply + 4, seqnum);
      writeAll(reply, sizeof reply);
      continue;
    }
    if (command != kCmdSubmit) {
      logLine("unknown USB/IP command %u\n", command);
      return 1;
    }
    const uint32_t length = be32(h + 24), packets = be32(h + 32);
    if (length > sizeof data || (packets != 0 && packets != 0xFFFFFFFFu)) {
      logLine("URB not served: %u bytes, %u packets\n", length, packets);
      return 1;
    }
    size_t got = 0;
    if (direction == kDirOut && length) {
      readAll(data, length);
      got = length;
    }
    if (ep == 0)
      control(seqnum, h + 40, direction == kDirIn, data, got);
    else if (ep == kEpOut)
      bulkOut(seqnum, data, got);
    else if (ep == kEpIn)
      bulkIn(seqnum, length);
    else if (ep == kEpInterrupt)
      interrupt(seqnum);
    else
      retSubmit(seqnum, EPIPE_STATUS, NULL, 0, 0);
  }
}

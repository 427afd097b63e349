/* The protocol core of the emulated flux adapter (see fluxemu_core.h).
 * Commands, acknowledgement codes, the flux stream and the GetInfo block
 * follow the adapter's public firmware. */
#include "fluxemu_core.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
  CMD_GET_INFO = 0,
  CMD_SEEK = 2,
  CMD_HEAD = 3,
  CMD_SET_PARAMS = 4,
  CMD_GET_PARAMS = 5,
  CMD_MOTOR = 6,
  CMD_READ_FLUX = 7,
  CMD_WRITE_FLUX = 8,
  CMD_GET_FLUX_STATUS = 9,
  CMD_SELECT = 12,
  CMD_DESELECT = 13,
  CMD_SET_BUS_TYPE = 14,
  CMD_GET_PIN = 20,
  CMD_RESET = 16,
  CMD_MAX = 22
};
enum {
  ACK_OKAY = 0,
  ACK_BAD_COMMAND = 1,
  ACK_NO_INDEX = 2,
  ACK_NO_TRK0 = 3,
  ACK_FLUX_UNDERFLOW = 5,
  ACK_WRPROT = 6,
  ACK_NO_UNIT = 7,
  ACK_NO_BUS = 8,
  ACK_BAD_UNIT = 9,
  ACK_BAD_PIN = 10,
  ACK_BAD_CYLINDER = 11
};
enum { BUS_NONE = 0, BUS_IBMPC = 1, BUS_SHUGART = 2 };

/* The firmware's delays (its factory defaults). */
#define STEP_US 10000u
#define SETTLE_MS 15u
#define MOTOR_MS 750u
#define WATCHDOG_MS 10000u
#define NO_INDEX_MS 2000u
#define LINGER_US 500u
/* Fluxes shorter than this are merged into the next one when written. */
#define MIN_PULSE_NS 800u
/* A read without flux for this long sends a space of half of it. */
#define GAP_US 400u

#define INPUT_MAX (1u << 20)

struct track {
  uint32_t* flux; /* nominal ticks from the index (300 rpm) */
  size_t count;
};

struct fluxemu {
  struct fluxemu_options o;
  fluxemu_logger log;
  void* log_context;
  int unplugged;

  uint8_t* in; /* what the host sent and is not yet used */
  size_t in_size;
  uint8_t* out; /* what waits to be sent */
  size_t out_size, out_capacity, out_sent;

  int bus, unit, motor[2], head, cylinder, initialised;
  uint8_t flux_status;
  int writing; /* a WriteFlux stream is coming */
  uint32_t* wflux;
  size_t wcount, wcapacity;
  uint32_t wpending; /* spaces before the next flux */

  uint64_t clock; /* sample ticks */
  uint64_t last_command_ms;
  unsigned long reads, writes, seeks;
  unsigned random;
  struct track tracks[FLUXEMU_TRACKS];
};

static void logf_(struct fluxemu* emu, const char* format, ...) {
  char line[160];
  va_list args;
  if (!emu->log) return;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  emu->log(emu->log_context, line);
}

void fluxemu_defaults(struct fluxemu_options* o) {
  memset(o, 0, sizeof *o);
  o->sample_hz = 72000000u;
  o->speed = 1.0;
  o->seed = 1;
  o->stuck_track = -1;
  o->underflow_track = -1;
  o->pull_at_cylinder = -1;
}

struct fluxemu* fluxemu_new(const struct fluxemu_options* options) {
  struct fluxemu* emu = calloc(1, sizeof *emu);
  if (!emu) return NULL;
  emu->o = *options;
  if (emu->o.speed <= 0) emu->o.speed = 1.0;
  emu->unit = -1;
  emu->cylinder = 7; /* wherever the head was left */
  emu->random = options->seed ? options->seed : 1;
  return emu;
}

void fluxemu_free(struct fluxemu* emu) {
  int t;
  if (!emu) return;
  for (t = 0; t < FLUXEMU_TRACKS; ++t) free(emu->tracks[t].flux);
  free(emu->in);
  free(emu->out);
  free(emu->wflux);
  free(emu);
}

void fluxemu_setlog(struct fluxemu* emu, fluxemu_logger log, void* context) {
  emu->log = log;
  emu->log_context = context;
}

int fluxemu_unplugged(const struct fluxemu* emu) { return emu->unplugged; }
uint32_t fluxemu_samplehz(const struct fluxemu* emu) { return emu->o.sample_hz; }
uint64_t fluxemu_clock(const struct fluxemu* emu) { return emu->clock; }
uint64_t fluxemu_revolution(const struct fluxemu* emu) {
  return (uint64_t)((double)emu->o.sample_hz / 5.0 / emu->o.speed + 0.5);
}
unsigned long fluxemu_count(const struct fluxemu* emu, char kind) {
  return kind == 'w' ? emu->writes : kind == 'r' ? emu->reads : emu->seeks;
}

const uint32_t* fluxemu_track(const struct fluxemu* emu, unsigned cylinder, unsigned head, size_t* count) {
  const struct track* t;
  *count = 0;
  if (cylinder >= FLUXEMU_CYLINDERS || head > 1) return NULL;
  t = &emu->tracks[cylinder * 2 + head];
  *count = t->count;
  return t->flux;
}

int fluxemu_settrack(struct fluxemu* emu, unsigned cylinder, unsigned head, const uint32_t* flux, size_t count) {
  struct track* t;
  uint32_t* copy = NULL;
  if (cylinder >= FLUXEMU_CYLINDERS || head > 1) return -1;
  if (count) {
    copy = malloc(count * sizeof *copy);
    if (!copy) return -1;
    memcpy(copy, flux, count * sizeof *copy);
  }
  t = &emu->tracks[cylinder * 2 + head];
  free(t->flux);
  t->flux = copy;
  t->count = count;
  return 0;
}

static uint64_t ms_ticks(const struct fluxemu* emu, uint64_t ms) { return ms * (emu->o.sample_hz / 1000u); }
static uint64_t us_ticks(const struct fluxemu* emu, uint64_t us) { return us * (emu->o.sample_hz / 1000000u); }
static uint64_t nominal_revolution(const struct fluxemu* emu) { return emu->o.sample_hz / 5u; }

/* ---- output ---- */

static void put(struct fluxemu* emu, const uint8_t* bytes, size_t size) {
  if (emu->out_size + size > emu->out_capacity) {
    size_t capacity = emu->out_capacity ? emu->out_capacity : 4096;
    uint8_t* grown;
    while (capacity < emu->out_size + size) capacity *= 2;
    grown = realloc(emu->out, capacity);
    if (!grown) abort();
    emu->out = grown;
    emu->out_capacity = capacity;
  }
  memcpy(emu->out + emu->out_size, bytes, size);
  emu->out_size += size;
}
static void put1(struct fluxemu* emu, uint8_t byte) { put(emu, &byte, 1); }
static void put28(struct fluxemu* emu, uint32_t value) {
  uint8_t b[4];
  b[0] = (uint8_t)(1 | (value << 1));
  b[1] = (uint8_t)(1 | (value >> 6));
  b[2] = (uint8_t)(1 | (value >> 13));
  b[3] = (uint8_t)(1 | (value >> 20));
  put(emu, b, 4);
}
static void ack(struct fluxemu* emu, uint8_t command, uint8_t code) {
  uint8_t b[2];
  b[0] = command;
  b[1] = code;
  put(emu, b, 2);
}

const uint8_t* fluxemu_output(const struct fluxemu* emu, size_t* size) {
  *size = emu->out_size - emu->out_sent;
  return emu->out + emu->out_sent;
}

void fluxemu_consumed(struct fluxemu* emu, size_t size) {
  emu->out_sent += size;
  if (emu->out_sent >= emu->out_size) emu->out_sent = emu->out_size = 0;
}

void fluxemu_clearcomms(struct fluxemu* emu) {
  logf_(emu, "ClearComms");
  emu->in_size = 0;
  emu->out_size = emu->out_sent = 0;
  emu->writing = 0;
  emu->wcount = 0;
  emu->wpending = 0;
}

/* ---- the drive ---- */

static int drive_here(const struct fluxemu* emu) { return emu->unit == 0 && !emu->o.no_drive; }
static int index_here(const struct fluxemu* emu) { return drive_here(emu) && !emu->o.no_disk && emu->motor[0]; }

static void quiesce(struct fluxemu* emu) {
  emu->motor[0] = emu->motor[1] = 0;
  emu->unit = -1;
}

static unsigned next_random(struct fluxemu* emu) {
  emu->random = emu->random * 1103515245u + 12345u;
  return (emu->random >> 8) & 0xFFFFFFu;
}

static void step_to(struct fluxemu* emu, int cylinder) {
  unsigned steps = (unsigned)abs(cylinder - emu->cylinder);
  emu->clock += us_ticks(emu, (uint64_t)steps * STEP_US);
  if (steps) emu->clock += ms_ticks(emu, SETTLE_MS);
  emu->cylinder = cylinder;
}

static uint8_t seek(struct fluxemu* emu, int cylinder) {
  if (emu->unit < 0) return ACK_NO_UNIT;
  if (!drive_here(emu)) {
    emu->clock += us_ticks(emu, 256u * STEP_US);
    return ACK_NO_TRK0;
  }
  if (!emu->initialised) {
    step_to(emu, 0);
    emu->initialised = 1;
  }
  if (cylinder < 0) return ACK_BAD_CYLINDER;
  if (cylinder >= FLUXEMU_CYLINDERS) cylinder = FLUXEMU_CYLINDERS - 1; /* the drive's stop */
  step_to(emu, cylinder);
  ++emu->seeks;
  return ACK_OKAY;
}

/* Ticks from now to the next index pulse. */
static uint64_t to_index(const struct fluxemu* emu) {
  uint64_t rev = fluxemu_revolution(emu);
  uint64_t at = emu->clock % rev;
  return at == 0 ? 0 : rev - at;
}

/* ---- writing ---- */

static void wflux_add(struct fluxemu* emu, uint32_t ticks) {
  if (emu->wcount == emu->wcapacity) {
    size_t capacity = emu->wcapacity ? emu->wcapacity * 2 : 65536;
    uint32_t* grown = realloc(emu->wflux, capacity * sizeof *grown);
    if (!grown) abort();
    emu->wflux = grown;
    emu->wcapacity = capacity;
  }
  emu->wflux[emu->wcount++] = ticks;
}

/* The written flux, in nominal ticks from the index, up to one revolution:
 * the last value is never written (the adapter stops as it loads it), short
 * pulses merge into the next. */
static void finish_write(struct fluxemu* emu) {
  struct track* t;
  uint64_t limit = nominal_revolution(emu), at = 0, merged = 0;
  const uint64_t min_pulse = (uint64_t)emu->o.sample_hz * MIN_PULSE_NS / 1000000000u;
  uint32_t* flux;
  size_t n = 0, i, keep;
  int track = emu->cylinder * 2 + emu->head;

  ++emu->writes;
  logf_(emu, "  wrote %lu fluxes to cylinder %d head %d", (unsigned long)emu->wcount, emu->cylinder, emu->head);
  if (!index_here(emu)) {
    emu->clock += ms_ticks(emu, NO_INDEX_MS);
    emu->flux_status = ACK_NO_INDEX;
    put1(emu, ACK_NO_INDEX);
    return;
  }
  emu->clock += to_index(emu);
  keep = emu->wcount ? emu->wcount - 1 : 0;
  flux = malloc((keep + 1) * sizeof *flux);
  if (!flux) abort();
  for (i = 0; i < keep; ++i) {
    uint64_t ticks = (uint64_t)((double)emu->wflux[i] * emu->o.speed + 0.5) + merged;
    if (ticks < min_pulse) {
      merged = ticks;
      continue;
    }
    merged = 0;
    if (at + ticks > limit) break; /* ended at the index */
    at += ticks;
    flux[n++] = (uint32_t)ticks;
  }
  emu->clock += (uint64_t)((double)(n ? at : limit) / emu->o.speed + 0.5);
  if (track == emu->o.underflow_track) {
    /* The stream ran dry halfway: the first half is new, the rest is what
     * was there. */
    struct track* old = &emu->tracks[track];
    uint64_t half = limit / 2, sum = 0, oldsum = 0;
    size_t j = 0, k = 0;
    uint32_t* spliced = malloc((n + old->count + 1) * sizeof *spliced);
    if (!spliced) abort();
    while (j < n && sum + flux[j] <= half) {
      spliced[k++] = flux[j];
      sum += flux[j++];
    }
    for (j = 0; j < old->count; ++j) {
      oldsum += old->flux[j];
      if (oldsum > sum) {
        spliced[k++] = (uint32_t)(oldsum - sum);
        sum = oldsum;
      }
    }
    free(flux);
    free(old->flux);
    old->flux = spliced;
    old->count = k;
    emu->flux_status = ACK_FLUX_UNDERFLOW;
    put1(emu, ACK_FLUX_UNDERFLOW);
    return;
  }
  t = &emu->tracks[track];
  if (track == emu->o.stuck_track) {
    free(flux); /* the head writes nothing that stays */
  } else {
    free(t->flux);
    t->flux = flux;
    t->count = n;
  }
  emu->flux_status = ACK_OKAY;
  put1(emu, ACK_OKAY);
}

/* Takes write-stream bytes; returns how many it used (0: needs more). */
static size_t take_write(struct fluxemu* emu, const uint8_t* b, size_t size) {
  uint32_t value;
  if (b[0] == 0) {
    emu->writing = 0;
    finish_write(emu);
    return 1;
  }
  if (b[0] < 250) {
    wflux_add(emu, emu->wpending + b[0]);
    emu->wpending = 0;
    return 1;
  }
  if (b[0] < 255) {
    if (size < 2) return 0;
    wflux_add(emu, emu->wpending + 250u + (b[0] - 250u) * 255u + b[1] - 1u);
    emu->wpending = 0;
    return 2;
  }
  if (size < 6) return 0;
  value = (uint32_t)(b[2] >> 1) | (uint32_t)(b[3] & 0xFE) << 6 | (uint32_t)(b[4] & 0xFE) << 13 |
          (uint32_t)(b[5] & 0xFE) << 20;
  if (b[1] == 2) emu->wpending += value;
  /* An astable run, or an unknown opcode: not part of a PC track. */
  else
    logf_(emu, "  opcode %u in the write stream", b[1]);
  return 6;
}

/* ---- reading ---- */

struct reader {
  struct fluxemu* emu;
  uint64_t cursor; /* time of the last flux or space sent */
  uint64_t gap;
};

static void advance_to(struct reader* r, uint64_t time) {
  while (time - r->cursor > r->gap) {
    uint64_t space = r->gap / 2;
    put1(r->emu, 0xFF);
    put1(r->emu, 2);
    put28(r->emu, (uint32_t)space);
    r->cursor += space;
  }
}

static void send_flux(struct reader* r, uint64_t time) {
  uint64_t ticks;
  advance_to(r, time);
  ticks = time - r->cursor;
  r->cursor = time;
  if (ticks == 0) return;
  if (ticks < 250) {
    put1(r->emu, (uint8_t)ticks);
  } else if (ticks < 1525) {
    put1(r->emu, (uint8_t)(250 + (ticks - 250) / 255));
    put1(r->emu, (uint8_t)(1 + (ticks - 250) % 255));
  } else {
    put1(r->emu, 0xFF);
    put1(r->emu, 2);
    put28(r->emu, (uint32_t)(ticks - 249));
    put1(r->emu, 249);
  }
}

static void send_index(struct reader* r, uint64_t time) {
  advance_to(r, time);
  put1(r->emu, 0xFF);
  put1(r->emu, 1);
  put28(r->emu, (uint32_t)(time - r->cursor));
}

static void read_flux(struct fluxemu* emu, uint32_t ticks, unsigned max_index, uint32_t linger) {
  struct reader r;
  const uint64_t start = emu->clock;
  uint64_t end = ticks ? start + ticks : UINT64_MAX, rev = fluxemu_revolution(emu);
  uint64_t index_time;
  double flux_time = 0;
  const struct track* t = &emu->tracks[emu->cylinder * 2 + emu->head];
  double scale = 1.0 / emu->o.speed;
  unsigned indexes = 0;
  size_t i = 0;
  uint64_t revolution_start;

  ++emu->reads;
  r.emu = emu;
  r.cursor = start;
  r.gap = us_ticks(emu, GAP_US);
  emu->flux_status = ACK_OKAY;
  if (!index_here(emu)) {
    if (max_index) {
      /* The adapter gives up after 2 s without an index; what it had is dropped. */
      emu->clock += ms_ticks(emu, NO_INDEX_MS);
      emu->flux_status = ACK_NO_INDEX;
    } else {
      advance_to(&r, end);
      emu->clock = end;
    }
    put1(emu, 0);
    return;
  }
  /* The revolution under the head: from its index to the next. */
  revolution_start = start - start % rev;
  index_time = revolution_start + rev;
  /* The first flux after the start. */
  if (t->count) {
    for (i = 0; i < t->count; ++i) {
      flux_time += t->flux[i] * scale;
      if (revolution_start + (uint64_t)flux_time > start) break;
    }
  }
  for (;;) {
    uint64_t next_flux = UINT64_MAX;
    if (t->count && i < t->count) {
      int64_t jitter = 0;
      if (emu->o.jitter_ticks)
        jitter = (int64_t)(next_random(emu) % (2u * emu->o.jitter_ticks + 1u)) - (int64_t)emu->o.jitter_ticks;
      next_flux = revolution_start + (uint64_t)flux_time;
      if (jitter < 0 && (uint64_t)-jitter >= next_flux - r.cursor) jitter = 0;
      next_flux = (uint64_t)((int64_t)next_flux + jitter);
    }
    if (next_flux < index_time && next_flux < end) {
      send_flux(&r, next_flux);
      if (++i < t->count) flux_time += t->flux[i] * scale;
      continue;
    }
    if (index_time < end) {
      send_index(&r, index_time);
      revolution_start = index_time;
      index_time += rev;
      i = 0;
      flux_time = t->count ? t->flux[0] * scale : 0;
      if (max_index && ++indexes == max_index) {
        uint64_t lingered = revolution_start + (linger ? linger : us_ticks(emu, LINGER_US));
        if (lingered < end) end = lingered;
      }
      continue;
    }
    break;
  }
  advance_to(&r, end);
  emu->clock = end;
  put1(emu, 0);
}

/* ---- commands ---- */

static uint32_t le32(const uint8_t* b) {
  return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

static void command(struct fluxemu* emu, const uint8_t* c, unsigned length) {
  const uint8_t code = c[0];
  switch (code) {
    case CMD_GET_INFO: {
      uint8_t info[32];
      logf_(emu, "GetInfo %u", length == 3 ? c[2] : 255u);
      if (length != 3 || c[2] != 0) break;
      memset(info, 0, sizeof info);
      info[0] = 1; /* firmware 1.6 */
      info[1] = 6;
      info[2] = 1; /* main firmware */
      info[3] = CMD_MAX;
      info[4] = (uint8_t)emu->o.sample_hz;
      info[5] = (uint8_t)(emu->o.sample_hz >> 8);
      info[6] = (uint8_t)(emu->o.sample_hz >> 16);
      info[7] = (uint8_t)(emu->o.sample_hz >> 24);
      info[8] = 4;  /* an F7-class unit */
      info[10] = 0; /* full speed */
      ack(emu, code, ACK_OKAY);
      put(emu, info, sizeof info);
      return;
    }
    case CMD_SET_BUS_TYPE:
      logf_(emu, "SetBusType %u", length == 3 ? c[2] : 255u);
      if (length != 3 || c[2] > BUS_SHUGART) break;
      if (c[2] != emu->bus) {
        quiesce(emu);
        emu->bus = c[2];
        emu->initialised = 0;
      }
      ack(emu, code, ACK_OKAY);
      return;
    case CMD_SELECT:
      logf_(emu, "Select %u", length == 3 ? c[2] : 255u);
      if (length != 3) break;
      if (emu->bus != BUS_IBMPC) {
        ack(emu, code, emu->bus == BUS_NONE ? ACK_NO_BUS : ACK_BAD_UNIT);
        return;
      }
      if (c[2] > 1) {
        ack(emu, code, ACK_BAD_UNIT);
        return;
      }
      emu->unit = c[2];
      ack(emu, code, ACK_OKAY);
      return;
    case CMD_DESELECT:
      logf_(emu, "Deselect");
      if (length != 2) break;
      emu->unit = -1;
      ack(emu, code, ACK_OKAY);
      return;
    case CMD_MOTOR:
      logf_(emu, "Motor %u %u", length == 4 ? c[2] : 255u, length == 4 ? c[3] : 255u);
      if (length != 4 || c[3] > 1) break;
      if (emu->bus != BUS_IBMPC) {
        ack(emu, code, emu->bus == BUS_NONE ? ACK_NO_BUS : ACK_BAD_UNIT);
        return;
      }
      if (c[2] > 1) {
        ack(emu, code, ACK_BAD_UNIT);
        return;
      }
      if (c[3] && !emu->motor[c[2]]) emu->clock += ms_ticks(emu, MOTOR_MS);
      emu->motor[c[2]] = c[3];
      ack(emu, code, ACK_OKAY);
      return;
    case CMD_SEEK: {
      int cylinder;
      if (length == 3)
        cylinder = (int8_t)c[2];
      else if (length == 4)
        cylinder = (int16_t)(c[2] | c[3] << 8);
      else {
        logf_(emu, "Seek ?");
        break;
      }
      logf_(emu, "Seek %d", cylinder);
      if (cylinder == emu->o.pull_at_cylinder) {
        logf_(emu, "Cable pulled");
        emu->unplugged = 1;
        return;
      }
      ack(emu, code, seek(emu, cylinder));
      return;
    }
    case CMD_HEAD:
      logf_(emu, "Head %u", length == 3 ? c[2] : 255u);
      if (length != 3 || c[2] > 1) break;
      emu->head = c[2];
      ack(emu, code, ACK_OKAY);
      return;
    case CMD_GET_PIN: {
      uint8_t level;
      logf_(emu, "GetPin %u", length == 3 ? c[2] : 255u);
      if (length != 3) break;
      if (c[2] == 26) {
        level = drive_here(emu) && emu->initialised && emu->cylinder == 0 ? 0 : 1;
      } else if (c[2] == 28) {
        level = drive_here(emu) && emu->o.write_protected ? 0 : 1;
      } else if (c[2] == 8) {
        level = 1;
      } else {
        ack(emu, code, ACK_BAD_PIN);
        return;
      }
      ack(emu, code, ACK_OKAY);
      put1(emu, level);
      return;
    }
    case CMD_GET_PARAMS: {
      /* The factory delays: select, step, settle, motor, watchdog, pre- and
       * post-write, index mask. */
      static const uint16_t delays[8] = {10, 10000, 15, 750, 10000, 100, 1000, 200};
      uint8_t bytes[16];
      int i;
      logf_(emu, "GetParams");
      if (length != 4 || c[2] != 0 || c[3] > sizeof bytes) break;
      for (i = 0; i < 8; ++i) {
        bytes[2 * i] = (uint8_t)delays[i];
        bytes[2 * i + 1] = (uint8_t)(delays[i] >> 8);
      }
      ack(emu, code, ACK_OKAY);
      put(emu, bytes, c[3]);
      return;
    }
    case CMD_SET_PARAMS:
      logf_(emu, "SetParams");
      if (length < 3 || c[2] != 0 || length > 3 + 16) break;
      ack(emu, code, ACK_OKAY);
      return;
    case CMD_RESET:
      logf_(emu, "Reset");
      if (length != 2) break;
      quiesce(emu);
      emu->bus = BUS_NONE;
      emu->initialised = 0;
      ack(emu, code, ACK_OKAY);
      return;
    case CMD_GET_FLUX_STATUS:
      logf_(emu, "GetFluxStatus");
      if (length != 2) break;
      ack(emu, code, emu->flux_status);
      return;
    case CMD_WRITE_FLUX:
      logf_(emu, "WriteFlux cue=%u terminate=%u", length >= 4 ? c[2] : 255u, length >= 4 ? c[3] : 255u);
      if (length < 4 || length > 8) break;
      if (drive_here(emu) && emu->o.write_protected) {
        ack(emu, code, ACK_WRPROT);
        return;
      }
      ack(emu, code, ACK_OKAY);
      emu->writing = 1;
      emu->wcount = 0;
      emu->wpending = 0;
      return;
    case CMD_READ_FLUX: {
      uint32_t ticks, linger = 0;
      unsigned max_index;
      if (length < 8 || length > 12) {
        logf_(emu, "ReadFlux ?");
        break;
      }
      ticks = le32(c + 2);
      max_index = (unsigned)(c[6] | c[7] << 8);
      if (length == 12) linger = le32(c + 8);
      logf_(emu, "ReadFlux ticks=%lu index=%u linger=%lu", (unsigned long)ticks, max_index, (unsigned long)linger);
      ack(emu, code, ACK_OKAY);
      read_flux(emu, ticks, max_index, linger);
      return;
    }
    default: logf_(emu, "Command %u length %u", code, length); break;
  }
  ack(emu, code, ACK_BAD_COMMAND);
}

void fluxemu_input(struct fluxemu* emu, const uint8_t* bytes, size_t size, uint64_t now_ms) {
  size_t used = 0;
  if (emu->unplugged) return;
  if (emu->o.not_adapter) {
    char line[160];
    size_t i, n = 0;
    n += (size_t)snprintf(line, sizeof line, "Bytes");
    for (i = 0; i < size && n + 4 < sizeof line; ++i)
      n += (size_t)snprintf(line + n, sizeof line - n, " %02x", bytes[i]);
    if (emu->log) emu->log(emu->log_context, line);
    return;
  }
  if (emu->in_size + size > INPUT_MAX) {
    logf_(emu, "Input overrun");
    emu->in_size = 0;
    return;
  }
  {
    uint8_t* grown = realloc(emu->in, emu->in_size + size);
    if (!grown) abort();
    emu->in = grown;
    memcpy(emu->in + emu->in_size, bytes, size);
    emu->in_size += size;
  }
  while (used < emu->in_size && !emu->unplugged) {
    const uint8_t* b = emu->in + used;
    size_t left = emu->in_size - used, n;
    if (emu->writing) {
      n = take_write(emu, b, left);
      if (!n) break;
      used += n;
      continue;
    }
    if (left < 2 || left < b[1]) break;
    /* The adapter's watchdog: a long silence turns the drive off. */
    if (emu->last_command_ms && now_ms - emu->last_command_ms > WATCHDOG_MS) {
      logf_(emu, "Watchdog");
      quiesce(emu);
    }
    emu->last_command_ms = now_ms ? now_ms : 1;
    n = b[1] < 2 ? 2 : b[1];
    command(emu, b, b[1]);
    used += n;
  }
  memmove(emu->in, emu->in + used, emu->in_size - used);
  emu->in_size -= used;
}

#include "tests/flux_adapter/simple_mfm.h"

#include <string.h>

enum {
  HALF_CELLS_PER_REV = 200000, /* 1 us each at 500 kbit/s, 300 rpm */
  SYNC_A1 = 0x4489,            /* A1 with a missing clock: before ID and data marks */
  SYNC_C2 = 0x5224             /* C2 with a missing clock: before the index mark */
};

static uint16_t crc16_bytes(uint16_t crc, const uint8_t* p, size_t n) {
  size_t i;
  int k;
  for (i = 0; i < n; ++i) {
    crc ^= (uint16_t)(p[i] << 8);
    for (k = 0; k < 8; ++k) crc = (uint16_t)((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

/* ---- decoding ---------------------------------------------------------- */

/* The half-cells as a stream: count whole cells in each interval. */
struct cells {
  const uint32_t* flux;
  size_t count, next;
  uint32_t ticks_per_cell;
  unsigned zeros; /* empty cells still to give before the next transition */
  int have_one;
  uint64_t shift; /* the latest cells, newest in bit 0 */
};

/* The next cell, or -1 at the end of the flux. */
static int next_cell(struct cells* c) {
  uint32_t run;
  if (c->zeros > 0) {
    --c->zeros;
    return 0;
  }
  if (c->have_one) {
    c->have_one = 0;
    return 1;
  }
  do { /* an interval shorter than half a cell holds no transition */
    if (c->next >= c->count) return -1;
    run = (c->flux[c->next++] + c->ticks_per_cell / 2) / c->ticks_per_cell;
  } while (run == 0);
  if (run > 16) run = 16;
  c->zeros = run - 1;
  if (c->zeros > 0) {
    --c->zeros;
    c->have_one = 1;
    return 0;
  }
  return 1;
}

static int next_byte(struct cells* c) {
  int value = 0, i, cell;
  for (i = 0; i < 16; ++i) {
    if ((cell = next_cell(c)) < 0) return -1;
    c->shift = c->shift << 1 | (uint64_t)cell;
    if (i & 1) value = value << 1 | cell;
  }
  return value;
}

static int read_bytes(struct cells* c, uint8_t* out, size_t n) {
  size_t i;
  int v;
  for (i = 0; i < n; ++i) {
    if ((v = next_byte(c)) < 0) return 0;
    out[i] = (uint8_t)v;
  }
  return 1;
}

uint32_t simple_mfm_decode(const uint32_t* flux, size_t count, uint32_t sample_hz, int cylinder, int head,
                           uint8_t* out) {
  struct cells c;
  uint32_t done = 0;
  int pending = 0; /* the sector whose good ID came last */
  int cell;
  uint8_t field[4 + SIMPLE_MFM_SECTOR_BYTES + 2] = {0xA1, 0xA1, 0xA1};
  const uint64_t three_syncs = (uint64_t)SYNC_A1 << 32 | (uint64_t)SYNC_A1 << 16 | SYNC_A1;

  memset(&c, 0, sizeof c);
  c.flux = flux;
  c.count = flux ? count : 0;
  c.ticks_per_cell = sample_hz / 1000000;
  if (c.ticks_per_cell < 2) return 0;

  while ((cell = next_cell(&c)) >= 0) {
    c.shift = c.shift << 1 | (uint64_t)cell;
    if ((c.shift & 0xFFFFFFFFFFFFull) != three_syncs) continue;
    if (!read_bytes(&c, field + 3, 1)) break;
    if (field[3] == 0xFE) {
      pending = 0;
      if (!read_bytes(&c, field + 4, 6)) break;
      if (crc16_bytes(0xFFFF, field, 10) == 0 && field[4] == cylinder && field[5] == head && field[6] >= 1 &&
          field[6] <= SIMPLE_MFM_SECTORS && field[7] == 2)
        pending = field[6];
    } else if (field[3] == 0xFB && pending) {
      if (!read_bytes(&c, field + 4, SIMPLE_MFM_SECTOR_BYTES + 2)) break;
      if (crc16_bytes(0xFFFF, field, sizeof field) == 0) {
        memcpy(out + (size_t)(pending - 1) * SIMPLE_MFM_SECTOR_BYTES, field + 4, SIMPLE_MFM_SECTOR_BYTES);
        done |= 1u << (pending - 1);
      }
      pending = 0;
    } else {
      pending = 0;
    }
  }
  return done;
}

/* ---- encoding ---------------------------------------------------------- */

struct writer {
  uint32_t* flux;
  size_t capacity, count;
  uint64_t cell;      /* half-cells written since the index */
  uint64_t last_tick; /* tick of the last transition */
  uint32_t sample_hz;
  int last_data;
  int full;
};

static uint64_t tick_at(const struct writer* w, uint64_t ns) { return (ns * w->sample_hz + 500000000u) / 1000000000u; }

static void put_cell(struct writer* w, int one) {
  if (one) {
    const uint64_t tick = tick_at(w, w->cell * 1000 + 500); /* the middle of the half-cell */
    if (w->count + 1 >= w->capacity) {
      w->full = 1;
    } else {
      w->flux[w->count++] = (uint32_t)(tick - w->last_tick);
      w->last_tick = tick;
    }
  }
  ++w->cell;
}

static void put_byte(struct writer* w, uint8_t value, unsigned times) {
  int bit, data;
  while (times-- > 0) {
    for (bit = 7; bit >= 0; --bit) {
      data = (value >> bit) & 1;
      put_cell(w, !w->last_data && !data);
      put_cell(w, data);
      w->last_data = data;
    }
  }
}

static void put_raw(struct writer* w, uint16_t raw, uint8_t value) {
  int bit;
  for (bit = 15; bit >= 0; --bit) put_cell(w, (raw >> bit) & 1);
  w->last_data = value & 1;
}

/* Sync, three A1 syncs, the mark, the body and the CRC over all but the sync. */
static void put_field(struct writer* w, uint8_t mark, const uint8_t* body, size_t n) {
  const uint8_t head[4] = {0xA1, 0xA1, 0xA1, mark};
  uint16_t crc = crc16_bytes(crc16_bytes(0xFFFF, head, 4), body, n);
  size_t i;
  put_byte(w, 0x00, 12);
  for (i = 0; i < 3; ++i) put_raw(w, SYNC_A1, 0xA1);
  put_byte(w, mark, 1);
  for (i = 0; i < n; ++i) put_byte(w, body[i], 1);
  put_byte(w, (uint8_t)(crc >> 8), 1);
  put_byte(w, (uint8_t)crc, 1);
}

size_t simple_mfm_encode(int cylinder, int head, const uint8_t* sectors, uint32_t sample_hz, uint32_t* flux,
                         size_t capacity) {
  struct writer w;
  int s, i;
  if (!sectors || !flux || sample_hz == 0) return 0;
  memset(&w, 0, sizeof w);
  w.flux = flux;
  w.capacity = capacity;
  w.sample_hz = sample_hz;

  put_byte(&w, 0x4E, 80); /* gap 4a */
  put_byte(&w, 0x00, 12);
  for (i = 0; i < 3; ++i) put_raw(&w, SYNC_C2, 0xC2);
  put_byte(&w, 0xFC, 1);  /* index mark */
  put_byte(&w, 0x4E, 50); /* gap 1 */
  for (s = 1; s <= SIMPLE_MFM_SECTORS; ++s) {
    const uint8_t id[4] = {(uint8_t)cylinder, (uint8_t)head, (uint8_t)s, 2};
    put_field(&w, 0xFE, id, 4);
    put_byte(&w, 0x4E, 22); /* gap 2 */
    put_field(&w, 0xFB, sectors + (size_t)(s - 1) * SIMPLE_MFM_SECTOR_BYTES, SIMPLE_MFM_SECTOR_BYTES);
    put_byte(&w, 0x4E, 108); /* gap 3 */
  }
  while (w.cell < HALF_CELLS_PER_REV) put_byte(&w, 0x4E, 1); /* gap 4b to the index */
  if (w.full || w.cell != HALF_CELLS_PER_REV) return 0;
  flux[w.count++] = (uint32_t)(tick_at(&w, (uint64_t)HALF_CELLS_PER_REV * 1000) - w.last_tick);
  return w.count;
}

/* An emulated flux adapter of the Greaseweazle protocol with a 3.5-inch
 * high-density drive on its unit 0: the protocol core, without any I/O.
 * A front-end (fluxemu_pty.c on a pseudo-terminal, or a USB CDC-ACM device)
 * feeds it what the host sends and passes on what it answers.
 *
 * The drive keeps the flux written to each track, in time as a drive at
 * exactly 300 rpm would see it. A virtual clock counts what a real drive
 * would take: seeks, motor spin-up, the wait for the index and every
 * revolution written or read; commands themselves take no time. */
#ifndef FLUXEMU_CORE_H
#define FLUXEMU_CORE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FLUXEMU_CYLINDERS 84
#define FLUXEMU_TRACKS (FLUXEMU_CYLINDERS * 2)

struct fluxemu_options {
  uint32_t sample_hz;    /* the adapter's sample clock (72 MHz) */
  double speed;          /* the drive's speed: 1.0 is 300 rpm, 1.02 is 2 % fast */
  uint32_t jitter_ticks; /* each flux read moves by up to this many ticks either way */
  unsigned seed;         /* of the jitter */
  int write_protected;
  int no_disk;
  int no_drive;         /* nothing on unit 0: no track-0 signal, no index */
  int stuck_track;      /* cylinder * 2 + head whose writes do not stick; -1 none */
  int underflow_track;  /* writes to this track run dry halfway; -1 none */
  int pull_at_cylinder; /* the cable is pulled when a seek to it comes; -1 never */
  int not_adapter;      /* a serial device that is no adapter: it answers nothing */
};
void fluxemu_defaults(struct fluxemu_options* options);

struct fluxemu;
struct fluxemu* fluxemu_new(const struct fluxemu_options* options);
void fluxemu_free(struct fluxemu* emu);

/* Where each command goes, one line each ("Seek 12"); NULL: nowhere. */
typedef void (*fluxemu_logger)(void* context, const char* line);
void fluxemu_setlog(struct fluxemu* emu, fluxemu_logger log, void* context);

/* What the host sent; now_ms is the front-end's monotonic clock (the
 * adapter's watchdog: 10 s without a command turns the motor off). */
void fluxemu_input(struct fluxemu* emu, const uint8_t* bytes, size_t size, uint64_t now_ms);
/* The line was cleared (10,000 baud, or the line flushed): a command half
 * received is forgotten, and so is what was not yet sent. */
void fluxemu_clearcomms(struct fluxemu* emu);
/* What the adapter has to send, and that size bytes of it went. */
const uint8_t* fluxemu_output(const struct fluxemu* emu, size_t* size);
void fluxemu_consumed(struct fluxemu* emu, size_t size);
/* True once the cable was pulled: the front-end goes away. */
int fluxemu_unplugged(const struct fluxemu* emu);

uint32_t fluxemu_samplehz(const struct fluxemu* emu);
/* The virtual clock in sample ticks, and one revolution in ticks. */
uint64_t fluxemu_clock(const struct fluxemu* emu);
uint64_t fluxemu_revolution(const struct fluxemu* emu);
/* Counts: writes and reads of flux, seeks. */
unsigned long fluxemu_count(const struct fluxemu* emu, char kind); /* 'w', 'r', 's' */

/* The flux of a track as a 300 rpm drive would read it from the index, in
 * sample ticks; NULL with *count 0 for a track never written. */
const uint32_t* fluxemu_track(const struct fluxemu* emu, unsigned cylinder, unsigned head, size_t* count);
/* Puts flux on a track (a disk written elsewhere); 0, or -1 without memory. */
int fluxemu_settrack(struct fluxemu* emu, unsigned cylinder, unsigned head, const uint32_t* flux, size_t count);

#ifdef __cplusplus
}
#endif
#endif

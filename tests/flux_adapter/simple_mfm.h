/* A second, deliberately plain MFM codec for the emulated flux adapter, kept
 * apart from the program's flux codec so that the emulator can say what a disk
 * holds without trusting the code under test. It counts whole 1 us half-cells
 * in each interval (no phase-locked loop): enough for the exact flux the
 * emulator stores, not for a real drive's. Plain C, no allocation. */
#ifndef TARNWELL_SIMPLE_MFM_H
#define TARNWELL_SIMPLE_MFM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIMPLE_MFM_SECTORS 18
#define SIMPLE_MFM_SECTOR_BYTES 512
#define SIMPLE_MFM_TRACK_BYTES (SIMPLE_MFM_SECTORS * SIMPLE_MFM_SECTOR_BYTES)
/* Most intervals of one encoded revolution (a transition at least every
 * 2 us of 200 ms, and the closing interval). */
#define SIMPLE_MFM_MAX_FLUX 100001

/* Reads the sectors of cylinder, head out of the flux (intervals in ticks at
 * sample_hz; one revolution or more, from anywhere on the track). Sector n
 * (1..18) goes to out + (n - 1) * 512 when its ID and data CRCs are good; the
 * others are left as they were. Returns the sectors read, bit n - 1 for
 * sector n. */
uint32_t simple_mfm_decode(const uint32_t* flux, size_t count, uint32_t sample_hz, int cylinder, int head,
                           uint8_t* out);

/* Writes one revolution of the 1.44 MB track (IBM PC layout, format gap 3 of
 * 108 bytes, no write precompensation) holding sectors (18 x 512 bytes) into
 * flux, from the index, as intervals at sample_hz; the last one runs to the
 * next index. Returns the count written, 0 if capacity is too small. */
size_t simple_mfm_encode(int cylinder, int head, const uint8_t* sectors, uint32_t sample_hz, uint32_t* flux,
                         size_t capacity);

#ifdef __cplusplus
}
#endif

#endif

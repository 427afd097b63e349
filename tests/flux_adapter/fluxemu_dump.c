#include "fluxemu_dump.h"

#include <stdio.h>
#include <string.h>

#include "simple_mfm.h"

#define CYLINDERS 80

int fluxemu_loadimage(struct fluxemu* emu, const char* path) {
  static uint8_t track[SIMPLE_MFM_TRACK_BYTES];
  static uint32_t flux[SIMPLE_MFM_MAX_FLUX];
  FILE* file = fopen(path, "rb");
  unsigned cylinder, head;
  int failed = 0;
  if (!file) return -1;
  for (cylinder = 0; cylinder < CYLINDERS && !failed; ++cylinder)
    for (head = 0; head < 2 && !failed; ++head) {
      size_t count;
      if (fread(track, 1, sizeof track, file) != sizeof track) {
        failed = 1;
        break;
      }
      count = simple_mfm_encode((int)cylinder, (int)head, track, fluxemu_samplehz(emu), flux, SIMPLE_MFM_MAX_FLUX);
      if (!count || fluxemu_settrack(emu, cylinder, head, flux, count) != 0) failed = 1;
    }
  fclose(file);
  return failed ? -1 : 0;
}

int fluxemu_dump(const struct fluxemu* emu, const char* path, fluxemu_logger log, void* context) {
  static uint8_t track[SIMPLE_MFM_TRACK_BYTES];
  FILE* file = fopen(path, "wb");
  unsigned cylinder, head;
  int failed = 0;
  if (!file) return -1;
  for (cylinder = 0; cylinder < CYLINDERS; ++cylinder)
    for (head = 0; head < 2; ++head) {
      size_t count = 0;
      const uint32_t* flux = fluxemu_track(emu, cylinder, head, &count);
      uint32_t good = 0;
      int s;
      memset(track, 0, sizeof track);
      if (flux) good = simple_mfm_decode(flux, count, fluxemu_samplehz(emu), (int)cylinder, (int)head, track);
      for (s = 0; s < SIMPLE_MFM_SECTORS; ++s)
        if (flux && !(good & (1u << s)) && log) {
          char line[80];
          snprintf(line, sizeof line, "Dump: cylinder %u head %u sector %d does not read", cylinder, head, s + 1);
          log(context, line);
        }
      if (fwrite(track, 1, sizeof track, file) != sizeof track) failed = 1;
    }
  if (fclose(file) != 0) failed = 1;
  return failed ? -1 : 0;
}

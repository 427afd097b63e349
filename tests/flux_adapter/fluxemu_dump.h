/* The emulated adapter's disk as a 1.44 MB image, each track read from its
 * flux by the plain decoder of simple_mfm.h (not the program's codec). */
#ifndef FLUXEMU_DUMP_H
#define FLUXEMU_DUMP_H

#include "fluxemu_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Puts a 1.44 MB image on the disk, each track laid out by the plain
 * encoder; 0, or -1 when the file is not a whole image. */
int fluxemu_loadimage(struct fluxemu* emu, const char* path);
/* Writes the image; a sector that does not read is left zero and logged.
 * Returns 0, or -1 when the file cannot be written. */
int fluxemu_dump(const struct fluxemu* emu, const char* path, fluxemu_logger log, void* context);

#ifdef __cplusplus
}
#endif
#endif

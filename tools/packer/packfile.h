// setuptool pack: host program + packed floppy image -> setup program.
#pragma once

#include <string>

// Reads the 1,474,560-byte floppy image and the host program, builds the disk
// image stream and writes output = host prefix + archive with member 1
// "diskbldr.img" (attributes 32, time stamps of the image file). An archive
// that the host already carries is replaced. The output appears whole or not
// at all (written beside it, then renamed); it may be the host itself. False,
// with a reason, on any failure.
// With pad, an image shorter than 1,474,560 bytes is filled with zero bytes
// to that size, and *note (when given) says so; a longer one is refused.
bool pack_setupfile(const std::string& host, const std::string& image, const std::string& output, std::string& error,
                    bool pad = false, std::string* note = nullptr);

// Reads a whole regular file; false, with a reason, otherwise.
bool pack_readfile(const std::string& path, std::string& bytes, std::string& error);

// Writes bytes to path through a temporary file in the same folder and a
// rename, with the given permission bits.
bool pack_writefile(const std::string& path, const std::string& bytes, unsigned mode, std::string& error);

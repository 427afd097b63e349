// CPath: one file path held whole, as its directory part (up to and including
// the last separator: slash, backslash or colon) and as its file name part,
// with free-name generation for temporary and backup files. The slash is this
// system's own separator; backslash and colon split member names written on
// systems that use them.
#pragma once

#include <cstddef>

#include "support/errreport.h"

class CPath {
 public:
  static constexpr std::size_t kDirectorySize = 259;
  static constexpr std::size_t kFileNameSize = 512;
  static constexpr std::size_t kFullPathSize = 771;

  char directory[kDirectorySize] = {};
  char filename[kFileNameSize] = {};
  char fullpath[kFullPathSize] = {};

  // Sets the path and splits it. A text longer than 770 characters, or one
  // whose directory or file name part does not fit its field, is refused
  // ("Path is too large.") and the path keeps its earlier content.
  bool cpa_setpath(const char* text);
  // Replaces the file name part with 8 random small letters (from the
  // system's random source) and ".tmp" that nothing in the directory has yet,
  // in any form: file, folder, link or pipe; false (reported) after 256 names
  // that all exist, with the last one tried in fullpath.
  bool cpa_gettempname();

  // Where the boxes of this path's reports go; null: the box hook.
  const ReportBoxes* boxes = nullptr;
};

// Test seam: the random bytes of each name come from source (attempt counts
// the names of one call from 0; byte % 26 is the letter); null for the
// system's random source.
void cpa_setnamesource_for_testing(void (*source)(int attempt, unsigned char bytes[8]));

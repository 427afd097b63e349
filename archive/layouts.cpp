#include "archive/layouts.h"

#include <cstring>

const LayoutInfo* layoutOfSignature(const void* bytes) {
  for (const LayoutInfo& info : kArchiveLayouts)
    if (std::memcmp(bytes, info.signature, kSignatureBytes) == 0) return &info;
  return nullptr;
}

const LayoutInfo* layoutInfo(ArchiveLayout layout) {
  for (const LayoutInfo& info : kArchiveLayouts)
    if (info.layout == layout) return &info;
  return nullptr;
}

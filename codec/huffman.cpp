// Canonical Huffman codes from a list of code lengths: a direct table on the
// next tableBits bits, and an overflow tree (treeleft/treeright) for the codes
// that are longer than the table is wide.
#include <cstring>

#include "codec/ccompress.h"

void CCompress::ccm_buildtable(int n, const std::uint8_t* lengths, int tableBits, std::uint16_t* table) {
  std::uint32_t count[17] = {};
  for (int s = 0; s < n; ++s) {
    if (lengths[s] > 16) {  // no such code length exists; the readers never pass one
      status = ccm_badtable;
      return;
    }
    ++count[lengths[s]];
  }

  // start[len]: the first left-aligned 16-bit code of that length.
  std::uint32_t start[18];
  start[1] = 0;
  for (int len = 1; len <= 16; ++len) start[len + 1] = start[len] + (count[len] << (16 - len));
  if (start[17] != 0x10000) {  // over-subscribed, incomplete or empty
    status = ccm_badtable;
    return;
  }

  const int jutBits = 16 - tableBits;
  std::uint32_t weight[17];
  for (int len = 1; len <= tableBits; ++len) {
    start[len] >>= jutBits;
    weight[len] = 1u << (tableBits - len);
  }
  for (int len = tableBits + 1; len <= 16; ++len) weight[len] = 1u << (16 - len);

  const std::uint32_t tableSize = 1u << tableBits;
  const std::uint32_t firstLong = start[tableBits + 1] >> jutBits;
  if (firstLong < tableSize) std::memset(table + firstLong, 0, (tableSize - firstLong) * sizeof *table);

  // Tree nodes are numbered from n up: a table or tree value below n is a
  // symbol, one of n or more a node. A complete code of n symbols has n - 1
  // inner nodes, and only those below the table become tree nodes, so the
  // character code (n = 510) uses nodes 510 to at most 1,018, which is why
  // treeleft/treeright hold 1,019 entries, and a small code (n = 19 or 14)
  // nodes 19 to 36 or 14 to 26. The ranges never meet: the small codes and the
  // character code share the two arrays, and building the position code
  // (after the character code in each block header) overwrites only the
  // nodes of the code-length code, which is no longer needed by then, and
  // never a node of the character code, which the block's symbols still use.
  std::uint32_t avail = static_cast<std::uint32_t>(n);
  const std::uint32_t mask = 1u << (15 - tableBits);
  for (int s = 0; s < n; ++s) {
    const int len = lengths[s];
    if (len == 0) continue;
    const std::uint32_t nextCode = start[len] + weight[len];
    if (len <= tableBits) {
      for (std::uint32_t i = start[len]; i < nextCode; ++i) table[i] = static_cast<std::uint16_t>(s);
    } else {
      // Walk (and grow) the subtree below the table entry of this code's
      // first tableBits bits, one bit per level.
      std::uint32_t code = start[len];
      std::uint16_t* slot = &table[code >> jutBits];
      for (int level = len - tableBits; level > 0; --level) {
        if (*slot == 0) {
          treeleft[avail] = 0;
          treeright[avail] = 0;
          *slot = static_cast<std::uint16_t>(avail++);
        }
        slot = (code & mask) ? &treeright[*slot] : &treeleft[*slot];
        code = (code << 1) & 0xFFFF;
      }
      *slot = static_cast<std::uint16_t>(s);
    }
    start[len] = nextCode;
  }
}

std::uint16_t CCompress::ccm_lookup(const std::uint16_t* table, int tableBits, int n, const std::uint8_t* lengths) {
  std::uint16_t j = table[bitbuffer >> (16 - tableBits)];
  if (j >= n) {
    std::uint32_t mask = 1u << (15 - tableBits);
    do {
      j = (bitbuffer & mask) ? treeright[j] : treeleft[j];
      mask >>= 1;
    } while (j >= n);
  }
  ccm_fillbits(lengths[j]);
  return j;
}

// Windows: the tests' -lh5- data comes from the project's own encoder, since
// the real LHA program (jlha) that the Linux tests run is a Linux program.
// The Linux tests show that jlha decodes this encoder's output unchanged.
#include <map>

#include "tests/archive_fixtures/archive_writer.h"
#include "tools/lh5/lh5encoder.h"

namespace archive_fixtures {

std::string lh5Compress(const std::string& data) {
  static std::map<std::string, std::string> made;
  if (auto found = made.find(data); found != made.end()) return found->second;
  const std::vector<std::uint8_t> packed = lh5_encode(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  return made[data] = std::string(packed.begin(), packed.end());
}

}  // namespace archive_fixtures

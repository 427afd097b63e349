#include "tools/packer/diskimage.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "app/diskstream/diskstream.h"
#include "support/crc.h"
#include "tools/packer/codecstream.h"

std::string pack_diskstream(const std::uint8_t* image) {
  // Cylinders are independent, so they are packed side by side; the result
  // does not depend on how many threads run.
  std::vector<std::string> records(kDiskCylinders);
  crc_maketable();  // before the threads share it
  const unsigned workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w)
    threads.emplace_back([&, w] {
      for (std::uint32_t c = w; c < kDiskCylinders; c += workers)
        records[c] = pack_codecstream(image + std::size_t(c) * kDiskCylinderBytes, kDiskCylinderBytes);
    });
  for (std::thread& t : threads) t.join();
  return diskstream_build(records, pack_crc(image, kDiskImageBytes));
}

// Finds, for every position of the input, the matches worth pricing: for each
// reachable length the nearest earlier occurrence, within the 8,192-byte window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lh5 {

struct Match {
  std::uint16_t len;
  std::uint16_t dist;
};

class MatchTable {
 public:
  // Matches at pos, in increasing length; each length up to matches[k].len
  // (and above matches[k-1].len) is best taken at matches[k].dist.
  const Match* begin(std::size_t pos) const { return all_.data() + first_[pos]; }
  const Match* end(std::size_t pos) const { return all_.data() + first_[pos + 1]; }
  // A match so long that the parse takes it without pricing alternatives:
  // its length, or 0. Positions it covers carry no matches of their own.
  std::uint16_t forced(std::size_t pos) const { return forced_[pos]; }

  // Matches of niceLength bytes or more end the search and are forced.
  void find(const std::uint8_t* data, std::size_t size, int chainDepth, int niceLength);

 private:
  std::vector<Match> all_;
  std::vector<std::uint32_t> first_;
  std::vector<std::uint16_t> forced_;
};

}  // namespace lh5

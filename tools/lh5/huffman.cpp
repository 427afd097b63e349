#include "tools/lh5/huffman.h"

#include <algorithm>
#include <vector>

namespace lh5 {

namespace {

// Depth of every leaf of an ordinary Huffman tree over the sorted weights
// (ascending), by the two-queue method; depths may exceed any limit.
void treeDepths(const std::vector<std::uint64_t>& weights, std::vector<int>& depth) {
  const int n = static_cast<int>(weights.size());
  std::vector<std::uint64_t> w(2 * n);
  std::vector<int> parent(2 * n, -1);
  for (int i = 0; i < n; ++i) w[i] = weights[i];
  int leaf = 0, inner = n, next = n;
  auto takeSmallest = [&]() {
    if (leaf < n && (inner >= next || w[leaf] <= w[inner])) return leaf++;
    return inner++;
  };
  for (; next < 2 * n - 1; ++next) {
    const int a = takeSmallest();
    const int b = takeSmallest();
    w[next] = w[a] + w[b];
    parent[a] = parent[b] = next;
  }
  std::vector<int> d(2 * n, 0);
  for (int i = 2 * n - 3; i >= 0; --i) d[i] = d[parent[i]] + 1;
  depth.assign(d.begin(), d.begin() + n);
}

}  // namespace

int buildLengths(const std::uint32_t* freq, int n, int maxBits, std::uint8_t* lengths) {
  std::vector<int> used;
  for (int i = 0; i < n; ++i) {
    lengths[i] = 0;
    if (freq[i]) used.push_back(i);
  }
  const int m = static_cast<int>(used.size());
  if (m == 0) return 0;
  if (m == 1) {
    lengths[used[0]] = 1;
    return 1;
  }
  // Ascending by frequency, ties by symbol, so the result is deterministic.
  std::stable_sort(used.begin(), used.end(), [&](int a, int b) { return freq[a] < freq[b]; });
  std::vector<std::uint64_t> weights(m);
  for (int i = 0; i < m; ++i) weights[i] = freq[used[i]];
  std::vector<int> depth;
  treeDepths(weights, depth);

  // Count leaves per depth, fold everything deeper than maxBits into maxBits,
  // then restore the Kraft sum by deepening one shallower leaf at a time.
  std::vector<int> count(maxBits + 1, 0);
  for (int d : depth) ++count[std::min(d, maxBits)];
  std::uint64_t kraft = 0;
  for (int d = 1; d <= maxBits; ++d) kraft += static_cast<std::uint64_t>(count[d]) << (maxBits - d);
  const std::uint64_t full = 1ull << maxBits;
  while (kraft > full) {
    --count[maxBits];
    int d = maxBits - 1;
    while (count[d] == 0) --d;
    --count[d];
    count[d + 1] += 2;
    --kraft;
  }
  // The most frequent symbols take the shortest lengths.
  int k = m - 1;
  for (int d = 1; d <= maxBits; ++d)
    for (int c = 0; c < count[d]; ++c) lengths[used[k--]] = static_cast<std::uint8_t>(d);
  return m;
}

void buildCodes(const std::uint8_t* lengths, int n, std::uint16_t* codes) {
  int count[17] = {0};
  for (int i = 0; i < n; ++i) ++count[lengths[i]];
  count[0] = 0;
  std::uint32_t next[18];
  next[1] = 0;
  for (int len = 1; len <= 16; ++len) next[len + 1] = (next[len] + count[len]) << 1;
  for (int i = 0; i < n; ++i) codes[i] = lengths[i] ? static_cast<std::uint16_t>(next[lengths[i]]++) : 0;
}

}  // namespace lh5

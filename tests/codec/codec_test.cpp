/*
 * Tests the CCompress decompression entry points for memory and file input: framed and preset
 * streams, offsets, capacity limits, progress notifications, failure statuses, what the output
 * holds after each failure, error reporting and allocation failures. RecordingCodec overrides the
 * three notification hooks so a test can check their order, their count and the percent,
 * lastpercent and status each one saw. Input streams are built with helpers: compressed() turns
 * bytes into one literals-only block, and frameHeader or frameTrailer wrap it with its method, CRC
 * and size. Most tests decode through decodeInto. The CodecFile fixture writes content to a
 * temporary file and closes every file it opened in TearDown.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codec/ccompress.h"
#include "platform/vcl/scripted_boxes.h"
#include "platform/win32/module.h"
#include "tests/codec/failing_new.h"
#include "tests/codec/streams.h"
#include "tests/common/reporting_test.h"
#include "tests/common/temp_dir.h"

namespace {
// Records the notifications with the state they saw.
class RecordingCodec : public CCompress {
 public:
  // One snapshot per notification; kind is 'B' for OnBegin, 'P' for OnProgress and 'E' for OnEnd,
  // and the other fields copy the codec's state at that moment.
  struct Event {
    char kind;  // 'B', 'P', 'E'
    int percent, lastpercent, status;
  };
  // Kept in call order, so front() is the first notification and back() the last.
  std::vector<Event> events;
  void OnBegin() override { events.push_back({'B', percent, lastpercent, status}); }
  void OnProgress() override { events.push_back({'P', percent, lastpercent, status}); }
  void OnEnd() override { events.push_back({'E', percent, lastpercent, status}); }
  // Percents of the progress notifications only, in order; this is what the percentage tests
  // compare against.
  std::vector<int> progress() const {
    std::vector<int> p;
    for (const Event& e : events)
      if (e.kind == 'P') p.push_back(e.percent);
    return p;
  }
  int count(char kind) const {
    int n = 0;
    // Adding the bool counts 1 for each matching event.
    for (const Event& e : events) n += e.kind == kind;
    return n;
  }
};

// Complete streams that decode to "abc" and "aaaa". WorkedStreamsDecodeInBothFramings decodes all
// four as one stream in each framing per text.
const Bytes kAbcHeader{0x02, 0xc2, 0x41, 0x24, 0x35, 0x03, 0x00, 0x00, 0x00, 0xc2,
                       0x41, 0x24, 0x35, 0x03, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63};
const Bytes kAbcTrailer{0x00, 0x61, 0x62, 0x63, 0xc2, 0x41, 0x24, 0x35, 0x03, 0x00, 0x00, 0x00};
const Bytes kAaaaHeader{0x03, 0x45, 0xe5, 0x98, 0xad, 0x04, 0x00, 0x00, 0x00, 0x8b, 0xf3, 0xb2,
                        0x48, 0x07, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x06, 0x10, 0x00};
const Bytes kAaaaTrailer{0x01, 0x00, 0x04, 0x00, 0x00, 0x06, 0x10, 0x00,
                         0x45, 0xe5, 0x98, 0xad, 0x04, 0x00, 0x00, 0x00};

// The mt19937 seed makes the data repeatable; values stay in 0..199 because of the modulo.
Bytes randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng() % 200);
  return b;
}

// Raw -lh5- data holding data as literals in one block.
Bytes compressed(const Bytes& data) {
  // Every byte becomes a literal in a single block with flat code lengths, so no match items are
  // involved.
  std::vector<Item> items;
  for (auto b : data) items.push_back(Item::literal(b));
  BitWriter w;
  putBlock(w, flatCharLengths(), flatPosLengths(), items);
  return w.finish();
}

// Input and output offsets are 0. Capacity is passed apart from out.size() so a test can offer
// less room than the buffer really has.
std::uint16_t decodeInto(CCompress& c, const Bytes& stream, Bytes& out, std::uint32_t capacity) {
  return c.ccm_decompressmemory(stream.data(), out.data(), 0, static_cast<std::int32_t>(stream.size()), 0, capacity);
}

TEST(Codec, WorkedStreamsDecodeInBothFramings) {
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {kAbcHeader, "abc"}, {kAbcTrailer, "abc"}, {kAaaaHeader, "aaaa"}, {kAaaaTrailer, "aaaa"}};
  for (const auto& [stream, text] : cases) {
    CCompress c;
    // The 0xEE filler shows any write past the text: out[text.size()] must still hold it.
    Bytes out(16, 0xEE);
    EXPECT_EQ(decodeInto(c, stream, out, 16), ccm_noerror) << text;
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(text.size())), text);
    EXPECT_EQ(out[text.size()], 0xEE);
    // outputlength is the decoded size, not the 16-byte capacity.
    EXPECT_EQ(c.outputlength, static_cast<std::int32_t>(text.size()));
    EXPECT_EQ(c.percent, 100);
  }
}

TEST(Codec, OutputOffsetAndInputOffsetPlaceTheStream) {
  // Seven filler bytes come before the stream; input offset 7 skips them. Output offset 3 puts
  // "aaaa" at out[3..6], and offset 3 plus capacity 7 stays within the 10-byte buffer.
  Bytes input(7, 0x55);
  input.insert(input.end(), kAaaaHeader.begin(), kAaaaHeader.end());
  Bytes out(10, '-');
  CCompress c;
  EXPECT_EQ(c.ccm_decompressmemory(input.data(), out.data(), 7, static_cast<std::int32_t>(kAaaaHeader.size()), 3, 7),
            ccm_noerror);
  EXPECT_EQ(std::string(out.begin(), out.end()), "---aaaa---");
}

TEST(Codec, CapacityEqualToTheSizeDecodesOneShortIsNotEnoughLength) {
  CCompress c;
  c.reporterrors = 0;
  Bytes out(3, 0xEE);
  EXPECT_EQ(decodeInto(c, kAbcHeader, out, 3), ccm_noerror);
  EXPECT_EQ(bytes("abc"), out);
  out.assign(3, 0xEE);
  // One byte short of the size is refused before decoding starts, so out keeps all its 0xEE bytes.
  EXPECT_EQ(decodeInto(c, kAbcHeader, out, 2), ccm_notenoughlength);
  EXPECT_EQ(Bytes(3, 0xEE), out);
}

// Output comes in pieces of 8,192 bytes: 8,192 / 20,000 = 40.96% rounds to 41, 16,384 / 20,000 =
// 81.92% to 82, then 100 at the end and 100 once more on success. Both method 1 (trailer) and
// method 3 (header) must give the same sequence.
TEST(Codec, ProgressOf20000BytesIs41_82_100AndOnceMoreOnSuccess) {
  const Bytes data = randomBytes(20000, 7);
  for (std::uint8_t method : {1, 3}) {
    const Bytes raw = compressed(data);
    const Bytes stream = method == 3 ? frameHeader(3, raw, data) : frameTrailer(1, raw, data);
    RecordingCodec c;
    Bytes out(20000);
    ASSERT_EQ(decodeInto(c, stream, out, 20000), ccm_noerror);
    EXPECT_EQ(out, data);
    EXPECT_EQ(c.progress(), (std::vector<int>{41, 82, 100, 100}));
    // During OnProgress lastpercent holds the value before; the success
    // notification leaves it alone.
    std::vector<int> last;
    for (const auto& e : c.events)
      if (e.kind == 'P') last.push_back(e.lastpercent);
    EXPECT_EQ(last, (std::vector<int>{0, 41, 82, 100}));
    // Six events: one begin, four progress, one end.
    ASSERT_EQ(c.events.size(), 6u);
    EXPECT_EQ(c.events.front().kind, 'B');
    EXPECT_EQ(c.events.back().kind, 'E');
    // The end notification sees status 0, the success status.
    EXPECT_EQ(c.events.back().status, 0);
  }
}

// Each case gives the stored size and the expected progress list; 16,384 bytes split into exactly
// two pieces gives 50 and 100 plus the success 100.
TEST(Codec, ProgressRoundsHalvesUpWithoutOverflow) {
  // Stored method 0: pieces of 8,192 over 16,384 + 1 bytes: 49.99..% -> 50,
  // 99.99..% -> 100; over 8,192 * 3 bytes: 33.3 -> 33, 66.6 -> 67.
  for (const auto& [size, expected] : std::vector<std::pair<size_t, std::vector<int>>>{
           {16385, {50, 100, 100}}, {24576, {33, 67, 100, 100}}, {16384, {50, 100, 100}}}) {
    const Bytes data = randomBytes(size, 11);
    RecordingCodec c;
    Bytes out(size);
    ASSERT_EQ(decodeInto(c, frameTrailer(0, data, data), out, static_cast<std::uint32_t>(size)), ccm_noerror);
    EXPECT_EQ(c.progress(), expected) << size;
  }
}

TEST(Codec, SizeZeroProducesNothingAndReports100Once) {
  // Methods 2 and 3 use header framing and methods 0 and 1 trailer framing. With size zero the
  // only progress value is 100, and the single output byte is never written.
  for (std::uint8_t method : {0, 1, 2, 3}) {
    const Bytes stream = method >= 2 ? frameHeader(method, {}, {}) : frameTrailer(method, {}, {});
    RecordingCodec c;
    Bytes out(1, 0xEE);
    EXPECT_EQ(decodeInto(c, stream, out, 0), ccm_noerror) << int(method);
    EXPECT_EQ(c.progress(), std::vector<int>{100});
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(c.outputlength, 0);
  }
}

TEST(Codec, UnknownMethodWritesNothing) {
  // Method 4 with size 5 at L-4: status 0 when the CRC field at L-8 is 0.
  Bytes stream{4, 1, 2, 3, 0, 0, 0, 0, 5, 0, 0, 0};
  CCompress c;
  c.reporterrors = 0;
  Bytes out(8, 0xEE);
  EXPECT_EQ(decodeInto(c, stream, out, 8), ccm_noerror);
  EXPECT_EQ(c.outputlength, 5);
  EXPECT_EQ(Bytes(8, 0xEE), out);
  // Index 5 lies in the CRC field (bytes 4 to 7 of this 12-byte stream), so the CRC is now nonzero
  // and the call fails its check.
  stream[5] = 1;
  EXPECT_EQ(decodeInto(c, stream, out, 8), ccm_failedcrc);
  EXPECT_EQ(Bytes(8, 0xEE), out);
  // Byte 8 is the low byte of the size field, so the size becomes 9 against a capacity of 8.
  stream[8] = 9;  // size above the capacity
  EXPECT_EQ(decodeInto(c, stream, out, 8), ccm_notenoughlength);
}

// Every failure: its status, what the output holds, and exactly one OnEnd.
TEST(Codec, FailuresLeaveTheOutputAsTheTableSays) {
  // All cases derive from one 10,000-byte input, so a case differs from good in just one respect.
  const Bytes data = randomBytes(10000, 5);
  const Bytes raw = compressed(data);
  const Bytes good = frameHeader(3, raw, data);
  // The framing's size and CRC describe other random data of the same length. The data part
  // decodes and is written, and only the result check fails, so out is changed.
  Bytes badResult = frameHeader(3, raw, randomBytes(10000, 6));
  Bytes badData = good;
  // Flipping a bit of byte 40 breaks the data CRC; this case expects out untouched, so this check
  // comes before any output is written.
  badData[40] ^= 1;  // the data CRC no longer matches
  Bytes badRaw = raw;
  badRaw[2] = 0x07;  // a code-length count of 0 with the single symbol 31: not a symbol
  badRaw[3] = 0xFF;
  const Bytes badtable = frameHeader(3, badRaw, data);
  struct Case {
    const char* what;
    Bytes stream;
    std::int32_t length;
    std::uint32_t capacity;
    std::uint16_t status;
    bool untouched;
  };
  const std::int32_t n = static_cast<std::int32_t>(good.size());
  // untouched is true where the call fails before writing any output byte.
  const std::vector<Case> cases = {
      {"result CRC differs", badResult, n, 10000, ccm_failedcrc, false},
      {"data CRC differs", badData, n, 10000, ccm_failedcrc, true},
      {"bad table", badtable, n, 10000, ccm_badtable, false},
      {"size above capacity", good, n, 9999, ccm_notenoughlength, true},
      {"input length -1", good, -1, 10000, ccm_invalidoption, true},
      {"capacity -1", good, n, 0xFFFFFFFFu, ccm_invalidoption, true},
      {"shorter than the header framing", good, 16, 10000, ccm_invalidoption, true},
      {"shorter than the trailer framing", kAbcTrailer, 8, 10000, ccm_invalidoption, true},
      {"empty input", good, 0, 10000, ccm_invalidoption, true},
  };
  for (const Case& k : cases) {
    // A fresh RecordingCodec per case, so count('E') counts the end notifications of this call
    // alone.
    RecordingCodec c;
    c.reporterrors = 0;
    Bytes out(10000, 0xEE);
    EXPECT_EQ(c.ccm_decompressmemory(k.stream.data(), out.data(), 0, k.length, 0, k.capacity), k.status) << k.what;
    EXPECT_EQ(c.status, k.status);
    EXPECT_EQ(c.count('E'), 1) << k.what;
    EXPECT_EQ(c.events.back().kind, 'E');
    EXPECT_EQ(c.events.back().status, k.status);
    EXPECT_EQ(out == Bytes(10000, 0xEE), k.untouched) << k.what;
  }
}

// A failed result CRC leaves the fully decoded bytes in out, and outputlength still reports all
// 10,000.
TEST(Codec, ResultCrcFailureKeepsTheWholeResult) {
  const Bytes data = randomBytes(10000, 5);
  const Bytes stream = frameTrailer(1, compressed(data), randomBytes(10000, 6));
  CCompress c;
  c.reporterrors = 0;
  Bytes out(10000);
  EXPECT_EQ(decodeInto(c, stream, out, 10000), ccm_failedcrc);
  EXPECT_EQ(out, data);
  EXPECT_EQ(c.outputlength, 10000);
}

TEST(Codec, StoredDataPartLongerThanTheCapacityIsNotEnoughLength) {
  // Trailer claims 3 bytes, the data part holds 12.
  Bytes stream{0};
  const Bytes part = bytes("twelve bytes");
  stream.insert(stream.end(), part.begin(), part.end());
  put32(stream, crc32Of(part));
  put32(stream, 3);
  CCompress c;
  c.reporterrors = 0;
  Bytes out(8, 0xEE);
  // The 12-byte data part is larger than the capacity of 8, so the call fails even though the size
  // field says 3, and nothing is written.
  EXPECT_EQ(decodeInto(c, stream, out, 8), ccm_notenoughlength);
  EXPECT_EQ(Bytes(8, 0xEE), out);
}

TEST(Codec, StoredDataPartOfAnotherLengthThanTheSizeFails) {
  // Each data part matches its own result CRC; only the size field differs.
  struct Case {
    const char* part;
    std::uint32_t size;
  } cases[] = {{"abc", 10}, {"twelve bytes", 3}, {"", 4}};
  for (const Case& k : cases) {
    const Bytes part = bytes(k.part);
    for (std::uint8_t method : {0, 2}) {
      Bytes stream = method == 2 ? frameHeader(2, part, part) : frameTrailer(0, part, part);
      // Put the wrong size where the framing keeps it.
      const size_t at = method == 2 ? 5 : stream.size() - 4;
      for (int i = 0; i < 4; ++i) stream[at + i] = static_cast<std::uint8_t>(k.size >> (8 * i));
      CCompress c;
      c.reporterrors = 0;
      Bytes out(16, 0xEE);
      // Each part is longer or shorter than its size field, including an empty part against a size
      // of 4; every case fails the CRC check and leaves out untouched.
      EXPECT_EQ(decodeInto(c, stream, out, 16), ccm_failedcrc) << k.part << " method " << int(method);
      EXPECT_EQ(Bytes(16, 0xEE), out) << k.part << " method " << int(method);
    }
  }
}

TEST(Codec, MissingInputOrOutputOrAPresetOnMemoryIsInvalid) {
  Bytes out(16, 0xEE);
  {
    RecordingCodec c;
    c.reporterrors = 0;
    c.ccm_setoutputmemory(out.data(), 0, 16);
    EXPECT_EQ(c.ccm_decompress1(), ccm_invalidoption);  // input never set
    EXPECT_EQ(c.count('E'), 1);
  }
  {
    RecordingCodec c;
    c.reporterrors = 0;
    c.ccm_setinputmemory(kAbcHeader.data(), 0, 20);
    EXPECT_EQ(c.ccm_decompress1(), ccm_invalidoption);  // output never set
  }
  {
    CCompress c;
    c.reporterrors = 0;
    // A preset is refused together with memory input; after ccm_clearpreset the same call decodes
    // normally.
    c.ccm_setpreset(0, 3, 0x352441c2);
    EXPECT_EQ(decodeInto(c, kAbcHeader, out, 16), ccm_invalidoption);
    c.ccm_clearpreset();
    EXPECT_EQ(decodeInto(c, kAbcHeader, out, 16), ccm_noerror);
  }
  // Only the last decode wrote, and only out[0..2], so out[3] still holds its filler.
  EXPECT_EQ(out[3], 0xEE);
}

TEST(Codec, AllocationFailuresAreNotEnoughMemory) {
  // 1: the work buffer, 2: the decoder storage.
  for (int which : {1, 2}) {
    RecordingCodec c;
    c.reporterrors = 0;
    Bytes out(8, 0xEE);
    // The which-th nothrow new fails. It is reset to 0 before the checks, so later allocations in
    // the test succeed.
    fail_nothrow_new_at(which);
    const std::uint16_t result = decodeInto(c, kAaaaHeader, out, 8);
    fail_nothrow_new_at(0);
    EXPECT_EQ(result, ccm_notenoughmemory);
    // One begin and one end notification but no progress: the allocation fails before any output.
    EXPECT_EQ(c.count('B'), 1);
    EXPECT_EQ(c.count('E'), 1);
    EXPECT_EQ(c.count('P'), 0);
    EXPECT_EQ(Bytes(8, 0xEE), out);
    // treeleft is null again after the failure.
    EXPECT_EQ(c.treeleft, nullptr);
  }
}

// The match copies 50 bytes from 5,000 back, before any output exists, so only zeros can come out.
// Decoding 9,000 bytes of noise first fills the window on the same object, and the second round
// repeats the check after this stream itself ran.
TEST(Codec, WindowStartsClearedForEveryStream) {
  // A match reaching before the first byte reads zeros, on a fresh object
  // and on one that has just decoded other data.
  BitWriter w;
  putBlock(w, flatCharLengths(), flatPosLengths(), {Item::match(50, 5000), Item::literal('z')});
  const Bytes expected = [] {
    Bytes b(50, 0);
    b.push_back('z');
    return b;
  }();
  const Bytes stream = frameTrailer(1, w.finish(), expected);
  CCompress c;
  Bytes other(9000);
  const Bytes noise = randomBytes(9000, 9);
  ASSERT_EQ(decodeInto(c, frameTrailer(1, compressed(noise), noise), other, 9000), ccm_noerror);
  for (int round = 0; round < 2; ++round) {
    Bytes out(51, 0xEE);
    EXPECT_EQ(decodeInto(c, stream, out, 51), ccm_noerror);
    EXPECT_EQ(out, expected);
  }
}

class CodecReporting : public ReportingTest {};

// With reporting on, each failure shows one box and writes the log. The box text has the message
// and module separated by tabs; the log indents the module line.
TEST_F(CodecReporting, FailuresGoToTheReporterWithNameLineAndMessage) {
  CCompress c;
  Bytes out(2);
  EXPECT_EQ(decodeInto(c, kAbcHeader, out, 2), ccm_notenoughlength);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_NE(boxes.shown()[0].text.find("Error:\tNot enough length at line 298.\nModule:\tccm_decompress1\n"),
            std::string::npos);
  EXPECT_NE(log().find("Not enough length at line 298.\n                      Module:  ccm_decompress1\n"),
            std::string::npos);

  // A -1 length: the setter reports with its own name, then ccm_decompress1.
  boxes.clear();
  // A -1 length is reported twice: first by ccm_setinputmemory, then by ccm_decompress1 when it
  // refuses the stream.
  EXPECT_EQ(c.ccm_decompressmemory(kAbcHeader.data(), out.data(), 0, -1, 0, 2), ccm_invalidoption);
  ASSERT_EQ(boxes.shown().size(), 2u);
  EXPECT_NE(boxes.shown()[0].text.find("Invalid option at line 22.\nModule:\tccm_setinputmemory"), std::string::npos);
  EXPECT_NE(boxes.shown()[1].text.find("Invalid option at line 298.\nModule:\tccm_decompress1"), std::string::npos);

  boxes.clear();
  c.ccm_setoutputmemory(out.data(), -1, 2);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_NE(boxes.shown()[0].text.find("Module:\tccm_setoutputmemory"), std::string::npos);

  // A memory input offset of -1 is reported by the setter, then taken as 0.
  boxes.clear();
  Bytes three(3);
  // The setter reports offset -1 once and then takes it as 0, so the decode still succeeds and
  // gives "abc".
  EXPECT_EQ(c.ccm_decompressmemory(kAbcHeader.data(), three.data(), -1, 20, 0, 3), ccm_noerror);
  EXPECT_EQ(three, bytes("abc"));
  EXPECT_EQ(boxes.shown().size(), 1u);
  // After this successful decode, ccm_report returns ccm_noerror and shows no further box.
  EXPECT_EQ(c.ccm_report("anything", 1), ccm_noerror);
  EXPECT_EQ(boxes.shown().size(), 1u);
}

// With reporterrors at 0, no box is shown and no setup.err file appears in the test directory.
// ccm_report still returns ccm_invalidoption after the failed calls before it.
TEST_F(CodecReporting, ReportingOffReachesNoReporter) {
  CCompress c;
  c.reporterrors = 0;
  Bytes out(2);
  EXPECT_EQ(decodeInto(c, kAbcHeader, out, 2), ccm_notenoughlength);
  EXPECT_EQ(c.ccm_decompressmemory(kAbcHeader.data(), out.data(), -1, -1, -1, 0xFFFFFFFFu), ccm_invalidoption);
  c.ccm_setoutputmemory(out.data(), -1, 2);
  EXPECT_EQ(c.ccm_report("ccm_decompress1", 298), ccm_invalidoption);
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_FALSE(std::filesystem::exists(dir.file("setup.err")));
}

class CodecFile : public ::testing::Test {
 protected:
  TempDir dir;
  // Writes content to in.bin in the temporary directory, opens it for reading and keeps the handle
  // so TearDown closes it.
  std::FILE* open(const Bytes& content) {
    const std::string path = dir.write("in.bin", std::string(content.begin(), content.end()));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    files.push_back(f);
    return f;
  }
  void TearDown() override {
    for (std::FILE* f : files) std::fclose(f);
  }
  std::vector<std::FILE*> files;
};

TEST_F(CodecFile, StreamsAtAnOffsetAndThePositionAfterwards) {
  const Bytes data = randomBytes(20000, 8);
  const Bytes stream = frameHeader(3, compressed(data), data);
  Bytes content(100, 0x77);
  content.insert(content.end(), stream.begin(), stream.end());
  content.insert(content.end(), kAbcTrailer.begin(), kAbcTrailer.end());
  // The file holds 100 filler bytes, the 20,000-byte stream and then the abc trailer stream.
  std::FILE* f = open(content);
  const auto n = static_cast<std::int32_t>(stream.size());

  CCompress c;
  Bytes out(20000);
  EXPECT_EQ(c.ccm_decompressfile(f, out.data(), 100, n, 0, 20000), ccm_noerror);
  EXPECT_EQ(out, data);
  // After decoding, the file position stands right after the stream it read, which is where the
  // next stream begins.
  EXPECT_EQ(std::ftell(f), 100 + n);

  // Offset -1: the current position, which is the next stream; length -1:
  // to the end of the file.
  Bytes abc(3);
  EXPECT_EQ(c.ccm_decompressfile(f, abc.data(), -1, -1, -1, 3), ccm_noerror);
  EXPECT_EQ(abc, bytes("abc"));
  EXPECT_EQ(std::ftell(f), static_cast<long>(content.size()));

  // Offset -1 with an explicit length, as the archive calls it.
  std::fseek(f, 100, SEEK_SET);
  EXPECT_EQ(c.ccm_decompressfile(f, out.data(), -1, n, 0, 20000), ccm_noerror);
  EXPECT_EQ(std::ftell(f), 100 + n);
}

// With a preset, the method, size and CRC come from ccm_setpreset and the file holds only the
// data. Method 1 reads raw compressed data from offset 4; method 0 then reads the 12,000 stored
// bytes that follow it.
TEST_F(CodecFile, PresetStreamsHaveNoFraming) {
  const Bytes data = randomBytes(12000, 4);
  const Bytes raw = compressed(data);
  Bytes content = bytes("head");
  content.insert(content.end(), raw.begin(), raw.end());
  content.insert(content.end(), data.begin(), data.end());
  std::FILE* f = open(content);
  CCompress c;
  Bytes out(12000);
  c.ccm_setpreset(1, 12000, crc32Of(data));
  EXPECT_EQ(c.ccm_decompressfile(f, out.data(), 4, static_cast<std::int32_t>(raw.size()), 0, 12000), ccm_noerror);
  EXPECT_EQ(out, data);
  EXPECT_EQ(std::ftell(f), 4 + static_cast<long>(raw.size()));

  out.assign(12000, 0);
  c.ccm_setpreset(0, 12000, crc32Of(data));
  EXPECT_EQ(c.ccm_decompressfile(f, out.data(), static_cast<std::int32_t>(4 + raw.size()), 12000, 0, 12000),
            ccm_noerror);
  EXPECT_EQ(out, data);
  c.ccm_clearpreset();
  EXPECT_FALSE(c.presetvalid);
}

TEST_F(CodecFile, TruncatedFilesFailAndStayInside) {
  const Bytes data = randomBytes(20000, 3);
  const Bytes raw = compressed(data);
  const Bytes stream = frameHeader(3, raw, data);
  const auto n = static_cast<std::int32_t>(stream.size());
  CCompress c;
  c.reporterrors = 0;
  Bytes out(20000, 0xEE);
  // The data part ends early: its CRC cannot be checked.
  EXPECT_EQ(c.ccm_decompressfile(open(Bytes(stream.begin(), stream.end() - 10)), out.data(), 0, n, 0, 20000),
            ccm_failedcrc);
  EXPECT_EQ(Bytes(20000, 0xEE), out);
  // The header itself is missing.
  EXPECT_EQ(c.ccm_decompressfile(open(Bytes(stream.begin(), stream.begin() + 10)), out.data(), 0, n, 0, 20000),
            ccm_failedcrc);
  // Unframed compressed data that ends early reads 0xFF bytes: the result
  // is wrong, never outside the buffer.
  c.ccm_setpreset(1, 20000, crc32Of(data));
  // Only the status is checked here; the output may hold wrong bytes from the padding.
  EXPECT_NE(c.ccm_decompressfile(open(Bytes(raw.begin(), raw.end() - 100)), out.data(), 0,
                                 static_cast<std::int32_t>(raw.size()), 0, 20000),
            ccm_noerror);
  // A stored preset longer than the file stops at its end, and fails even
  // when the bytes that are there match the stored CRC.
  const Bytes shortData(data.begin(), data.end() - 1);
  // Both a CRC of the full data and a CRC of exactly the bytes present must fail, because the file
  // ends one byte short of the preset size.
  for (std::uint32_t crc : {crc32Of(data), crc32Of(shortData)}) {
    c.ccm_setpreset(0, 20000, crc);
    EXPECT_EQ(c.ccm_decompressfile(open(shortData), out.data(), 0, -1, 0, 20000), ccm_failedcrc);
  }
  c.ccm_clearpreset();
}

TEST_F(CodecFile, DataPartCutShortNeverPassesForAnEmptyResult) {
  // The stored result CRC is that of zero bytes, which is what an output that
  // never got written would hash to: the cut data part must still fail.
  const Bytes data = randomBytes(100, 9);
  Bytes stream = frameHeader(3, compressed(data), data);
  // Bytes 1 to 4 of this header-framed stream hold the stored result CRC; zeroing them gives the
  // CRC of zero bytes, as the comment above says.
  for (int i = 1; i < 5; ++i) stream[i] = 0;
  const auto n = static_cast<std::int32_t>(stream.size());
  CCompress c;
  c.reporterrors = 0;
  Bytes out(100, 0xEE);
  EXPECT_EQ(c.ccm_decompressfile(open(Bytes(stream.begin(), stream.end() - 5)), out.data(), 0, n, 0, 100),
            ccm_failedcrc);
  EXPECT_EQ(Bytes(100, 0xEE), out);
}
}  // namespace

// The encoder's streams decode unchanged with our codec and, wrapped in an LHA
// archive, extract unchanged with two LHA programs that nobody here wrote.
#include "tools/lh5/lh5encoder.h"

#include <gtest/gtest.h>

#include "codec/ccompress.h"
#include "support/crc.h"
#include "tests/common/temp_dir.h"
#include "tests/tools/corpus.h"
#include "tests/tools/lha_archive.h"
#include "tests/tools/run_program.h"

namespace {

std::string asString(const Bytes& b) { return std::string(b.begin(), b.end()); }

class EncoderCorpus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    corpus_ = new std::vector<CorpusFile>(encoderCorpus(TARNWELL_DEMO_FLOPPY));
    packed_ = new std::vector<Bytes>();
    for (const CorpusFile& f : *corpus_) packed_->push_back(lh5_encode(f.bytes.data(), f.bytes.size()));
  }
  static void TearDownTestSuite() {
    delete corpus_;
    delete packed_;
  }

  // Extracts every corpus file with the given command (the archive's path is
  // appended) and compares the result byte for byte.
  void extractAll(const std::vector<std::string>& command) {
    for (std::size_t i = 0; i < corpus_->size(); ++i) {
      const CorpusFile& f = (*corpus_)[i];
      SCOPED_TRACE(f.name);
      TempDir dir;
      const std::string archive = dir.write("test.lzh", lhaLevel0Archive(f.name, f.bytes, (*packed_)[i]));
      std::vector<std::string> argv = command;
      argv.push_back(archive);
      const ProgramResult r = runProgram(argv, dir.path());
      ASSERT_EQ(0, r.status) << r.out << r.err;
      const std::string extracted = TempDir::read(dir.file(f.name));
      EXPECT_EQ(f.bytes.size(), extracted.size());
      EXPECT_TRUE(extracted == asString(f.bytes));
    }
  }

  static std::vector<CorpusFile>* corpus_;
  static std::vector<Bytes>* packed_;
};
std::vector<CorpusFile>* EncoderCorpus::corpus_ = nullptr;
std::vector<Bytes>* EncoderCorpus::packed_ = nullptr;

TEST_F(EncoderCorpus, DecodesWithOurCodec) {
  for (std::size_t i = 0; i < corpus_->size(); ++i) {
    const CorpusFile& f = (*corpus_)[i];
    SCOPED_TRACE(f.name);
    const Bytes& packed = (*packed_)[i];
    // The trailer framing: method 1, data, CRC-32 and size of the result.
    Bytes stream{1};
    stream.insert(stream.end(), packed.begin(), packed.end());
    std::uint32_t crc;
    crc_begin(crc);
    crc_update(f.bytes.data(), static_cast<std::uint32_t>(f.bytes.size()), crc);
    crc_end(crc);
    for (std::uint32_t v : {crc, static_cast<std::uint32_t>(f.bytes.size())})
      for (int k = 0; k < 4; ++k) stream.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    Bytes out(f.bytes.size() + 1);
    CCompress codec;
    codec.reporterrors = 0;
    ASSERT_EQ(ccm_noerror,
              codec.ccm_decompressmemory(stream.data(), out.data(), 0, static_cast<std::int32_t>(stream.size()), 0,
                                         static_cast<std::uint32_t>(out.size())));
    out.resize(codec.outputlength);
    EXPECT_TRUE(out == f.bytes);
  }
}

TEST_F(EncoderCorpus, ExtractsWithLhasa) { extractAll({"lhasa", "x"}); }

TEST_F(EncoderCorpus, ExtractsWith7zip) { extractAll({"7zz", "x", "-y", "-bd"}); }

TEST_F(EncoderCorpus, CompressesWhatCanBeCompressed) {
  for (std::size_t i = 0; i < corpus_->size(); ++i) {
    const CorpusFile& f = (*corpus_)[i];
    const std::size_t packed = (*packed_)[i].size();
    SCOPED_TRACE(f.name + ": " + std::to_string(f.bytes.size()) + " -> " + std::to_string(packed));
    if (f.name == "zeros.bin") {
      EXPECT_LT(packed, 64u);
    } else if (f.name == "text.txt") {
      EXPECT_LT(packed, f.bytes.size() / 3);
    } else if (f.name == "floppy.img") {
      EXPECT_LT(packed, 4096u);
    }
    // Incompressible data costs little more than its own size.
    EXPECT_LE(packed, f.bytes.size() + f.bytes.size() / 500 + 16);
  }
}

TEST(Encoder, SameInputSameStream) {
  const Bytes text = pseudoText(50000, 7);
  EXPECT_EQ(lh5_encode(text.data(), text.size()), lh5_encode(text.data(), text.size()));
  EXPECT_TRUE(lh5_encode(nullptr, 0).empty());
}

}  // namespace

// CCompress: the codec object. It decompresses one codec stream at a time
// from a block of memory or an open file into a block of memory. A stream
// has the header framing (methods 2 stored, 3 compressed) or the trailer
// framing (methods 0 stored, 1 compressed), laid out in codec/framing.h, or
// none: with a preset (ccm_setpreset) it is the data part alone.
//
// The compressed data is LHA's -lh5- (LZ77 over an 8,192-byte window with
// static Huffman codes sent at the start of every block). All multi-byte
// fields are little-endian. Operations return a 16-bit status, 0 for success,
// that indexes ccm_statusmessages.
#pragma once

#include <cstdint>
#include <cstdio>

// Status codes of the codec.
enum : std::uint16_t {
  ccm_noerror = 0,
  ccm_badtable = 1,
  ccm_notenoughmemory = 2,
  ccm_notenoughlength = 3,
  ccm_failedcrc = 4,
  ccm_invalidoption = 5,
};
constexpr int ccm_statuscount = 6;

// The message of each status, indexed by the status.
extern const char* const ccm_statusmessages[ccm_statuscount];

// Input kinds (CCompress::inputkind).
enum : std::uint32_t {
  ccm_inputnone = 0,  // never set: ccm_decompress1 answers "Invalid option"
  ccm_inputmemory = 1,
  ccm_inputfile = 2,
};

// Sizes of the -lh5- format.
constexpr std::uint32_t ccm_windowsize = 8192;  // history window and chunk
constexpr int ccm_charcodes = 510;              // 256 literals + lengths 3..256
constexpr int ccm_lengthcodes = 19;             // code-length code
constexpr int ccm_positioncodes = 14;           // position code
constexpr int ccm_treesize = 2 * ccm_charcodes - 1;
constexpr int ccm_charbits = 12;   // chartable index width
constexpr int ccm_smallbits = 8;   // smalltable index width
constexpr int ccm_nozerorun = -1;  // ccm_readsmalllengths without a zero run

class CCompress {
 public:
  CCompress();
  virtual ~CCompress();
  // It owns its decoder storage: a copy would free it twice.
  CCompress(const CCompress&) = delete;
  CCompress& operator=(const CCompress&) = delete;

  // Notifications for a subclass; in CCompress they do nothing.
  // Called first in ccm_decompress1, after status, percent and lastpercent
  // were set to 0.
  virtual void OnBegin();
  // Called when percent changes (lastpercent still holds the value before)
  // and once more with 100 on success.
  virtual void OnProgress();
  // Called last in ccm_decompress1 on every path, before the failure report;
  // status holds the final status.
  virtual void OnEnd();

  // ---- Interface -------------------------------------------------------

  // Memory input: the stream is length bytes at base + offset. An offset or
  // length of -1 is "Invalid option" (reported); the values are kept anyway.
  void ccm_setinputmemory(const void* base, std::int32_t offset, std::int32_t length);
  // File input: offset -1 is the file's current position, length -1 runs the
  // stream to the end of the file. The file stays the caller's; it must allow
  // seeking (after a call it stands directly behind the stream).
  void ccm_setinputfile(std::FILE* file, std::int32_t offset, std::int32_t length);
  // Memory output: the result goes to base + offset (-1 means 0); capacity
  // bytes are available there. A capacity or offset of -1 is "Invalid option"
  // (reported); the values are kept anyway.
  void ccm_setoutputmemory(void* base, std::int32_t offset, std::uint32_t capacity);
  // A stream without framing (method 0 or 1), for file input. Stays set until
  // ccm_clearpreset.
  void ccm_setpreset(std::uint8_t method, std::uint32_t size, std::uint32_t crc);
  void ccm_clearpreset();

  // Decompresses one stream from the set input to the set output; returns
  // the final status. outputlength and percent can be read afterwards.
  std::uint16_t ccm_decompress1();
  // The setters and ccm_decompress1 in one call; returns ccm_decompress1's
  // status.
  std::uint16_t ccm_decompressmemory(const void* input, void* output, std::int32_t inputoffset,
                                     std::int32_t inputlength, std::int32_t outputoffset, std::uint32_t outputcapacity);
  std::uint16_t ccm_decompressfile(std::FILE* input, void* output, std::int32_t inputoffset, std::int32_t inputlength,
                                   std::int32_t outputoffset, std::uint32_t outputcapacity);

  // With reporterrors at 1 and a nonzero status, passes the operation name,
  // the line and the status message to err_report. Returns status.
  std::uint16_t ccm_report(const char* operation, long line);

  // ---- Bit stream ------------------------------------------------------

  // Points the bit stream at the compressed data: length bytes from
  // dataoffset bytes past the start of the input (memory: inputbase; file:
  // the file is positioned there). Sets compleft.
  void ccm_setcompressed(std::uint32_t dataoffset, std::uint32_t length);
  // Clears the bit buffer and loads the first 16 bits.
  void ccm_initbits();
  // Drops the n (0..16) top bits of bitbuffer and shifts in the next n.
  void ccm_fillbits(int n);
  // Returns the n (0..16) top bits of bitbuffer, then drops them.
  std::uint16_t ccm_getbits(int n);

  // ---- Huffman codes ---------------------------------------------------

  // Builds the lookup table (2^tableBits entries) and the overflow tree of
  // the canonical code that lengths[0..n-1] describe. Sets status "Bad table"
  // and changes nothing when the lengths are not a complete prefix code.
  void ccm_buildtable(int n, const std::uint8_t* lengths, int tableBits, std::uint16_t* table);
  // Decodes one symbol of the code at the current bit position.
  std::uint16_t ccm_lookup(const std::uint16_t* table, int tableBits, int n, const std::uint8_t* lengths);

  // ---- Block decoder ---------------------------------------------------

  // Allocates the decoder storage below, zero-filled; false on failure.
  bool ccm_allocdecoder();
  void ccm_freedecoder();
  // Starts a compressed stream: ccm_initbits, no block, no pending match.
  void ccm_startdecode();
  // Reads a small-code length list (n symbols, count field width
  // countBits, zero run after length zeroRunPos or ccm_nozerorun) and builds
  // smalltable.
  void ccm_readsmalllengths(int n, int countBits, int zeroRunPos);
  // Reads the character-code length list and builds chartable.
  void ccm_readcharlengths();
  // The next character-code symbol, reading a block header when needed.
  std::uint16_t ccm_decodechar();
  // The next match value p (the match starts p + 1 bytes back).
  std::uint16_t ccm_decodeposition();
  // Writes the next count (1..8,192) bytes of the stream to window[0..count-1].
  // window is the 8,192-byte history of the stream; every chunk but the last
  // must be 8,192 bytes.
  void ccm_decodechunk(std::uint32_t count, std::uint8_t* window);

  // ---- State -----------------------------------------------------------

  // Bit stream.
  std::uint16_t bitbuffer = 0;    // next 16 bits, next bit in bit 15
  std::uint16_t nextbyte = 0;     // byte being moved into bitbuffer
  std::int16_t nextbytebits = 0;  // low bits of nextbyte not yet in bitbuffer
  std::uint32_t compleft = 0;     // compressed bytes not yet fetched

  // Decoder storage (ccm_allocdecoder .. ccm_freedecoder).
  std::uint16_t* treeleft = nullptr;     // ccm_treesize nodes, 0 bit child
  std::uint16_t* treeright = nullptr;    // ccm_treesize nodes, 1 bit child
  std::uint8_t* charlengths = nullptr;   // ccm_charcodes
  std::uint8_t* smalllengths = nullptr;  // ccm_lengthcodes
  std::uint16_t* chartable = nullptr;    // 1 << ccm_charbits
  std::uint16_t* smalltable = nullptr;   // 1 << ccm_smallbits

  // Decoder state.
  std::uint16_t blockcodesleft = 0;  // symbols left in the block; 0: read a header
  std::int16_t matchleft = 0;        // bytes of the pending match
  std::uint16_t copypos = 0;         // window position of the next match byte

  // Input and output.
  std::uint32_t inputkind = ccm_inputnone;
  const std::uint8_t* inputbase = nullptr;
  std::FILE* inputfile = nullptr;
  std::int32_t inputoffset = 0;
  std::int32_t inputlength = 0;
  std::uint8_t* outputbase = nullptr;
  std::int32_t outputoffset = 0;
  std::uint32_t outputcapacity = 0;
  std::int32_t outputlength = 0;  // uncompressed size of the last stream

  // Preset.
  bool presetvalid = false;
  std::uint8_t presetmethod = 0;
  std::uint32_t presetsize = 0;
  std::uint32_t presetcrc = 0;

  // Running decompression.
  std::uint32_t uncompleft = 0;  // uncompressed bytes still to produce
  std::uint32_t datacrc = 0;     // CRC-32 accumulator over the data part
  std::uint32_t outputcrc = 0;   // CRC-32 accumulator over the result
  std::uint16_t status = ccm_noerror;
  std::int16_t percent = 0;
  std::int16_t lastpercent = 0;
  std::uint8_t reporterrors = 1;  // 1: failures go to err_report

 private:
  friend struct CCompressBitReader;

  // The next compressed byte of memory input (file input reads the file).
  const std::uint8_t* compNext_ = nullptr;
  std::uint8_t* decoderBlock_ = nullptr;  // one allocation for all decoder storage
};

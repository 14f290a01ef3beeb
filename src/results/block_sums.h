// Checksums of the blocks of a compressed result's data files, kept in the
// companion file baseName + "-sums" beside baseName + "-info" (which keeps
// only the digit count). A block is BlockSumElements consecutive elements
// (8-byte units of the data files) from element 0 on; the last one may be
// shorter. Each block's bytes, as stored, are hashed with XXH64 (seed 0).
//
// The "-sums" file is text, one item a line:
//   Torvex block sums 1
//   digits D           the digit count, as in "-info"
//   elements E         the elements written
//   block B            elements per block
//   H                  ceil(E / B) lines: the block digests, 16 hex digits
//   sum H              XXH64 of every byte of the lines above
// A reader checks the last line first, so that a damaged companion is told
// apart from damaged data.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <xxhash.h>

constexpr int64_t BlockSumElements = 8000;

struct BlockSums {
  double digits = 0;
  int64_t elements = 0;
  int64_t blockElements = BlockSumElements;
  std::vector<uint64_t> sums;
};

// Collects the digests while the elements are written in order, in pieces
// of any length.
class BlockSumWriter {
 public:
  BlockSumWriter();
  ~BlockSumWriter();
  BlockSumWriter(const BlockSumWriter&) = delete;
  BlockSumWriter& operator=(const BlockSumWriter&) = delete;
  void Add(const double* elements, int64_t count);
  // Closes the last block; false when the file cannot be written.
  bool Write(const char* baseName, double digits);

 private:
  XXH64_state_t* state_;
  int64_t inBlock_ = 0;
  BlockSums sums_;
};

enum class BlockSumsState { Absent, Read, Damaged };

// Reads baseName + "-sums". Damaged when it cannot be parsed or its own
// digest does not match; why then says what is wrong.
BlockSumsState ReadBlockSums(const char* baseName, BlockSums& sums, std::string& why);

// Whether the count elements of block index match their digest: a block
// that the sums do not hold, or of another length than recorded, fails.
bool VerifyCompressedBlock(const BlockSums& sums, int64_t block, const double* elements, int64_t count);

// Elements a whole block holds (the last one may hold fewer).
int64_t BlockSumLength(const BlockSums& sums, int64_t block);

// Whether sums, as read, describe the data of the compressed result
// baseName of digits digits whose data files hold stored elements: blocks of
// BlockSumElements, as many elements as the digits need, all of them present.
// why receives the fault otherwise, as a message.
bool BlockSumsFitData(const BlockSums& sums, const char* baseName, double digits, int64_t stored, std::string& why);
// The message for a block of data file dataFile of baseName that does not
// match its checksum.
std::string DamagedBlockMessage(const char* dataFile, const char* baseName, int64_t block);

// Text files sealed by a last line "sum H", H the XXH64 of every byte
// before it, in 16 hex digits (also used for the resume file's checksums).
std::string HexDigest(uint64_t h);  // 16 hex digits, no line end
void AppendDigestLine(std::string& text);
// Whether text ends with a digest line that matches the rest, which goes
// into body; why receives the fault otherwise.
bool SplitDigestLine(const std::string& text, std::string& body, std::string& why);
// The lines of a text, each with its line end; false when the last one has none.
bool SplitLines(const std::string& text, std::vector<std::string>& lines);
// Reads a whole file of at most limit bytes; false when it cannot be opened.
bool ReadWholeFile(const char* name, size_t limit, std::string& text);
bool ParseHexDigest(const std::string& s, uint64_t& value);

/*
 * Hashes the stored bytes of a compressed result block by block while they are written, and later
 * checks blocks read back against those digests. On the writing side, BlockSumWriter takes the
 * elements in order through Add, and one closing Write turns the gathered digests into sealed
 * text. On the reading side, ReadBlockSums checks the seal before parsing; BlockSumsFitData then
 * compares the parsed counts with the result, and VerifyCompressedBlock rehashes single blocks.
 * The text helpers at the top are shared by both sides, so a change of format must be made in
 * both.
 */
#include "results/block_sums.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Carries its own line end, which NextLine strips; the reader therefore adds one back before
// comparing.
const char* const Heading = "Torvex block sums 1\n";

// One line of text at from, without its end; false at the end of the text.
bool NextLine(const std::string& text, size_t& from, std::string& line) {
  if (from >= text.size()) return false;
  size_t end = text.find('\n', from);
  // Both failing returns leave from and line as they were.
  if (end == std::string::npos) return false;  // every line ends with a line end
  line = text.substr(from, end - from);
  from = end + 1;
  return true;
}

// Digits must fill the whole rest of the line after key, so a sign, a space or a missing number is
// refused: "block 8000" with key "block " gives 8000.
bool ParseCount(const std::string& line, const char* key, int64_t& value) {
  const size_t k = std::strlen(key);
  if (line.compare(0, k, key) != 0 || line.size() == k || line.size() > k + 19) return false;
  value = 0;
  for (size_t i = k; i < line.size(); i++) {
    if (line[i] < '0' || line[i] > '9') return false;
    value = value * 10 + (line[i] - '0');
  }
  return true;
}

}  // namespace

// Zero padding keeps the length at 16 even for small values, and ParseHexDigest accepts no other
// length.
std::string HexDigest(uint64_t h) {
  char text[24];
  std::snprintf(text, sizeof text, "%016" PRIx64, h);
  return text;
}

bool ParseHexDigest(const std::string& s, uint64_t& value) {
  if (s.size() != 16) return false;
  // strtoull alone would also take leading spaces, a sign or "0x", so each character is checked
  // first; capitals are refused, as HexDigest writes lower case.
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  value = std::strtoull(s.c_str(), nullptr, 16);
  return true;
}

// The hash is taken before the line is appended, so it covers just the text so far; anything added
// afterwards would break the seal.
void AppendDigestLine(std::string& text) { text += "sum " + HexDigest(XXH64(text.data(), text.size(), 0)) + "\n"; }

bool SplitDigestLine(const std::string& text, std::string& body, std::string& why) {
  const size_t last = text.rfind("sum ");
  uint64_t whole = 0;
  // The order of the tests matters: npos stops an empty text before back() is called, and the
  // final line end guarantees that size - last - 5 (4 for "sum ", 1 for the line end) does not
  // wrap. A full line of 21 bytes leaves the 16 digits.
  if (last == std::string::npos || (last > 0 && text[last - 1] != '\n') || text.back() != '\n' ||
      !ParseHexDigest(text.substr(last + 4, text.size() - last - 5), whole)) {
    why = "has no digest line";
    return false;
  }
  if (XXH64(text.data(), last, 0) != whole) {
    why = "does not match its own digest";
    return false;
  }
  body = text.substr(0, last);
  return true;
}

bool SplitLines(const std::string& text, std::vector<std::string>& lines) {
  lines.clear();
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    lines.push_back(text.substr(at, end + 1 - at));
    at = end + 1;
  }
  return true;
}

// A file longer than limit still returns true, with text cut after the piece that passed the
// limit, so up to 4096 bytes more than limit can come back.
bool ReadWholeFile(const char* name, size_t limit, std::string& text) {
  FILE* f = std::fopen(name, "rb");
  if (f == nullptr) return false;
  text.clear();
  char buffer[4096];
  size_t got;
  while (text.size() <= limit && (got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
  std::fclose(f);
  return true;
}

BlockSumWriter::BlockSumWriter() : state_(XXH64_createState()) { XXH64_reset(state_, 0); }

BlockSumWriter::~BlockSumWriter() { XXH64_freeState(state_); }

// Pieces need not match blocks: with 7900 elements in the open block, a piece of 200 is split into
// 100 that close it and 100 that start the next.
void BlockSumWriter::Add(const double* elements, int64_t count) {
  while (count > 0) {
    const int64_t take = std::min(count, sums_.blockElements - inBlock_);
    XXH64_update(state_, elements, size_t(take) * sizeof(double));
    elements += take;
    count -= take;
    inBlock_ += take;
    sums_.elements += take;
    // Closing a block as soon as it is full keeps inBlock_ below blockElements, so take is at
    // least 1 and the loop advances.
    if (inBlock_ == sums_.blockElements) {
      sums_.sums.push_back(XXH64_digest(state_));
      XXH64_reset(state_, 0);
      inBlock_ = 0;
    }
  }
}

bool BlockSumWriter::Write(const char* baseName, double digits) {
  // A last block that came out full was already closed by Add; only a partial one is hashed here,
  // and no elements give no digests.
  if (inBlock_ > 0) {
    sums_.sums.push_back(XXH64_digest(state_));
    XXH64_reset(state_, 0);
    inBlock_ = 0;
  }
  char line[64];
  std::string text = Heading;
  std::snprintf(line, sizeof line, "digits %.0lf\nelements %" PRId64 "\nblock %" PRId64 "\n", digits,
                sums_.elements, sums_.blockElements);
  text += line;
  for (uint64_t h : sums_.sums) text += HexDigest(h) + "\n";
  AppendDigestLine(text);

  const std::string name = std::string(baseName) + "-sums";
  FILE* f = std::fopen(name.c_str(), "w");
  if (f == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first so that the file is closed even after a short write, and its result counts
  // because buffered bytes may fail only then.
  return std::fclose(f) == 0 && written;
}

// sums is filled while parsing, so after Damaged it may hold part of the values; use it only when
// Read is returned.
BlockSumsState ReadBlockSums(const char* baseName, BlockSums& sums, std::string& why) {
  // A base name may come with a long folder: no fixed buffer.
  const std::string file = std::string(baseName) + "-sums";
  const char* name = file.c_str();
  std::string text, body, fault;
  // A companion of a result of 6442450944 digits holds about 45000 lines:
  // anything far larger was not written here.
  if (!ReadWholeFile(name, size_t(1) << 24, text)) return BlockSumsState::Absent;
  auto damaged = [&](const char* reason) {
    why = std::string("file ") + name + " " + reason;
    return BlockSumsState::Damaged;
  };
  // The last line carries the digest of all the others.
  if (!SplitDigestLine(text, body, fault)) return damaged(fault.c_str());

  size_t at = 0;
  std::string line;
  int64_t digits = 0;
  if (!NextLine(body, at, line) || line + "\n" != Heading) return damaged("does not start with its heading");
  if (!NextLine(body, at, line) || !ParseCount(line, "digits ", digits)) return damaged("has no digit count");
  if (!NextLine(body, at, line) || !ParseCount(line, "elements ", sums.elements)) return damaged("has no element count");
  // A length below 1 is refused here because the block count below divides by it.
  if (!NextLine(body, at, line) || !ParseCount(line, "block ", sums.blockElements) || sums.blockElements < 1)
    return damaged("has no block length");
  sums.digits = double(digits);
  sums.sums.clear();
  while (NextLine(body, at, line)) {
    uint64_t h;
    if (!ParseHexDigest(line, h)) return damaged("holds a line that is not a digest");
    sums.sums.push_back(h);
  }
  // Rounds up: 20000 elements in blocks of 8000 need 27999 / 8000 = 3 digests.
  if (int64_t(sums.sums.size()) != (sums.elements + sums.blockElements - 1) / sums.blockElements)
    return damaged("does not hold one digest per block");
  return BlockSumsState::Read;
}

// With 20000 elements in blocks of 8000, block 2 starts at 16000 and holds 4000; block 3 would
// start past the end and gives 0.
int64_t BlockSumLength(const BlockSums& sums, int64_t block) {
  const int64_t from = block * sums.blockElements;
  return std::max<int64_t>(0, std::min(sums.blockElements, sums.elements - from));
}

bool VerifyCompressedBlock(const BlockSums& sums, int64_t block, const double* elements, int64_t count) {
  if (block < 0 || block >= int64_t(sums.sums.size()) || count != BlockSumLength(sums, block)) return false;
  return XXH64(elements, size_t(count) * sizeof(double), 0) == sums.sums[size_t(block)];
}

bool BlockSumsFitData(const BlockSums& sums, const char* baseName, double digits, int64_t stored, std::string& why) {
  char text[512];
  if (sums.digits != digits)
    std::snprintf(text, sizeof text,
                  "the compressed result is damaged: file %s-info gives %.0lf digits, file %s-sums %.0lf", baseName,
                  digits, baseName, sums.digits);
  else if (sums.blockElements != BlockSumElements || double(sums.elements) * 18 < digits)
    std::snprintf(text, sizeof text, "the compressed result is damaged: file %s-sums does not describe its data",
                  baseName);
  else if (stored < sums.elements)
    std::snprintf(text, sizeof text, "the data files of %s hold %lld elements, fewer than the %lld written", baseName,
                  (long long)stored, (long long)sums.elements);
  else
    return true;
  why = text;
  return false;
}

std::string DamagedBlockMessage(const char* dataFile, const char* baseName, int64_t block) {
  // Uses the constant, not a recorded length, which agrees only for sums that passed
  // BlockSumsFitData: block 2 is reported as elements 16000 to 23999.
  const int64_t from = block * BlockSumElements;
  char text[512];
  std::snprintf(text, sizeof text,
                "the data file %s is damaged: block %lld (elements %lld to %lld) does not match its checksum in %s-sums",
                dataFile, (long long)block, (long long)from, (long long)(from + BlockSumElements - 1), baseName);
  return text;
}

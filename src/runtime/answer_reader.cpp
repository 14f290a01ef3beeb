/*
 * Takes each word off the stream whole before either parser sees it, so a refused answer leaves
 * nothing of itself for the next prompt.
 */
#include "runtime/answer_reader.h"

#include <cctype>
#include <cstdlib>

bool ReadAnswerWord(FILE* in, std::string& word) {
  word.clear();
  int c = std::fgetc(in);
  while (c != EOF && std::isspace(c)) c = std::fgetc(in);
  while (c != EOF && !std::isspace(c)) {
    word.push_back(char(c));
    c = std::fgetc(in);
  }
  // The white space after the word stays unread for a reader after this one.
  if (c != EOF) std::ungetc(c, in);
  return !word.empty();
}

bool ParseWholeNumber(const std::string& word, long& value) {
  if (word.empty()) return false;
  size_t i = word[0] == '+' || word[0] == '-' ? 1 : 0;
  // A lone "-" has no digits, yet the loop below would pass it and strtol would give 0.
  if (i == word.size()) return false;
  for (size_t k = i; k < word.size(); k++)
    if (!std::isdigit(static_cast<unsigned char>(word[k]))) return false;
  value = std::strtol(word.c_str(), nullptr, 10);  // saturates at LONG_MIN, LONG_MAX
  return true;
}

bool ParseDecimalNumber(const std::string& word, double& value) {
  if (word.empty() || word.find_first_of("xX") != std::string::npos) return false;
  const char* text = word.c_str();
  char* end = nullptr;
  value = std::strtod(text, &end);
  // For "1.5abc" end stops at the a and the word is refused, though value already holds 1.5.
  return end != text && *end == '\0';
}

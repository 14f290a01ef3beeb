// Answers of the dialogues, read as whole words: an answer is what stands
// between white space, so answers on one line (as scripts send them) and on
// separate lines read alike, and a word with text attached to its number
// ("2abc", "1.5" for a whole number, "0x10") is not a number at the prompt
// where it was typed, rather than a number whose rest spills into the next.
#pragma once
#include <cstdio>
#include <string>

// The next word of input; false when the input ends before one begins.
bool ReadAnswerWord(FILE* in, std::string& word);
// A whole number: an optional sign and decimal digits, nothing else; values
// beyond a long saturate (so that they are refused as out of range).
bool ParseWholeNumber(const std::string& word, long& value);
// A decimal number (sign, digits, point, exponent; "inf" and "nan" as the C
// library spells them); hexadecimal forms and attached text are refused.
bool ParseDecimalNumber(const std::string& word, double& value);

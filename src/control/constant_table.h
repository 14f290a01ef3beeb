// The constants the command line computes, one entry each: the name on the
// command line, the files a run writes, the dialogue's choice it stands for
// and which modes and options it takes. A new constant is a new entry here
// and its case in the run path (run_driver.cpp).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ConstantEntry {
  const char* name;        // on the command line: "pi", "sqrt2"
  const char* title;       // in messages
  const char* resultFile;  // "pi.txt"
  const char* baseName;    // the compressed result: "Pi"
  int32_t choice;          // RunParameters.constantChoice (for pi the first series)
  bool modes[3];           // memory, basic disk, advanced disk
  bool formulas;           // --formula chudnovsky|ramanujan (choice + 0 or + 1)
  bool resumable;          // the disk modes can stop at a threshold and resume
};

const std::vector<ConstantEntry>& ConstantTable();
// Null when name is not in the table.
const ConstantEntry* FindConstant(const std::string& name);
// The entry that RunParameters.constantChoice stands for (null if none).
const ConstantEntry* ConstantOfChoice(int32_t choice);
// "pi, sqrt2" for messages and the help.
std::string ConstantNames();

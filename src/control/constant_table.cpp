/*
 * Holds the fixed table of constants and looks entries up by command-line name or by choice
 * number. Lookups return pointers into the constant table itself, so callers must not free them.
 */
#include "control/constant_table.h"

namespace {
const std::vector<ConstantEntry> Table = {
    {"pi", "pi", "pi.txt", "Pi", 0, {true, true, true}, true, true},
    {"sqrt2", "sqrt(2)", "sqrt2.txt", "Sqrt2", 2, {true, true, true}, false, false},
};
}  // namespace

const std::vector<ConstantEntry>& ConstantTable() { return Table; }

const ConstantEntry* FindConstant(const std::string& name) {
  for (const ConstantEntry& entry : Table)
    if (name == entry.name) return &entry;
  return nullptr;
}

// An entry with formulas also owns the next number: 0 and 1 both give pi, 2 gives sqrt2.
const ConstantEntry* ConstantOfChoice(int32_t choice) {
  for (const ConstantEntry& entry : Table)
    if (choice == entry.choice || (entry.formulas && choice == entry.choice + 1)) return &entry;
  return nullptr;
}

std::string ConstantNames() {
  std::string names;
  for (const ConstantEntry& entry : Table) names += (names.empty() ? "" : ", ") + std::string(entry.name);
  return names;
}

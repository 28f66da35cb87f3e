// tools/Columns.h - rows of text cells in aligned columns.
#pragma once

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace intfvlan {

using Row = std::vector<std::string>;

// Each column as wide as its widest cell, two blanks apart; the last cell of
// a row is not padded, so no line ends in blanks.
inline void printColumns(std::vector<Row> const& rows, std::string const& indent, std::ostream& out) {
  std::vector<std::size_t> widths;
  for (Row const& r : rows) {
    widths.resize(std::max(widths.size(), r.size()));
    for (std::size_t i = 0; i < r.size(); ++i) widths[i] = std::max(widths[i], r[i].size());
  }
  for (Row const& r : rows) {
    std::string line = indent;
    for (std::size_t i = 0; i < r.size(); ++i) {
      line += r[i];
      if (i + 1 < r.size()) line += std::string(widths[i] - r[i].size() + 2, ' ');
    }
    out << line << '\n';
  }
}

}  // namespace intfvlan

// tools/Columns.h - rows of text cells in aligned columns.
#pragma once

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace intfvlan {

using Row = std::vector<std::string>;

// A cell's width in characters: names may hold non-ASCII UTF-8, whose
// continuation bytes take no column of their own.
inline std::size_t cellWidth(std::string const& cell) {
  return static_cast<std::size_t>(
      std::count_if(cell.begin(), cell.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0U) != 0x80U; }));
}

// Each column as wide as its widest cell, two blanks apart; the last cell of
// a row is not padded, so no line ends in blanks.
inline void printColumns(std::vector<Row> const& rows, std::string const& indent, std::ostream& out) {
  std::vector<std::size_t> widths;
  for (Row const& r : rows) {
    widths.resize(std::max(widths.size(), r.size()));
    for (std::size_t i = 0; i < r.size(); ++i) widths[i] = std::max(widths[i], cellWidth(r[i]));
  }
  for (Row const& r : rows) {
    std::string line = indent;
    for (std::size_t i = 0; i < r.size(); ++i) {
      line += r[i];
      if (i + 1 < r.size()) line += std::string(widths[i] - cellWidth(r[i]) + 2, ' ');
    }
    out << line << '\n';
  }
}

}  // namespace intfvlan

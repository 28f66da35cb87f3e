// tools/IntfOrder.cpp - natural order of interface names.
#include "tools/IntfOrder.h"

#include "platform/Norv.h"

namespace intfvlan {

namespace {

int kindRank(std::string_view name) noexcept {
  auto const parsed = Norv::parseIntfName(name);
  // A name the parser rejects shares rank 0 with kind none, so it sorts ahead of Ethernet.
  if (!parsed) return 0;
  switch (parsed->kind) {
    case Norv::IntfKind::none: return 0;
    case Norv::IntfKind::ethernet: return 1;
    case Norv::IntfKind::portChannel: return 2;
    case Norv::IntfKind::internal: return 3;
    case Norv::IntfKind::other: return 4;
    case Norv::IntfKind::vlan: return 5;
  }
  return 4;
}

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// <0, 0, >0 as a runs before, with or after b: digit runs by value (length
// without leading zeros, then digits), other runs byte by byte.
int compareRuns(std::string_view a, std::string_view b) noexcept {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && isDigit(a[ei])) ++ei;
      while (ej < b.size() && isDigit(b[ej])) ++ej;
      // Stops one short of the run's end, so "000" keeps a single "0" instead of becoming empty.
      std::size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      // Without leading zeros the longer run is the larger number: "2" against "10" is 1 < 2,
      // giving -1. Nothing is converted to an integer, so no run length can overflow.
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      if (int const c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj)); c != 0) return c;
      // The runs may differ in length, as "01" and "1" do, so each index moves to its own end.
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
      ++i;
      ++j;
    }
  }
  // When one name runs out first it goes first: Ethernet1 before Ethernet1/1.
  if (i == a.size() && j == b.size()) return 0;
  return i == a.size() ? -1 : 1;
}

}  // namespace

bool intfBefore(std::string_view a, std::string_view b) noexcept {
  int const ra = kindRank(a), rb = kindRank(b);
  if (ra != rb) return ra < rb;
  if (int const c = compareRuns(a, b); c != 0) return c < 0;
  // Reached with different texts only when leading zeros differ; '0' < '1' puts Ethernet01 before
  // Ethernet1, and a map keeps both.
  return a < b;
}

}  // namespace intfvlan

// tools/NearestNames.cpp - edit distance within a band of two.
#include "tools/NearestNames.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

#include "tools/JsonDocument.h"

namespace intfvlan {

namespace {

// Picks the known names closest to a mistyped one and words them for an error message.
// nearestNames measures each candidate with boundedDistance, which gives up once more than two
// edits are certain, and keeps the closest group; suggestion joins that group into text, escaping
// each name.
constexpr std::size_t kMaxEdits = 2;
constexpr std::size_t kMaxNames = 3;

char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The edit distance of a and b when at most kMaxEdits, else nullopt: only
// the cells within kMaxEdits of the diagonal can stay that close.
std::optional<std::size_t> boundedDistance(std::string_view a, std::string_view b) {
  std::size_t const n = a.size(), m = b.size();
  if ((n > m ? n - m : m - n) > kMaxEdits) return std::nullopt;
  constexpr std::size_t kFar = kMaxEdits + 1;
  std::vector<std::size_t> previous(m + 1, kFar), current(m + 1, kFar);
  for (std::size_t j = 0; j <= std::min(m, kMaxEdits); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    std::size_t const from = i > kMaxEdits ? i - kMaxEdits : 0;
    std::size_t const to = std::min(m, i + kMaxEdits);
    // After the swap this row holds distances from two rows back. The next row reads one cell past
    // this row's band, which must say kFar, not an old distance.
    std::fill(current.begin(), current.end(), kFar);
    if (from == 0) current[0] = i;
    std::size_t best = current[0];
    for (std::size_t j = std::max<std::size_t>(from, 1); j <= to; ++j) {
      std::size_t const replace = previous[j - 1] + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
      current[j] = std::min({replace, previous[j] + 1, current[j - 1] + 1, kFar});
      best = std::min(best, current[j]);
    }
    // Row minima never fall from one row to the next, so a row wholly past the limit settles the
    // answer.
    if (best > kMaxEdits) return std::nullopt;
    std::swap(previous, current);
  }
  if (previous[m] > kMaxEdits) return std::nullopt;
  return previous[m];
}

}  // namespace

std::vector<std::string> nearestNames(std::string_view name, std::vector<std::string> const& known) {
  std::vector<std::string> out;
  std::size_t bestDistance = kMaxEdits + 1;
  for (std::string const& k : known) {
    // The name itself is no suggestion; one differing only in letter case is, at distance 0.
    if (k == name) continue;
    auto const d = boundedDistance(name, k);
    if (!d || *d > bestDistance) continue;
    if (*d < bestDistance) {
      bestDistance = *d;
      // A strictly closer name drops all farther ones; ties join in the order given, up to
      // kMaxNames.
      out.clear();
    }
    if (out.size() < kMaxNames) out.push_back(k);
  }
  return out;
}

std::string suggestion(std::vector<std::string> const& names) {
  if (names.empty()) return "";
  std::string out = " (nearest: ";
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + escapedFragment(names[i]);
  return out + ")";
}

}  // namespace intfvlan

// tests/tsan/TsanExpect.h - the checks of the ThreadSanitizer programs. A
// failed check is said on stderr and counted, from any thread; the program's
// status tells. Each program names itself once:
//
//   char const kTsanProgram[] = "PtrThreads";       // after including this
//   using TsanExpect::expect;
//   expect(n == 1, "one record per name");
//   return TsanExpect::finish();                     // at the end of main
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

extern char const kTsanProgram[];

namespace TsanExpect {

inline std::atomic<int> failures{0};

inline void expect(bool ok, std::string const& what) {
  if (ok) return;
  std::fprintf(stderr, "%s: %s\n", kTsanProgram, what.c_str());
  failures.fetch_add(1);
}

// 1 after any failed check, else "<program>: ok" and 0.
inline int finish() {
  if (failures.load()) return 1;
  std::printf("%s: ok\n", kTsanProgram);
  return 0;
}

}  // namespace TsanExpect

// tests/TableTestSupport.h - helpers shared by the platform and table tests.
//
// TraceCapture collects every written trace line while it lives and leaves
// trace as it found it: every level of its facilities off, default writer.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/Zel.h"

namespace TableTestSupport {

class TraceCapture {
 public:
  explicit TraceCapture(std::initializer_list<char const*> facilities)
      : facilities_(facilities.begin(), facilities.end()) {
    Zel::traceWriterIs([this](Zel::TraceLine const& line) { lines.push_back(line); });
  }
  ~TraceCapture() {
    Zel::traceWriterIs({});
    for (auto const& facility : facilities_) {
      for (int level = 0; level < 32; ++level) Zel::traceLevelIs(facility, level, false);
    }
  }
  TraceCapture(TraceCapture const&) = delete;
  TraceCapture& operator=(TraceCapture const&) = delete;

  std::vector<Zel::TraceLine> lines;

 private:
  std::vector<std::string> facilities_;
};

}  // namespace TableTestSupport

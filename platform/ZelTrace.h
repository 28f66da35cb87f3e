// platform/ZelTrace.h - trace facilities, levels, the writer and ZEL_TRACE.
//
// A facility ("IntfVlanId", "IntfVlanIdSet") has levels 0..31, each on or
// off. A trace point costs one test of a word while its level is off and the
// coverage stream is unset; only then does it build its text.
//
//   static Zel::TraceHandle trace("IntfVlanId", false);
//   ZEL_TRACE(trace, 8, "IntfVlanIdSm", "ConfigSm::doVerify()");
//   Zel::traceLevelIs("IntfVlanId", 8, true);      // now the line is written
#pragma once

#include <functional>
#include <iosfwd>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ZelBase.h"

namespace Zel {

struct TraceLine {
  String8 facility;
  String8 context;
  int level = 0;
  String8 unit;
  int line = 0;
  String8 function;
  String8 text;
};

// One facility's switches. Records live for the whole process.
struct TraceFacility {
  String8 name;
  std::atomic<U32> enabledLevels{0};
  // enabledLevels, plus every level while the coverage stream is set: the
  // one word a trace point tests.
  std::atomic<U32> activeLevels{0};
};

class TraceHandle {
 public:
  TraceHandle(String8 const& facility, bool enabled);
  bool active(int level) const noexcept {
    return (facility_->activeLevels.load(std::memory_order_relaxed) >> level) & 1U;
  }
  bool enabled(int level) const noexcept {
    return (facility_->enabledLevels.load(std::memory_order_relaxed) >> level) & 1U;
  }
  String8 const& name() const noexcept { return facility_->name; }

 private:
  TraceFacility* facility_;
};

void traceLevelIs(String8 const& facility, int level, bool enabled);

// One facility's part of a trace setting: the levels it switches on.
struct TraceSetting {
  std::string facility;
  U32 levels = 0;  // bit n: level n; every bit for "*" or a bare facility
};
// Parses the ZEL_TRACE syntax: facilities separated by ";", each followed by
// "/" and a comma-separated list of levels 0..31, or "/*", or nothing, for
// every level ("IntfVlanId/1,8;IntfVlanIdSet"). Switches nothing; raises a
// range error naming the fault on malformed text.
std::vector<TraceSetting> parseTraceSpec(String8 const& text);
// Switches on the levels a setting names, adding to those already on; a
// malformed setting raises as parseTraceSpec does and switches nothing.
void traceSpecIs(String8 const& levels);
// Receives every written line; an empty function restores the default writer
// (stderr, one line each). What the writer throws stays with the trace
// point and the traced work goes on; the first failure leaves one warning
// line on stderr.
void traceWriterIs(std::function<void(TraceLine const&)> writer);

// While set, every trace point writes its line there as well, whatever its
// level. Set it with coverageStreamIs, which also wakes the trace points.
// Lines of several threads go to the stream one whole line at a time, under
// a lock that coverageStreamIs takes too: once it returns, nothing more is
// written to the stream it replaced.
inline std::ostream* coverageStream_ = nullptr;
void coverageStreamIs(std::ostream* stream);

void traceHelper(TraceHandle const& facility, char const* context, String8 const& text, int level,
                 bool levelEnabled, char const* unit, int line, char const* function);

}  // namespace Zel

// ZEL_TRACE(handle, level, unit, stream expression): builds the text only when
// the level is on or the coverage stream is set. The text is built in a cold
// function of its own, so that at its call site a trace point is its flag
// test and nothing else: no stream code to crowd out the inlining of the
// code around it. (So `expr` may not name a structured binding, which older
// compilers cannot capture.)
#define ZEL_TRACE(handle, level, unit, expr) ZEL_TRACE_FN(handle, level, unit, __func__, expr)
// The same with an explicit function name, for shared templates.
#define ZEL_TRACE_FN(handle, level, unit, function, expr)                              \
  do {                                                                                 \
    if ((handle).active(level)) {                                                      \
      char const* const zelTraceFunction_ = (function);                                \
      [&]() __attribute__((noinline, cold)) {                                          \
        std::ostringstream zelTraceText_;                                              \
        zelTraceText_ << expr;                                                         \
        ::Zel::traceHelper((handle), "<unknown>", zelTraceText_.str(), (level),        \
                           (handle).enabled(level), (unit), __LINE__, zelTraceFunction_); \
      }();                                                                             \
    }                                                                                  \
  } while (0)

// platform/ZelTrace.cpp - trace facilities and the writer.
#include "platform/ZelTrace.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string_view>

namespace Zel {

namespace {

struct TraceState {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<TraceFacility>> facilities;
  std::function<void(TraceLine const&)> writer;
  // Held while a line goes to the coverage stream, and while the stream is
  // replaced: switches trace on any thread, and a stream is no thread's.
  std::mutex coverageMutex;
};

TraceState& state() {
  static auto* s = new TraceState;  // never destroyed: trace may run at exit
  return *s;
}

U32 const kAllLevels = ~U32(0);

void refreshActive(TraceFacility& f) {
  U32 const cover = coverageStream_ ? kAllLevels : 0U;
  f.activeLevels.store(f.enabledLevels.load() | cover, std::memory_order_relaxed);
}

TraceFacility& facilityNamed(std::string const& name) {
  auto& s = state();
  auto& slot = s.facilities[name];
  if (!slot) {
    slot = std::make_unique<TraceFacility>();
    slot->name = name;
    refreshActive(*slot);
  }
  return *slot;
}

void setLevel(TraceFacility& f, int level, bool enabled) {
  U32 const bit = U32(1) << level;
  U32 const now = f.enabledLevels.load();
  f.enabledLevels.store(enabled ? (now | bit) : (now & ~bit));
  refreshActive(f);
}

// Printable ASCII as it is, every other byte (and the backslash) as \xNN,
// so that no control sequence reaches a terminal.
std::string escaped(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += format("\\x%02x", c).str();
    }
  }
  return out;
}

// A setting as its messages quote it: escaped, and cut after 128 bytes, so
// that a huge setting makes a short line.
std::string quotable(std::string const& text) {
  constexpr std::size_t kMaxQuoted = 128;
  return escaped(std::string_view(text).substr(0, kMaxQuoted)) + (text.size() > kMaxQuoted ? "..." : "");
}

// The text carries hosts' names (interface ids), which may hold any byte;
// it is written whole.
void defaultWriter(TraceLine const& line) {
  std::fprintf(stderr, "%s/%d %s:%d %s: %s\n", line.facility.c_str(), line.level,
               line.unit.c_str(), line.line, line.function.c_str(), escaped(line.text.str()).c_str());
}

int parseLevel(std::string const& text, std::string const& setting) {
  bool const digits = !text.empty() && text.size() <= 2 && text.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stoi(text) > 31) {
    throwRangeException(format("trace setting \"%s\": level \"%s\" is not a number from 0 to 31 or *",
                               quotable(setting).c_str(), quotable(text).c_str()));
  }
  return std::stoi(text);
}

// Switches on the levels of ZEL_TRACE before anyone traces. It also builds
// the shared state on the loading thread, so that no two switch threads race
// to build it on their first trace.
struct EnvironmentTrace {
  EnvironmentTrace() {
    state();
    if (char const* setting = std::getenv("ZEL_TRACE"); setting && *setting) {
      try {
        traceSpecIs(setting);
      } catch (Exception const& e) {
        // The reason quotes the setting, so the line names what was wrong.
        std::fprintf(stderr, "warning: ZEL_TRACE ignored: %s\n", e.what());
      }
    }
  }
} const environmentTrace;

}  // namespace

TraceHandle::TraceHandle(String8 const& facility, bool enabled) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  facility_ = &facilityNamed(facility.str());
  if (enabled) {
    for (int level = 0; level < 32; ++level) setLevel(*facility_, level, true);
  }
}

void traceLevelIs(String8 const& facility, int level, bool enabled) {
  if (level < 0 || level > 31) throwRangeException(format("trace level %d not in 0..31", level));
  auto& s = state();
  std::lock_guard lock(s.mutex);
  setLevel(facilityNamed(facility.str()), level, enabled);
}

std::vector<TraceSetting> parseTraceSpec(String8 const& specText) {
  std::string const setting = specText.str();
  std::vector<TraceSetting> parsed;
  std::size_t pos = 0;
  while (pos <= setting.size()) {
    std::size_t const semi = std::min(setting.find(';', pos), setting.size());
    std::string const part = setting.substr(pos, semi - pos);
    pos = semi + 1;
    if (part.empty()) continue;
    std::size_t const slash = part.find('/');
    TraceSetting s{part.substr(0, slash), 0};
    if (s.facility.empty()) {
      throwRangeException(format("trace setting \"%s\": facility name missing", quotable(setting).c_str()));
    }
    std::string const list = slash == std::string::npos ? "*" : part.substr(slash + 1);
    if (list == "*") {
      s.levels = kAllLevels;
    } else {
      std::size_t p = 0;
      while (p <= list.size()) {
        std::size_t const comma = std::min(list.find(',', p), list.size());
        s.levels |= U32(1) << parseLevel(list.substr(p, comma - p), setting);
        p = comma + 1;
      }
    }
    parsed.push_back(std::move(s));
  }
  return parsed;
}

void traceSpecIs(String8 const& specText) {
  // Parsed whole first, so that a bad setting switches nothing.
  auto const parsed = parseTraceSpec(specText);
  auto& s = state();
  std::lock_guard lock(s.mutex);
  for (TraceSetting const& setting : parsed) {
    auto& f = facilityNamed(setting.facility);
    for (int level = 0; level < 32; ++level) {
      if ((setting.levels >> level) & 1U) setLevel(f, level, true);
    }
  }
}

void traceWriterIs(std::function<void(TraceLine const&)> writer) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.writer = std::move(writer);
}

void coverageStreamIs(std::ostream* stream) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  {
    std::lock_guard const writing(s.coverageMutex);
    coverageStream_ = stream;
  }
  for (auto& [name, f] : s.facilities) refreshActive(*f);
}

void traceHelper(TraceHandle const& facility, char const* context, String8 const& text, int level,
                 bool levelEnabled, char const* unit, int line, char const* function) {
  TraceLine out{facility.name(), context, level, unit, line, function, text};
  auto& s = state();
  {
    // One write per line, so that lines of several threads never interleave.
    std::lock_guard const writing(s.coverageMutex);
    if (coverageStream_) {
      std::ostringstream whole;
      whole << out.facility << '/' << level << ' ' << unit << ':' << line << ' ' << function << ": "
            << text << '\n';
      std::string const written = whole.str();
      coverageStream_->write(written.data(), static_cast<std::streamsize>(written.size()));
    }
  }
  if (!levelEnabled) return;
  std::function<void(TraceLine const&)> writer;
  {
    std::lock_guard lock(s.mutex);
    writer = s.writer;
  }
  if (!writer) {
    defaultWriter(out);
    return;
  }
  // Trace points sit in the middle of the library's work, in destructors
  // too: a writer that throws must not cut that work short. The first
  // failure is reported; a writer that fails on every line would bury
  // stderr otherwise.
  try {
    writer(out);
  } catch (...) {
    static std::atomic<bool> reported{false};
    if (reported.exchange(true)) return;
    std::string why = "unknown exception";
    try {
      throw;
    } catch (std::exception const& e) {
      why = quotable(e.what());
    } catch (...) {
    }
    std::fprintf(stderr, "warning: trace writer failed: %s (later failures not reported)\n", why.c_str());
  }
}

}  // namespace Zel

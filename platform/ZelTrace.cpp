// platform/ZelTrace.cpp - trace facilities and the writer.
#include "platform/ZelTrace.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>

namespace Zel {

namespace {

struct TraceState {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<TraceFacility>> facilities;
  std::function<void(TraceLine const&)> writer;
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

void defaultWriter(TraceLine const& line) {
  std::fprintf(stderr, "%s/%d %s:%d %s: %s\n", line.facility.c_str(), line.level,
               line.unit.c_str(), line.line, line.function.c_str(), line.text.c_str());
}

int parseLevel(std::string const& text, std::string const& setting) {
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) {
    throwRangeException(format("bad trace level \"%s\" in \"%s\"", text.c_str(), setting.c_str()));
  }
  int const level = std::stoi(text);
  if (level > 31) {
    throwRangeException(format("bad trace level \"%s\" in \"%s\"", text.c_str(), setting.c_str()));
  }
  return level;
}

// Switches on the levels of ZEL_TRACE before anyone traces.
struct EnvironmentTrace {
  EnvironmentTrace() {
    if (char const* setting = std::getenv("ZEL_TRACE"); setting && *setting) {
      try {
        traceSpecIs(setting);
      } catch (Exception const& e) {
        std::fprintf(stderr, "ZEL_TRACE ignored: %s\n", e.what());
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

void traceSpecIs(String8 const& specText) {
  std::string const setting = specText.str();
  // Check the whole text first, so that a bad setting switches nothing.
  std::vector<std::pair<std::string, std::vector<int>>> parsed;
  std::size_t pos = 0;
  while (pos <= setting.size()) {
    std::size_t const semi = std::min(setting.find(';', pos), setting.size());
    std::string const part = setting.substr(pos, semi - pos);
    pos = semi + 1;
    if (part.empty()) continue;
    std::size_t const slash = part.find('/');
    std::string const name = part.substr(0, slash);
    if (name.empty()) {
      throwRangeException(format("trace setting \"%s\": facility name missing", setting.c_str()));
    }
    std::vector<int> levels;
    std::string const list = slash == std::string::npos ? "*" : part.substr(slash + 1);
    if (list == "*") {
      for (int level = 0; level < 32; ++level) levels.push_back(level);
    } else {
      std::size_t p = 0;
      while (p <= list.size()) {
        std::size_t const comma = std::min(list.find(',', p), list.size());
        levels.push_back(parseLevel(list.substr(p, comma - p), setting));
        p = comma + 1;
      }
    }
    parsed.emplace_back(name, std::move(levels));
  }
  auto& s = state();
  std::lock_guard lock(s.mutex);
  for (auto const& [name, levels] : parsed) {
    auto& f = facilityNamed(name);
    for (int level : levels) setLevel(f, level, true);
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
  coverageStream_ = stream;
  for (auto& [name, f] : s.facilities) refreshActive(*f);
}

void traceHelper(TraceHandle const& facility, char const* context, String8 const& text, int level,
                 bool levelEnabled, char const* unit, int line, char const* function) {
  TraceLine out{facility.name(), context, level, unit, line, function, text};
  if (coverageStream_) {
    *coverageStream_ << out.facility << '/' << level << ' ' << unit << ':' << line << ' '
                     << function << ": " << text << '\n';
  }
  if (!levelEnabled) return;
  std::function<void(TraceLine const&)> writer;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    writer = s.writer;
  }
  if (writer) {
    writer(out);
  } else {
    defaultWriter(out);
  }
}

}  // namespace Zel

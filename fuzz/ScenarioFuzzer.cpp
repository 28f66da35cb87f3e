// fuzz/ScenarioFuzzer.cpp - libFuzzer target that feeds the scenario loader
// and runner of the intfvlan command, as `intfvlan run --verify --teardown`
// with both output forms would. A file the loader refuses is the clear error
// the command prints; a loaded one must run to its end: no crash, no internal
// check, no audit failing while no conflict stands, and no exception, since
// the loader lets through only values the library takes.
//
// Input that starts with "{" is the file itself. Any other input is decoded
// into a file over a small universe (VLANs 1-6 and 4094, five interfaces),
// so that most inputs load and run deep: entries set whole or by field,
// secondaryVlan keys, deletions, nested batches, show and verify, with the
// private-VLAN state derived or given. One decoded input in two is then made
// hostile: a NUL byte, an integer beyond 64 bits, an interface name at or
// past the maximum length, a key longer than a message repeats, nesting at or
// past the maximum, a C1 control in a name, zeros written as -0. Whatever the loader refuses, its message must be
// printable text. INTFVLAN_FUZZ_SHOW=1 prints the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>

#include "tools/JsonDocument.h"
#include "tools/Printers.h"
#include "tools/Runner.h"
#include "tools/ScenarioLoader.h"

namespace {

using Json = nlohmann::ordered_json;

class Generator {
 public:
  Generator(std::uint8_t const* data, std::size_t size) : data_(data), size_(size) {}

  std::string scenario() {
    std::uint8_t const head = next();
    explicit_ = (head & 1) != 0;
    Json doc = Json::object();
    doc["config"] = Json::object();
    if (explicit_) doc["pvlanLibState"] = Json{{"primaryVlan", Json::object()}};
    for (int n = next() % 6; n > 0; --n) initialEntry(doc);
    Json changes = Json::array();
    for (int n = 0; more() && n < 48; ++n) changes.push_back(change(0));
    doc["changes"] = changes;
    return hostile(head >> 1, doc);
  }

 private:
  bool more() const noexcept { return at_ < size_; }
  std::uint8_t next() noexcept { return at_ < size_ ? data_[at_++] : 0; }

  int vlan() {
    static constexpr int kVlans[] = {1, 2, 3, 4, 5, 6, 4094};
    return kVlans[next() % 7];
  }
  int vlanOrNone() {
    int const v = next() % 8;
    return v == 7 ? 4094 : v;
  }
  std::string intf() {
    static char const* const kIntfs[] = {"Ethernet1", "Ethernet2", "Ethernet1/2", "Port-Channel1", "Internal1"};
    return kIntfs[next() % 5];
  }
  static std::string token(std::string const& key) {
    std::string out;
    for (char c : key) out += c == '/' ? std::string("~1") : std::string(1, c);
    return out;
  }

  // Which collection, its key in the path, and a whole value.
  struct Entry {
    std::string path;
    std::string collection;
    std::string key;
    int kind;  // 0 vlanConfig, 1 switchIntfConfig, 2 sviMapping, 3 primaryVlan
  };
  Entry entry() {
    int const kind = next() % (explicit_ ? 4 : 3);
    Entry e;
    e.kind = kind;
    if (kind == 1) {
      e.collection = "switchIntfConfig";
      e.key = intf();
    } else {
      e.collection = kind == 0 ? "vlanConfig" : kind == 2 ? "sviMapping" : "primaryVlan";
      e.key = std::to_string(vlan());
    }
    e.path = (kind == 3 ? "/pvlanLibState/primaryVlan/" : "/config/" + e.collection + "/") + token(e.key);
    return e;
  }
  Json value(int kind) {
    std::uint8_t const fields = next();
    Json v = Json::object();
    switch (kind) {
      case 0:
        if (fields & 1) v["vlanType"] = next() % 3;
        if (fields & 2) v["primaryVlan"] = vlanOrNone();
        break;
      case 1:
        if (fields & 1) v["switchportMode"] = (next() & 1) ? 5 : 0;
        if (fields & 2) v["nativeVlan"] = vlan();
        break;
      case 2:
        if (fields & 1) v["defaultSviMapping"] = (next() & 1) != 0;
        if (fields & 2) v["secondaryVlan"] = Json{{std::to_string(vlan()), (next() & 1) != 0}};
        break;
      default:
        if (fields & 1) v["secondaryVlan"] = Json{{std::to_string(vlan()), next() % 3}};
        break;
    }
    return v;
  }
  // A field of the entry and a value for it; secondaryVlan by one key.
  std::pair<std::string, Json> field(int kind) {
    bool const first = (next() & 1) != 0;
    switch (kind) {
      case 0:
        return first ? std::pair<std::string, Json>{"/vlanType", next() % 3}
                     : std::pair<std::string, Json>{"/primaryVlan", vlanOrNone()};
      case 1:
        return first ? std::pair<std::string, Json>{"/switchportMode", (next() & 1) ? 5 : 0}
                     : std::pair<std::string, Json>{"/nativeVlan", vlan()};
      case 2:
        return first ? std::pair<std::string, Json>{"/defaultSviMapping", (next() & 1) != 0}
                     : std::pair<std::string, Json>{"/secondaryVlan/" + std::to_string(vlan()), (next() & 1) != 0};
      default:
        return {"/secondaryVlan/" + std::to_string(vlan()), next() % 3};
    }
  }

  // The file, past one of the limits when `kind` says so.
  std::string hostile(unsigned kind, Json& doc) {
    switch (kind % 12) {
      case 0: {
        std::string text = doc.dump();
        text.insert(next() % (text.size() + 1), 1, '\0');
        return text;
      }
      case 1: {
        // A number beyond 64 bits where a field's value stands.
        std::string text = doc.dump();
        auto const at = text.find(':', next() % (text.size() + 1));
        if (at != std::string::npos) text.insert(at + 1, "1" + std::string(19 + next() % 4, '8') + ",\"x\":");
        return text;
      }
      case 2: {
        std::size_t const length = intfvlan::kMaxIntfNameLength - 1 + next() % 3;
        doc["config"]["switchIntfConfig"]["Ethernet" + std::string(length - 8, '7')] = value(1);
        return doc.dump();
      }
      case 3:
        doc["config"]["vlanConfig"][std::string(intfvlan::kMaxEchoBytes + next(), '\x85')] = 1;
        return doc.dump(-1, ' ', false, Json::error_handler_t::replace);
      case 4: {
        std::string text = doc.dump();
        std::size_t const depth = intfvlan::kMaxJsonNesting - 2 + next() % 4;
        text.insert(text.size() - 1, ",\"deep\":" + std::string(depth, '[') + std::string(depth, ']'));
        return text;
      }
      case 5:
        // A C1 control (refused) or the first character past them (taken).
        doc["config"]["switchIntfConfig"][next() % 2 ? "Eth\xc2\x85" : "Eth\xc2\xa0"] = value(1);
        return doc.dump();
      case 6: {
        // Zeros written as -0, which load as 0.
        std::string text = doc.dump();
        for (auto at = text.find(":0"); at != std::string::npos; at = text.find(":0", at + 3)) text.insert(at + 1, "-");
        return text;
      }
      default:
        return doc.dump();
    }
  }

  void initialEntry(Json& doc) {
    Entry const e = entry();
    if (e.kind == 3) {
      doc["pvlanLibState"]["primaryVlan"][e.key] = value(3);
    } else {
      doc["config"][e.collection][e.key] = value(e.kind);
    }
  }

  Json change(int depth) {
    switch (next() % 8) {
      case 0: {
        Entry const e = entry();
        return Json{{"op", "set"}, {"path", e.path}, {"value", value(e.kind)}};
      }
      case 1:
      case 2: {
        Entry const e = entry();
        auto const [suffix, v] = field(e.kind);
        return Json{{"op", "set"}, {"path", e.path + suffix}, {"value", v}};
      }
      case 3:
        return Json{{"op", "delete"}, {"path", entry().path}};
      case 4: {
        Entry const e = entry();
        if (e.kind < 2) return Json{{"op", "delete"}, {"path", e.path}};
        return Json{{"op", "delete"}, {"path", e.path + "/secondaryVlan/" + std::to_string(vlan())}};
      }
      case 5: {
        if (depth >= 3) return Json{{"op", "delete"}, {"path", entry().path}};
        Json inner = Json::array();
        for (int n = next() % 5 + 1; n > 0; --n) inner.push_back(change(depth + 1));
        return Json{{"op", "batch"}, {"changes", inner}};
      }
      case 6:
        if (depth == 0) return Json{{"op", "show"}};
        [[fallthrough]];
      default:
        if (depth == 0) return Json{{"op", "verify"}};
        return Json{{"op", "delete"}, {"path", entry().path}};
    }
  }

  std::uint8_t const* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool explicit_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  std::string const text = size > 0 && data[0] == '{'
                               ? std::string(reinterpret_cast<char const*>(data), size)
                               : Generator(data, size).scenario();
  // For triage: the file a decoded input stands for, ready for intfvlan run.
  static bool const show = std::getenv("INTFVLAN_FUZZ_SHOW") != nullptr;
  if (show) std::fprintf(stderr, "%s\n", text.c_str());
  auto const loaded = intfvlan::parseScenario(text);
  auto const* scenario = std::get_if<intfvlan::Scenario>(&loaded);
  if (!scenario) {
    // The command prints these as they are: one line of printable text.
    auto const& error = std::get<intfvlan::LoadError>(loaded);
    for (std::string const* part : {&error.pointer, &error.reason}) {
      for (char c : *part) {
        if (c < 0x20 || c > 0x7e) __builtin_trap();
      }
    }
    return 0;
  }
  // The whole input is the document.
  if (text.find('\0') != std::string::npos) __builtin_trap();
  std::ostringstream out;
  std::ostringstream diagnostics;
  intfvlan::RunOptions options;
  options.verifyEachStep = true;
  options.teardown = true;
  intfvlan::runScenario(
      *scenario, options,
      [&out](intfvlan::PrintedState const& state) {
        intfvlan::printText(state, out);
        intfvlan::printJson(state, out);
      },
      diagnostics);
  return 0;
}

// tools/serve/ScenarioKeys.cpp - scenario changes as key commands.
#include "tools/serve/ScenarioKeys.h"

#include <cstdio>
#include <set>

#include "tools/serve/ConfigKey.h"

namespace intfvlan {

namespace {

class Converter {
 public:
  std::vector<KeyCommand> convert(Scenario const& s) {
    for (Change const& c : s.initial) change(c, false);
    for (Change const& c : s.changes) change(c, false);
    return std::move(out_);
  }

 private:
  void change(Change const& c, bool inBatch) {
    std::string const key = configKeyName(c.entry);
    switch (c.op) {
      case Change::Op::set: {
        KeyCommand hset{"HSET", key};
        // Redis keeps no empty hash; an entry with no field holds "present".
        if (c.writes.empty()) hset.insert(hset.end(), {"present", "1"});
        for (FieldWrite const& w : c.writes) {
          auto const [field, value] = configField(w);
          hset.push_back(field);
          hset.push_back(value);
        }
        out_.push_back(std::move(hset));
        existing_.insert(key);
        break;
      }
      case Change::Op::remove:
        if (!c.secondary) {
          out_.push_back({"DEL", key});
          existing_.erase(key);
        } else if (existing_.contains(key)) {
          // The entry stays when its last field goes, as in a scenario.
          if (!inBatch) out_.push_back({"MULTI"});
          out_.push_back({"HSET", key, "present", "1"});
          out_.push_back({"HDEL", key, "secondaryVlan/" + std::to_string(*c.secondary)});
          if (!inBatch) out_.push_back({"EXEC"});
        }
        break;
      case Change::Op::batch:
        if (!inBatch) out_.push_back({"MULTI"});
        for (Change const& inner : c.changes) change(inner, true);
        if (!inBatch) out_.push_back({"EXEC"});
        break;
      case Change::Op::show:
      case Change::Op::verify: break;
    }
  }

  std::vector<KeyCommand> out_;
  std::set<std::string> existing_;
};

}  // namespace

std::vector<KeyCommand> scenarioKeyCommands(Scenario const& scenario) { return Converter().convert(scenario); }

std::string redisCliLine(KeyCommand const& command) {
  std::string line;
  for (auto const& word : command) {
    line += line.empty() ? "\"" : " \"";
    for (char ch : word) {
      auto const c = static_cast<unsigned char>(ch);
      if (c == '"' || c == '\\') {
        line += '\\';
        line += ch;
      } else if (c < 0x20 || c >= 0x7f) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        line += hex;
      } else {
        line += ch;
      }
    }
    line += '"';
  }
  return line;
}

}  // namespace intfvlan

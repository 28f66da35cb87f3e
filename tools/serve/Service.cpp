// tools/serve/Service.cpp - the poll loop, bursts, resynchronisation and the
// status key.
#include "tools/serve/Service.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <chrono>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string_view>

#include "tools/Delta.h"
#include "tools/JsonDocument.h"
#include "tools/serve/ConfigKey.h"
#include "tools/serve/Published.h"
#include "tools/serve/ServedRoot.h"
#include "tools/serve/StateKeys.h"

namespace intfvlan {

namespace {

// SIGTERM and SIGINT write a byte here; the loop polls its read end.
int stopPipe[2] = {-1, -1};

extern "C" void onStopSignal(int) {
  int const saved = errno;
  [[maybe_unused]] auto const n = ::write(stopPipe[1], "x", 1);
  errno = saved;
}

// Reads one configuration key within the limits, on the server: a key too
// large is refused before any of it crosses the connection.
constexpr char kReadKeyScript[] = R"(
local t = redis.call('TYPE', KEYS[1])['ok']
if t == 'none' then return {'none'} end
if t ~= 'hash' then return {'type', t} end
local n = redis.call('HLEN', KEYS[1])
if n > tonumber(ARGV[1]) then return {'fields', tostring(n)} end
local h = redis.call('HGETALL', KEYS[1])
for i = 1, #h do
  if #h[i] > tonumber(ARGV[2]) then return {'long', tostring(#h[i])} end
end
return {'hash', h}
)";

struct KeyRead {
  std::string name;
  bool exists = false;
  std::optional<std::string> refusal;  // too large, or not a hash
  HashFields fields;
};

// A failure of the connection: unwinds to the loop, which reconnects.
struct LinkLost {
  std::string why;
};

// A setting the service cannot work without: ends it with status 2.
struct Fatal {
  std::string line;
};

std::string jsonList(std::vector<std::string> const& items) { return Json(items).dump(); }

char const* levelName(LogLevel l) {
  switch (l) {
    case LogLevel::error: return "error";
    case LogLevel::warn: return "warn";
    case LogLevel::info: return "info";
    case LogLevel::debug: return "debug";
  }
  return "";
}

class Service {
 public:
  Service(ServeOptions const& options, std::ostream& log)
      : options_(options), log_(log), served_(std::make_unique<ServedRoot>(options.flavour, options.explicitPvlan)) {}

  int run() {
    auto backoff = std::chrono::milliseconds(100);
    while (!stopped()) {
      try {
        connect();
        backoff = std::chrono::milliseconds(100);
        resync();
        follow();
      } catch (LinkLost const& lost) {
        say(LogLevel::warn, "connection lost: " + lost.why + "; retrying in " + std::to_string(backoff.count()) + " ms");
        markReconnecting();
        sub_.close();
        cmd_.close();
        if (waitForStop(static_cast<int>(backoff.count()))) break;
        backoff = std::min(backoff * 2, std::chrono::milliseconds(5000));
      } catch (Fatal const& f) {
        log_ << printableLine("intfvlan: error: " + f.line) << '\n';
        return 2;
      }
    }
    say(LogLevel::info, "stopping; the state database stays as it is");
    return auditFailed_ ? 1 : 0;
  }

 private:
  void say(LogLevel level, std::string const& text) {
    if (level > options_.logLevel) return;
    log_ << printableLine(std::string("intfvlan serve: ") + levelName(level) + ": " + text) << '\n';
    log_.flush();
  }

  bool stopped() const {
    pollfd p{stopPipe[0], POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

  // Sleeps up to `ms`; true when a stop signal came meanwhile.
  static bool waitForStop(int ms) {
    pollfd p{stopPipe[0], POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }

  // A reply, or the link is lost; a server still loading its data after a
  // restart is as good as away for now.
  Reply must(Reply r) {
    if (!r) throw LinkLost{cmd_.problem()};
    if (r->type == REDIS_REPLY_ERROR && replyText(*r).rfind("LOADING", 0) == 0) throw LinkLost{replyText(*r)};
    return r;
  }

  void connect() {
    if (auto problem = sub_.open(options_.address, options_.password, -1)) throw LinkLost{*problem};
    if (auto problem = cmd_.open(options_.address, options_.password, -1)) throw LinkLost{*problem};
    say(LogLevel::info, "connected");
    checkNotifications();
    Reply sha = must(cmd_.command({"SCRIPT", "LOAD", kReadKeyScript}));
    if (sha->type != REDIS_REPLY_STRING) throw Fatal{"cannot load the key-reading script: " + replyText(*sha)};
    scriptSha_ = replyText(*sha);
    // Subscribed before the scan, so that no change made during it is missed.
    std::vector<std::string> psub{"PSUBSCRIBE"};
    for (auto const& t : configTables(options_.explicitPvlan)) {
      psub.push_back("__keyspace@" + std::to_string(options_.configDb) + "__:" + t + "|*");
    }
    if (!sub_.send(psub)) throw LinkLost{sub_.problem()};
    for (std::size_t i = 1; i < psub.size(); ++i) {
      Reply r = sub_.awaitReply();
      if (!r) throw LinkLost{sub_.problem()};
    }
    writeStatus("syncing");
  }

  // The server must report hash and generic events by key; string,
  // expired and evicted events too, or a key overwritten by SET or gone by
  // expiry would go unnoticed until the next reconnect.
  void checkNotifications() {
    Reply r = must(cmd_.command({"CONFIG", "GET", "notify-keyspace-events"}));
    if (r->type != REDIS_REPLY_ARRAY || r->elements != 2) {
      throw Fatal{"notify-keyspace-events: cannot read the setting (" + replyText(*r) +
                  "); set it to include K, g, h, $, x and e"};
    }
    std::string const value = replyText(*r->element[1]);
    std::string wanted = value;
    bool const all = value.find('A') != std::string::npos;
    for (char c : std::string("Kgh$xe")) {
      if (value.find(c) == std::string::npos && (c == 'K' || !all)) wanted += c;
    }
    if (wanted == value) return;
    Reply set = must(cmd_.command({"CONFIG", "SET", "notify-keyspace-events", wanted}));
    if (set->type == REDIS_REPLY_ERROR) {
      throw Fatal{"notify-keyspace-events: cannot set it to \"" + wanted + "\" (" + replyText(*set) +
                  "); set it to include K, g, h, $, x and e"};
    }
    say(LogLevel::info, "notify-keyspace-events set to \"" + wanted + "\"");
  }

  // Every key of the database `db` whose name starts with one of `tables`
  // and a "|", by SCAN: one pass whatever the number of tables (a MATCH per
  // table would walk the whole database once each).
  std::vector<std::string> scanKeys(int db, std::vector<std::string> const& tables) {
    std::vector<std::string> names;
    std::set<std::string, std::less<>> const wanted(tables.begin(), tables.end());
    must(cmd_.command({"SELECT", std::to_string(db)}));
    std::string cursor = "0";
    do {
      Reply r = must(cmd_.command({"SCAN", cursor, "MATCH", "*|*", "COUNT", "1000"}));
      if (r->type != REDIS_REPLY_ARRAY || r->elements != 2) throw LinkLost{"unexpected SCAN reply"};
      cursor = replyText(*r->element[0]);
      for (std::size_t i = 0; i < r->element[1]->elements; ++i) {
        std::string name = replyText(*r->element[1]->element[i]);
        if (wanted.contains(std::string_view(name).substr(0, name.find('|')))) names.push_back(std::move(name));
      }
    } while (cursor != "0");
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
  }

  // Each key read afresh, in one round trip per thousand keys.
  std::vector<KeyRead> readConfigKeys(std::vector<std::string> const& names) {
    std::vector<KeyRead> out;
    constexpr std::size_t kChunk = 1000;
    for (std::size_t at = 0; at < names.size(); at += kChunk) {
      std::vector<std::vector<std::string>> cmds{{"SELECT", std::to_string(options_.configDb)}};
      std::size_t const end = std::min(names.size(), at + kChunk);
      for (std::size_t i = at; i < end; ++i) {
        cmds.push_back({"EVALSHA", scriptSha_, "1", names[i], std::to_string(kMaxConfigFields),
                        std::to_string(kMaxConfigFieldBytes)});
      }
      auto replies = cmd_.pipeline(cmds);
      if (replies.empty()) throw LinkLost{cmd_.problem()};
      for (std::size_t i = at; i < end; ++i) {
        redisReply const& r = *replies[i - at + 1];
        KeyRead k;
        k.name = names[i];
        if (r.type != REDIS_REPLY_ARRAY || r.elements < 1) throw LinkLost{"unexpected reply reading a key: " + replyText(r)};
        std::string const kind = replyText(*r.element[0]);
        if (kind == "hash" && r.elements == 2) {
          k.exists = true;
          redisReply const& h = *r.element[1];
          for (std::size_t f = 0; f + 1 < h.elements; f += 2) {
            k.fields.emplace_back(replyText(*h.element[f]), replyText(*h.element[f + 1]));
          }
        } else if (kind == "type" && r.elements == 2) {
          k.exists = true;
          k.refusal = "is a " + replyText(*r.element[1]) + ", not a hash";
        } else if (kind == "fields" && r.elements == 2) {
          k.exists = true;
          k.refusal = "holds " + replyText(*r.element[1]) + " fields; at most " + std::to_string(kMaxConfigFields);
        } else if (kind == "long" && r.elements == 2) {
          k.exists = true;
          k.refusal = "holds a field or value of " + replyText(*r.element[1]) + " bytes; at most " +
                      std::to_string(kMaxConfigFieldBytes);
        }
        out.push_back(std::move(k));
      }
    }
    return out;
  }

  StateKeySet readStateKeys() {
    auto const names = scanKeys(options_.stateDb, stateTables());
    return readStateHashes(names);
  }

  // The hashes of the state keys named; a key the database lacks is left
  // out (Redis keeps no empty hash).
  StateKeySet readStateHashes(std::vector<std::string> const& names) {
    StateKeySet out;
    constexpr std::size_t kChunk = 1000;
    for (std::size_t at = 0; at < names.size(); at += kChunk) {
      std::vector<std::vector<std::string>> cmds{{"SELECT", std::to_string(options_.stateDb)}};
      std::size_t const end = std::min(names.size(), at + kChunk);
      for (std::size_t i = at; i < end; ++i) cmds.push_back({"HGETALL", names[i]});
      auto replies = cmd_.pipeline(cmds);
      if (replies.empty()) throw LinkLost{cmd_.problem()};
      for (std::size_t i = at; i < end; ++i) {
        redisReply const& r = *replies[i - at + 1];
        // A key of ours that is no hash is rewritten: it compares unequal.
        if (r.type != REDIS_REPLY_ARRAY) {
          out[names[i]]["?"] = "";
          continue;
        }
        if (r.elements == 0) continue;
        StateHash& h = out[names[i]];
        for (std::size_t f = 0; f + 1 < r.elements; f += 2) h[replyText(*r.element[f])] = replyText(*r.element[f + 1]);
      }
    }
    return out;
  }

  // What reading a key means for the entry it names.
  void take(KeyRead const& k, std::vector<EntryUpdate>& updates) {
    ParsedKey parsed;
    if (k.exists && !k.refusal) {
      parsed = parseConfigKey(k.name, k.fields, options_.explicitPvlan);
    } else {
      parsed = parseConfigKey(k.name, {}, options_.explicitPvlan);
      if (parsed.ours && k.refusal && !parsed.refused) {
        parsed.refused = true;
        parsed.reason = refusedShape(k.name, *k.refusal);
      }
    }
    if (!parsed.ours) return;
    auto const was = applied_.find(k.name);
    if (!k.exists || parsed.refused) {
      // Served as if absent.
      if (was != applied_.end()) {
        updates.push_back({was->second.entry, std::nullopt});
        applied_.erase(was);
      }
      if (!k.exists) {
        if (refused_.erase(k.name)) {
          errorKeys_.insert("error|" + k.name);
          say(LogLevel::info, k.name + ": deleted; its error is cleared");
        }
        return;
      }
      auto const [it, added] = refused_.try_emplace(k.name, parsed.reason);
      if (added || it->second != parsed.reason) {
        it->second = parsed.reason;
        errorKeys_.insert("error|" + k.name);
        say(LogLevel::warn, k.name + ": refused: " + parsed.reason);
      }
      lastError_ = parsed.reason;
      return;
    }
    if (refused_.erase(k.name)) {
      errorKeys_.insert("error|" + k.name);
      say(LogLevel::info, k.name + ": mended; its error is cleared");
    }
    if (was != applied_.end() && was->second.writes == parsed.writes) return;
    updates.push_back({parsed.entry, parsed.writes});
    applied_[k.name] = {parsed.entry, parsed.writes};
  }

  // The configuration as it stands, and the state keys as they are, then
  // the difference; the first time, the root starts over the saved tables.
  void resync() {
    StateKeySet const inDb = readStateKeys();
    std::vector<std::string> names = scanKeys(options_.configDb, configTables(options_.explicitPvlan));
    for (auto const& [name, e] : applied_) names.push_back(name);
    for (auto const& [name, r] : refused_) names.push_back(name);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    if (!served_->started()) {
      std::vector<EntryUpdate> updates;
      for (auto const& k : readConfigKeys(names)) take(k, updates);
      served_->apply(updates);
      SavedTables saved = savedTables(inDb);
      if (auto const problem = savedTableProblem(saved, "state database")) {
        // Tables that contradict themselves are not taken over; the first
        // burst rewrites them from the configuration.
        say(LogLevel::warn, "the state database's tables are not taken over: " + problem->pointer + ": " + problem->reason);
        saved = {};
      }
      served_->start(saved);
      say(LogLevel::info, "started over " + std::to_string(applied_.size()) + " configuration keys and " +
                              std::to_string(inDb.size()) + " state keys");
      commit(names, &inDb);
    } else {
      std::vector<EntryUpdate> updates;
      for (auto const& k : readConfigKeys(names)) take(k, updates);
      noteUpdates(updates);
      served_->apply(updates);
      commit(names, &inDb);
    }
    say(LogLevel::info, "in sync; following changes");
  }

  void applyBurst(std::vector<std::string> const& names) {
    std::vector<EntryUpdate> updates;
    for (auto const& k : readConfigKeys(names)) take(k, updates);
    noteUpdates(updates);
    served_->apply(updates);
    commit(names, nullptr);
  }

  // The ports whose wish the updates may move: their waiting keys are read
  // again even where the table did not change.
  void noteUpdates(std::vector<EntryUpdate> const& updates) {
    for (auto const& u : updates) {
      if (u.entry.kind == EntryKind::switchIntfConfig) ports_.insert(u.entry.intf);
    }
  }

  // The burst's writes, status and stream entry, as one transaction. Only
  // what the burst touched is read back; after a (re)connect, `inDb` (the
  // state database as read) is compared whole with the state, which then
  // becomes the record.
  void commit(std::vector<std::string> const& keys, StateKeySet const* inDb) {
    ++changes_;
    // What a burst whose transaction failed touched is touched again.
    Touched now = served_->takeTouched();
    touched_.intfs.merge(now.intfs);
    touched_.vlans.merge(now.vlans);
    // The keys before the burst, from the database itself: after a
    // (re)connect as read whole, else read now, key by touched key.
    auto const read = [this, inDb](std::set<std::string> const& names) {
      if (inDb) {
        StateKeySet out;
        for (auto const& n : names) {
          if (auto const it = inDb->find(n); it != inDb->end()) out.insert(*it);
        }
        return out;
      }
      return readStateHashes(std::vector<std::string>(names.begin(), names.end()));
    };
    Published::Burst burst = published_.touched(*served_, touched_, ports_, errorKeys_, refused_, read);
    burst.after.change = burst.after.step = changes_;
    std::optional<FlavourState> whole;
    if (inDb) {
      whole = served_->state();
      burst.writes = stateWrites(*inDb, stateKeys(*whole, refused_));
    }
    Delta delta = computeDelta(burst.before, burst.after,
                               "burst of " + std::to_string(keys.size()) + (keys.size() == 1 ? " key" : " keys"));
    // The stream names the flavour the service keeps.
    if (options_.flavour == Flavours::set) std::swap(delta.single, delta.set);
    std::ostringstream deltaJson;
    printDeltaJson(delta, deltaJson);
    std::string deltaText = deltaJson.str();
    if (!deltaText.empty() && deltaText.back() == '\n') deltaText.pop_back();

    std::size_t const writes = burst.writes.size();
    std::vector<std::vector<std::string>> cmds{{"SELECT", std::to_string(options_.stateDb)}, {"MULTI"}};
    for (auto& w : burst.writes) cmds.push_back(std::move(w));
    cmds.push_back(statusCommand("running"));
    cmds.push_back({"XADD", "changes", "MAXLEN", "~", "10000", "*", "keys", jsonList(keys), "delta", deltaText});
    cmds.push_back({"EXEC"});
    auto replies = cmd_.pipeline(cmds);
    if (replies.empty()) throw LinkLost{cmd_.problem()};
    redisReply const& exec = *replies.back();
    if (exec.type != REDIS_REPLY_ARRAY) throw LinkLost{"the state transaction failed: " + replyText(exec)};
    if (whole) {
      published_.adopt(*whole, std::move(burst.after.conflicts));
    } else {
      published_.commit(std::move(burst));
    }
    touched_ = {};
    ports_.clear();
    errorKeys_.clear();
    say(LogLevel::debug, "burst " + std::to_string(changes_) + ": " + std::to_string(keys.size()) + " keys, " +
                             std::to_string(writes) + " state writes");
    if (options_.verify) audit();
  }

  // The library's audit, and the state database against the keys of the
  // whole state read afresh: the bursts read back only what they touched.
  void audit() {
    if (!served_->verify()) {
      say(LogLevel::warn, "audit skipped while the inputs conflict");
    }
    StateKeySet const whole = stateKeys(served_->state(), refused_);
    auto const fix = stateWrites(readStateKeys(), whole);
    if (!fix.empty()) {
      auditFailed_ = true;
      say(LogLevel::error, "audit: the state keys written differ from the table: " + fix.front()[0] + " " +
                               fix.front()[1] + (fix.size() > 1 ? " and " + std::to_string(fix.size() - 1) + " more" : ""));
    }
  }

  std::vector<std::string> statusCommand(std::string const& state) const {
    return {"HSET", "service|intfvlan", "state", state,
            "flavour", options_.flavour == Flavours::set ? "set" : "single",
            "version", options_.version,
            "changes", std::to_string(changes_),
            "errors", std::to_string(refused_.size()),
            "lastError", lastError_};
  }

  void writeStatus(std::string const& state) {
    auto replies = cmd_.pipeline({{"SELECT", std::to_string(options_.stateDb)}, statusCommand(state)});
    if (replies.empty()) throw LinkLost{cmd_.problem()};
  }

  // Where the server is still there (only one link failed).
  void markReconnecting() {
    if (cmd_.isOpen()) cmd_.pipeline({{"SELECT", std::to_string(options_.stateDb)}, statusCommand("reconnecting")});
  }

  // The keys of the notifications hiredis has already read, each once.
  void takeBuffered(std::vector<std::string>& burst, std::set<std::string>& seen) {
    while (Reply r = sub_.nextReply()) {
      if (r->type != REDIS_REPLY_ARRAY || r->elements != 4 || replyText(*r->element[0]) != "pmessage") continue;
      std::string const channel = replyText(*r->element[2]);
      auto const colon = channel.find(':');
      if (colon == std::string::npos) continue;
      std::string key = channel.substr(colon + 1);
      if (seen.insert(key).second) burst.push_back(std::move(key));
    }
    if (!sub_.isOpen()) throw LinkLost{sub_.problem()};
  }

  // Notifications until the link fails or a stop signal comes.
  void follow() {
    while (true) {
      std::vector<std::string> burst;
      std::set<std::string> seen;
      // Replies read along with earlier ones (the subscription's, a burst
      // past the cap) wait in hiredis, where poll cannot see them.
      takeBuffered(burst, seen);
      pollfd fds[2] = {{sub_.fd(), POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
      int const n = ::poll(fds, 2, burst.empty() ? -1 : 0);
      if (n < 0 && errno != EINTR) throw LinkLost{std::string("poll: ") + std::strerror(errno)};
      if (fds[1].revents) return;
      // Everything that has arrived together, up to the cap.
      while (n > 0 && fds[0].revents && burst.size() < kMaxBurstKeys) {
        if (!sub_.readAvailable()) throw LinkLost{sub_.problem()};
        takeBuffered(burst, seen);
        fds[0].revents = 0;
        if (::poll(fds, 1, 0) <= 0) break;
      }
      if (!burst.empty()) applyBurst(burst);
    }
  }

  ServeOptions const& options_;
  std::ostream& log_;
  RedisLink sub_;  // subscribed to the configuration's keyspace notifications
  RedisLink cmd_;  // every command
  std::string scriptSha_;
  std::unique_ptr<ServedRoot> served_;
  struct Applied {
    EntryRef entry;
    std::vector<FieldWrite> writes;
  };
  std::map<std::string, Applied> applied_;        // configuration key -> what the inputs hold of it
  std::map<std::string, std::string> refused_;    // configuration key -> reason
  Published published_;                           // what the state keys do not say
  // What bursts not yet committed touched: table entries, configuration
  // ports, error keys.
  Touched touched_;
  std::set<std::string> ports_;
  std::set<std::string> errorKeys_;
  std::size_t changes_ = 0;
  std::string lastError_;
  bool auditFailed_ = false;
};

}  // namespace

int serve(ServeOptions const& options, std::ostream& log) {
  if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    log << "intfvlan: error: cannot create a pipe\n";
    return 1;
  }
  struct sigaction action{};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  return Service(options, log).run();
}

}  // namespace intfvlan

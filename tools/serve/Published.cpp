// tools/serve/Published.cpp - a burst's touched keys, read afresh.
#include "tools/serve/Published.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace intfvlan {

namespace {

std::optional<std::uint16_t> vlanField(std::optional<std::string> const& text) {
  if (!text) return std::nullopt;
  auto const vlans = vlanList(*text);
  if (!vlans || vlans->size() != 1) return std::nullopt;
  return vlans->front();
}

Norv::IntfId intfId(std::string const& name) { return Norv::IntfId(Zel::String8(name)); }

}  // namespace

void Published::adopt(FlavourState const& state, std::vector<Conflict> conflicts) {
  lines_.clear();
  for (Waiting const& w : state.waiting) lines_[w.vlan].push_back(w);
  secondaries_ = state.secondaries;
  conflicts_ = std::move(conflicts);
}

void Published::commit(Burst&& burst) {
  for (auto& [v, line] : burst.lines) {
    if (line.empty()) {
      lines_.erase(v);
    } else {
      lines_[v] = std::move(line);
    }
  }
  secondaries_ = std::move(burst.after.single->secondaries);
  conflicts_ = std::move(burst.after.conflicts);
}

namespace {

// The keys read of the state database, as the burst found them.
struct Found {
  StateKeySet keys;

  std::optional<std::string> field(std::string const& key, std::string const& name) const {
    auto const k = keys.find(key);
    if (k == keys.end()) return std::nullopt;
    auto const f = k->second.find(name);
    if (f == k->second.end()) return std::nullopt;
    return f->second;
  }

  // The commands that bring `key` to `hash` (none: deleted), if any.
  void put(std::string const& key, std::optional<StateHash> hash, std::vector<std::vector<std::string>>& writes) const {
    auto const was = keys.find(key);
    if (!hash) {
      if (was != keys.end()) writes.push_back({"DEL", key});
      return;
    }
    if (was != keys.end() && was->second == *hash) return;
    // A stale field of the old hash must not stay beside the new ones.
    if (was != keys.end()) writes.push_back({"DEL", key});
    std::vector<std::string> hset{"HSET", key};
    for (auto const& [f, v] : *hash) {
      hset.push_back(f);
      hset.push_back(v);
    }
    writes.push_back(std::move(hset));
  }
};

}  // namespace

Published::Burst Published::touched(ServedRoot const& served, Touched const& touched,
                                    std::set<std::string> const& ports, std::set<std::string> const& errorKeys,
                                    std::map<std::string, std::string> const& refused, Reader const& read) const {
  Burst out;
  bool const hasInternal = served.flavour() == Flavours::single;
  std::set<std::string> intfs = ports;
  for (auto const& i : touched.intfs) intfs.insert(i.name().str());
  // First the keys of the interfaces and the errors, then those of the
  // VLANs they name: two reads, whatever the burst.
  std::set<std::string> first = errorKeys;
  for (auto const& name : intfs) {
    if (hasInternal) first.insert("internalVlanId|" + name);
    first.insert("waiting|" + name);
    first.insert("intfVlanIdSet|" + name);
  }
  Found found{read(first)};
  auto const field = [&found](std::string const& key, std::string const& name) { return found.field(key, name); };
  // Every VLAN whose holder or wait line may have moved: those the table's
  // writes moved, and those the touched interfaces held, wanted or waited for.
  std::set<std::uint16_t> vlans = touched.vlans;
  for (auto const& name : intfs) {
    Norv::IntfId const id = intfId(name);
    for (auto const& key : {"internalVlanId|" + name, "waiting|" + name}) {
      if (auto const v = vlanField(field(key, "vlan"))) vlans.insert(*v);
    }
    if (auto const v = served.internalVlanOf(id)) vlans.insert(*v);
    if (auto const v = served.wantOf(id)) vlans.insert(*v);
    // A routed port's set holds its grant in the set flavour.
    if (auto const text = field("intfVlanIdSet|" + name, "vlans")) {
      if (auto const held = vlanList(*text); held && held->size() == 1) vlans.insert(held->front());
    }
  }

  std::set<std::string> second;
  for (auto const v : vlans) {
    second.insert("routedPortName|" + std::to_string(v));
    auto const line = lines_.find(v);
    if (line == lines_.end()) continue;
    for (Waiting const& w : line->second) {
      if (!intfs.contains(w.intf)) second.insert("waiting|" + w.intf);
    }
  }
  found.keys.merge(read(second));

  auto const put = [&found, &out](std::string const& key, std::optional<StateHash> hash) {
    found.put(key, std::move(hash), out.writes);
  };
  FlavourState before, after;
  std::set<std::string> named;  // the ports the delta may say why of
  for (auto const v : vlans) {
    std::string const key = "routedPortName|" + std::to_string(v);
    auto const was = field(key, "intf");
    std::string const now = served.holderOf(v);
    // A holder that changed had its own grant written: it is touched.
    if (was) {
      before.routedPortName[v] = *was;
      named.insert(*was);
    }
    if (!now.empty()) after.routedPortName[v] = now;
    put(key, now.empty() ? std::nullopt : std::optional<StateHash>(StateHash{{"intf", now}}));
  }
  if (hasInternal) {
    before.internalVlanId.emplace();
    after.internalVlanId.emplace();
  }
  for (auto const& name : intfs) {
    Norv::IntfId const id = intfId(name);
    if (hasInternal) {
      std::string const key = "internalVlanId|" + name;
      if (auto const v = vlanField(field(key, "vlan"))) (*before.internalVlanId)[name] = *v;
      auto const now = served.internalVlanOf(id);
      if (now) (*after.internalVlanId)[name] = *now;
      put(key, now ? std::optional<StateHash>(StateHash{{"vlan", std::to_string(*now)}}) : std::nullopt);
    }
    std::string const key = "intfVlanIdSet|" + name;
    if (auto const text = field(key, "vlans")) {
      if (auto const was = vlanList(*text)) before.vlanSets[name] = *was;
    }
    auto now = served.vlanSetOf(id);
    if (now) after.vlanSets[name] = *now;
    put(key, now ? std::optional<StateHash>(StateHash{{"vlans", vlanText(*now)}}) : std::nullopt);
  }

  // Wait lines whole, so that places compare.
  std::set<std::string> waiters;
  for (auto const v : vlans) {
    auto const line = lines_.find(v);
    if (line != lines_.end()) {
      for (Waiting const& w : line->second) {
        before.waiting.push_back(w);
        named.insert(w.intf);
        waiters.insert(w.intf);
      }
    }
    std::vector<Waiting> now = served.waitingFor(v);
    for (Waiting const& w : now) {
      after.waiting.push_back(w);
      waiters.insert(w.intf);
    }
    out.lines[v] = std::move(now);
  }
  std::map<std::string, Waiting const*> waitingNow;
  for (Waiting const& w : after.waiting) waitingNow[w.intf] = &w;
  for (auto const& port : waiters) {
    auto const w = waitingNow.find(port);
    put("waiting|" + port, w == waitingNow.end() ? std::nullopt
                                                 : std::optional<StateHash>(StateHash{
                                                       {"vlan", std::to_string(w->second->vlan)},
                                                       {"heldBy", w->second->holder}}));
  }
  // A port waits in one line at most, all found above; a waiting key a
  // touched interface holds otherwise is stale.
  for (auto const& name : intfs) {
    if (!waiters.contains(name)) put("waiting|" + name, std::nullopt);
  }

  for (auto const& key : errorKeys) {
    auto const r = refused.find(key.substr(std::string("error|").size()));
    put(key, r == refused.end() ? std::nullopt : std::optional<StateHash>(StateHash{{"reason", r->second}}));
  }

  before.secondaries = secondaries_;
  after.secondaries = served.secondaries();
  out.before.single = std::move(before);
  out.after.single = std::move(after);
  out.before.conflicts = conflicts_;
  out.after.conflicts = served.conflicts();
  out.after.inputs = served.inputsOf(named);
  return out;
}

}  // namespace intfvlan

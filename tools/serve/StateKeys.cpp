// tools/serve/StateKeys.cpp - tables to keys and back.
#include "tools/serve/StateKeys.h"

#include <algorithm>
#include <optional>

#include "platform/Norv.h"
#include "tools/ScenarioLoader.h"

namespace intfvlan {

namespace {

// Turns the service's tables into flat keys of the form table|name with small field hashes, and
// back again. stateKeys renders live state and stateWrites compares two such renderings to produce
// the commands between them. savedTables goes the other way, checking each entry's text before
// accepting it and then comparing entries with each other, so that a half-written or contradictory
// grant is dropped. Both directions share the VLAN text form: one to four digits, 1 to 4094.
std::optional<std::uint16_t> vlanNumber(std::string const& s) {
  if (s.empty() || s.size() > 4 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  int const v = std::stoi(s);
  if (v < 1 || v > 4094) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

std::optional<std::string> field(StateHash const& h, std::string const& name) {
  auto const it = h.find(name);
  if (it == h.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::string vlanText(std::vector<std::uint16_t> const& vlans) {
  std::string out;
  for (auto v : vlans) out += (out.empty() ? "" : ",") + std::to_string(v);
  return out;
}

// An empty text gives an empty list, not a failure, while one bad part fails the whole text:
// "10,,20" and "10,5000" both give none.
std::optional<std::vector<std::uint16_t>> vlanList(std::string const& text) {
  std::vector<std::uint16_t> vlans;
  std::size_t at = 0;
  while (at < text.size()) {
    // find gives npos after the last comma, so min turns that into the end of the text and the
    // last part is cut like the others.
    auto const comma = std::min(text.find(',', at), text.size());
    auto const v = vlanNumber(text.substr(at, comma - at));
    if (!v) return std::nullopt;
    vlans.push_back(*v);
    at = comma + 1;
  }
  // unique drops only neighbouring duplicates, so the sort must come first: "20,10,20" becomes 10,
  // 20.
  std::sort(vlans.begin(), vlans.end());
  vlans.erase(std::unique(vlans.begin(), vlans.end()), vlans.end());
  return vlans;
}

// These names must stay in step with the prefixes stateKeys writes.
std::vector<std::string> stateTables() { return {"routedPortName", "internalVlanId", "intfVlanIdSet", "waiting", "error"}; }

StateKeySet stateKeys(FlavourState const& state, std::map<std::string, std::string> const& refused) {
  StateKeySet out;
  for (auto const& [vlan, port] : state.routedPortName) out["routedPortName|" + std::to_string(vlan)] = {{"intf", port}};
  if (state.internalVlanId) {
    for (auto const& [port, vlan] : *state.internalVlanId) {
      out["internalVlanId|" + port] = {{"vlan", std::to_string(vlan)}};
    }
  }
  for (auto const& [intf, vlans] : state.vlanSets) out["intfVlanIdSet|" + intf] = {{"vlans", vlanText(vlans)}};
  for (Waiting const& w : state.waiting) {
    out["waiting|" + w.intf] = {{"vlan", std::to_string(w.vlan)}, {"heldBy", w.holder}};
  }
  for (auto const& [key, reason] : refused) out["error|" + key] = {{"reason", reason}};
  return out;
}

// With from holding waiting|a and error|b, and to holding waiting|a with another vlan, the result
// is DEL error|b, DEL waiting|a, HSET waiting|a. Equal hashes yield no command.
std::vector<std::vector<std::string>> stateWrites(StateKeySet const& from, StateKeySet const& to) {
  std::vector<std::vector<std::string>> out;
  for (auto const& [key, hash] : from) {
    if (!to.contains(key)) out.push_back({"DEL", key});
  }
  for (auto const& [key, hash] : to) {
    auto const was = from.find(key);
    if (was != from.end() && was->second == hash) continue;
    // A stale field of the old hash must not stay beside the new ones.
    if (was != from.end()) out.push_back({"DEL", key});
    std::vector<std::string> hset{"HSET", key};
    for (auto const& [f, v] : hash) {
      hset.push_back(f);
      hset.push_back(v);
    }
    out.push_back(std::move(hset));
  }
  return out;
}

SavedTables savedTables(StateKeySet const& keys) {
  SavedTables out;
  auto const port = [](std::string const& name) -> std::optional<std::string> {
    if (intfNameProblem(name) || name.find('|') != std::string::npos) return std::nullopt;
    return name;
  };
  // A VLAN interface holds no grant.
  auto const routedPort = [&port](std::string const& name) -> std::optional<std::string> {
    // port must pass before the parsed name is dereferenced.
    if (!port(name) || Norv::parseIntfName(name)->kind == Norv::IntfKind::vlan) return std::nullopt;
    return name;
  };
  std::map<std::string, std::uint16_t> internal;
  for (auto const& [key, hash] : keys) {
    // Only the first bar splits the key; a later one stays in rest, where port refuses it.
    auto const bar = key.find('|');
    std::string const table = key.substr(0, bar);
    std::string const rest = bar == std::string::npos ? "" : key.substr(bar + 1);
    if (table == "routedPortName") {
      auto const vlan = vlanNumber(rest);
      auto const holder = field(hash, "intf");
      if (vlan && holder && routedPort(*holder)) out.routedPortName[*vlan] = *holder;
    } else if (table == "internalVlanId") {
      auto const vlan = field(hash, "vlan");
      if (auto const v = vlan ? vlanNumber(*vlan) : std::nullopt; v && routedPort(rest)) internal[rest] = *v;
    } else if (table == "intfVlanIdSet" && port(rest)) {
      auto const text = field(hash, "vlans");
      if (!text) continue;
      auto vlans = vlanList(*text);
      if (!vlans) continue;
      out.vlanSets[rest] = std::move(*vlans);
    }
  }
  // A grant counts only where both of its halves agree (the single flavour
  // writes both); the set flavour has no internalVlanId keys.
  if (!internal.empty()) out.internalVlanId = internal;
  if (!internal.empty()) {
    std::erase_if(out.routedPortName, [&](auto const& g) {
      auto const it = internal.find(g.second);
      return it == internal.end() || it->second != g.first;
    });
  }
  // One VLAN per port.
  std::map<std::string, std::uint16_t> held;
  // emplace fails for a port already in held, so the first grant met for a port stays and later
  // ones go.
  std::erase_if(out.routedPortName, [&](auto const& g) { return !held.emplace(g.second, g.first).second; });
  // held now lists just the surviving grants, so an internalVlanId entry without a matching
  // routedPortName disappears here.
  if (out.internalVlanId) *out.internalVlanId = held;
  return out;
}

}  // namespace intfvlan

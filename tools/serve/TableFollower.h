// tools/serve/TableFollower.h - what the table's writes touched, heard
// through notifiees on the table and on each of its VLAN sets (following
// sets as the table creates and removes them).
//
// The service reads back only what a burst touched instead of the whole
// table: an interface whose internal VLAN or VLAN set changed, and a VLAN
// that entered or left a set (grants move VLANs between sets in both
// flavours).
//
//   auto follower = intfvlan::followTable(table);   // before the root is made
//   ... the root writes the table ...
//   intfvlan::Touched touched = follower->take();   // and starts afresh
//
// Lifetimes: the follower holds its notifiees and unregisters them when it
// goes; the library holds each notifiee through its own delivery.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "set/IntfVlanIdSet.h"
#include "single/IntfVlanId.h"

namespace intfvlan {

struct Touched {
  std::set<Norv::IntfId> intfs;
  std::set<std::uint16_t> vlans;
};

class TableFollower {
 public:
  virtual ~TableFollower() = default;
  // What was touched since the last take.
  virtual Touched take() = 0;
};

std::unique_ptr<TableFollower> followTable(Zel::Ptr<IntfVlanId::Table> const& table);
std::unique_ptr<TableFollower> followTable(Zel::Ptr<IntfVlanIdSet::Table> const& table);

}  // namespace intfvlan

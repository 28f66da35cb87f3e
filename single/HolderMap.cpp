// single/HolderMap.cpp - the holders of granted VLANs.
#include "single/HolderMap.h"

namespace IntfVlanIdCore {

Norv::IntfId HolderMap::holder(Bridging::VlanId v) const {
  auto const* e = holders_.find(v);
  return e ? e->value : Norv::IntfId();
}

void HolderMap::holderIs(Bridging::VlanId v, Norv::IntfId const& port) {
  if (auto* e = holders_.find(v)) {
    e->value = port;
  } else {
    insert(v, port);
  }
}

void HolderMap::insert(Bridging::VlanId v, Norv::IntfId const& port) { holders_.insert(v, spare_.take(port)); }

std::optional<Norv::IntfId> HolderMap::remove(Bridging::VlanId v) {
  Zel::Ptr<Element> removed = holders_.remove(v);
  if (!removed) return std::nullopt;
  // An element nobody else holds gives its id away; an iterator's keeps it.
  if (removed->references() > 1) return removed->value;
  std::optional<Norv::IntfId> port(std::move(removed->value));
  spare_.keep(std::move(removed));
  return port;
}

bool HolderMap::erase(Bridging::VlanId v) {
  Zel::Ptr<Element> removed = holders_.remove(v);
  if (!removed) return false;
  spare_.keep(std::move(removed));
  return true;
}

}  // namespace IntfVlanIdCore

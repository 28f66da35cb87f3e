// core/HolderMap.cpp - the holders of granted VLANs.
#include "core/HolderMap.h"

namespace IntfVlanIdCore {

Norv::IntfId HolderMap::holder(Bridging::VlanId v) const {
  auto const* e = holders_.find(v);
  return e ? e->value : Norv::IntfId();
}

}  // namespace IntfVlanIdCore

// registry/CoreTypeObjects.h - the type-object operations of the class
// templates both flavours share. Included only by the flavours' unit sources,
// which instantiate them for their own flavour (one singleton each), after
// defining IntfVlanIdRegistry::UnitOf for that flavour.
#pragma once

#include "registry/CoreGeneric.h"
#include "registry/Registration.h"

namespace IntfVlanIdCore {

template <class Tag>
Zel::Ptr<typename SviVlanSetT<Tag>::_Type> SviVlanSetT<Tag>::_fwkType() {
  static _Type* slot = nullptr;
  return IntfVlanIdRegistry::typeSingleton(slot, &IntfVlanIdRegistry::UnitOf<Tag>::registration);
}

template <class Tag>
Zel::Ptr<Zel::ZelType const> SviVlanSetT<Tag>::fwkType() const {
  return _fwkType();
}

template <class F>
Zel::Ptr<typename IntfSetT<F>::_Type> IntfSetT<F>::_fwkType() {
  static _Type* slot = nullptr;
  return IntfVlanIdRegistry::typeSingleton(slot, &IntfVlanIdRegistry::UnitOf<F>::registration);
}

template <class F>
Zel::Ptr<Zel::ZelType const> IntfSetT<F>::fwkType() const {
  return _fwkType();
}

}  // namespace IntfVlanIdCore

// registry/GenericSupport.h - what every generic wrapper and type object of
// the library shares beyond the framework's helpers (platform/
// ZelGenericHelper.h): the read-only rule for operations, the object type
// objects, and the value wrapper of the interface set.
#pragma once

#include <array>
#include <utility>

#include "core/IntfSetT.h"
#include "platform/Zel.h"
#include "registry/StringForms.h"

namespace IntfVlanIdRegistry {

inline constexpr char kConstText[] = "attempting to modify a const instance";

// An operation that may change state. Op 0 calls it, so a const wrapper (a
// read-only view) refuses the call as it refuses a write. The tables'
// lookups and the audit are plain operationAttributeOp calls instead.
template <class... Ts, class F>
Zel::Ptr<Zel::GenericIf> changingOperationAttributeOp(
    Zel::GenericIf const& w, Zel::AttributeOp const& op, Zel::String8 const& name,
    Zel::Ptr<Zel::GenericIf const> const& args,
    std::array<char const*, sizeof...(Ts)> const& params, F&& call) {
  if (w.isConst() && op.op == Zel::kOpRead) Zel::throwConstException(kConstText);
  return Zel::operationAttributeOp<Ts...>(w, op, name, args, params, std::forward<F>(call));
}

// Whether `id` names an attribute registered on the wrapper's type. Ids
// the schema does not register (and every id, when nothing registered) go
// to the framework base.
inline bool isRegistered(Zel::GenericIf const& w, Zel::AttributeId id) {
  return id != 0 && w.type()->attribute(id) != nullptr;
}

// The type object of a library class T whose wrappers are Wrapper: wraps
// objects, and reads references to a T from text with the library's reader.
template <class T, class Wrapper>
class ObjectTypeT : public Zel::ZelObjectType<T, Wrapper> {
 public:
  using Zel::ZelObjectType<T, Wrapper>::ZelObjectType;
  using Zel::ZelType::genericIf;

  Zel::Ptr<Zel::GenericIf> genericIf(Zel::String8 const& text, bool isConst) const override {
    return this->genericIf_(Zel::strepToValue<Zel::Ptr<T>>(text).ptr(), isConst);
  }
};

// ... which also builds objects from a generic argument list
// (Wrapper::genericIfListConstructor); the result is never const.
template <class T, class Wrapper>
class ConstructibleTypeT : public ObjectTypeT<T, Wrapper> {
 public:
  using ObjectTypeT<T, Wrapper>::ObjectTypeT;
  using ObjectTypeT<T, Wrapper>::genericIf;

  Zel::Ptr<Zel::GenericIf> genericIf(Zel::GenericIf const* args, bool) const override {
    return Wrapper::genericIfListConstructor(Zel::Ptr<Zel::GenericIf const>(args));
  }
};

}  // namespace IntfVlanIdRegistry

namespace IntfVlanIdCore {

// The interface set's results and arguments go through its own wrapper.
template <class F>
Zel::Ptr<Zel::GenericIf> genericIfOf(IntfSetT<F> const& value, bool isConst = true) {
  return IntfSetT<F>::_fwkType()->genericIf(static_cast<void const*>(&value), isConst);
}

}  // namespace IntfVlanIdCore

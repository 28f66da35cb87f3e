// python/Generic.h - the registered types and read access to any object
// through the library's generic interface.
//
// A Generic holds one wrapper (Zel::GenericIf) made by a type object's
// factory, const, so every write-class op is refused by the library itself.
// Attribute names resolve through the wrapper; keys given as Python ints or
// strs are read by the key type's own text reader, so a VLAN out of range
// raises the library's range error. Results of the framework's value types
// come back as Python values, objects as further Generics.
//
//   g = root.generic()                       # IntfVlanId::ConfigSm
//   g.read("desiredInternalVlanId", "Ethernet1")
//   for key, child in g.items("switchIntfConfigSm"): print(key, child.text)
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "platform/Zel.h"
#include "python/Host.h"

namespace intfvlanpy {

namespace py = pybind11;

class Generic {
 public:
  // A wrapper from an iterator or an op may be const-qualified; the const
  // flag inside it is what refuses writes. Reads keep to the thread that
  // drives the switch whose objects the wrapper reaches, and end, as every
  // call of `root` does, once it is closed (ClosedError).
  Generic(Zel::Ptr<Zel::GenericIf const> const& wrapper, std::shared_ptr<Switch> owner,
          std::shared_ptr<RootStatus const> root);

  std::string type() const;
  std::string text() const;
  // "<intfvlanid.Generic TEXT>"; it says the root is closed rather than raise.
  std::string repr() const;
  // The names of the type's registered attributes, in registration order.
  py::list attributes() const;
  Zel::AttributeId attributeId(py::handle attribute) const;

  py::object read(py::handle attribute, py::handle key) const;
  std::uint32_t count(py::handle attribute) const;
  bool contains(py::handle attribute, py::handle key) const;
  // (key, value) pairs in the collection's own order.
  py::list items(py::handle attribute) const;

 private:
  // ClosedError once the root or the switch is closed.
  void requireOpen() const;
  Zel::Ptr<Zel::GenericIf const> key(Zel::AttributeId id, py::handle key) const;
  Zel::Ptr<Zel::GenericIf> op(Zel::AttributeId id, int op,
                              Zel::Ptr<Zel::GenericIf const> const& index) const;

  py::object fromGeneric(Zel::Ptr<Zel::GenericIf const> const& wrapper) const;

  Zel::Ptr<Zel::GenericIf> wrapper_;
  std::shared_ptr<Switch> owner_;
  std::shared_ptr<RootStatus const> root_;
};

// The full names of the registered types, in registration order.
py::list typeNames();
// One type's schema; NotFoundError when no such type is registered.
py::dict typeInfo(py::handle fullName);

}  // namespace intfvlanpy

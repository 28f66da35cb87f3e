// python/Watch.h - a Python callback on every change of one table.
//
// A watch registers one notifiee with the table and one with each of its VLAN
// sets (following sets as the table creates and removes them), and turns each
// notification into a small record handed to the callback synchronously,
// inside the write, as the library delivers it:
//   {"flavour": "single", "attribute": "internalVlanId", "intf": "Ethernet1",
//    "vlan": 100, "present": True}
// "attribute" is the table's collection (internalVlanId, internalVlanIdSet,
// intfIdVlanIdSet) or "vlanId" for a member of an interface's VLAN set.
//
// A callback that raises is reported the way the library reports any
// notifiee's exception: the library calls the notifiee's
// onNotificationException with the attribute's id, which hands the error to
// on_error(attribute_id, error), or to sys.unraisablehook without one. The
// write goes on; the error never reaches the writer.
//
// Lifetimes: the watch holds the table and its notifiees; the library's
// delivery holds each notifiee through its turn, so a callback may close the
// watch it is called from.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "set/IntfVlanIdSet.h"
#include "single/IntfVlanId.h"

namespace intfvlanpy {

namespace py = pybind11;

class Watch {
 public:
  virtual ~Watch() = default;
  // Unregisters every notifiee; later changes call nothing. Idempotent.
  virtual void close() = 0;
  virtual bool active() const = 0;
  // "<intfvlanid.Watch of the single table "intfVlanId">", ", closed>" once closed.
  virtual std::string repr() const = 0;
};

std::shared_ptr<Watch> watchTable(Zel::Ptr<IntfVlanId::Table> const& table, py::object callback,
                                  py::object onError);
std::shared_ptr<Watch> watchTable(Zel::Ptr<IntfVlanIdSet::Table> const& table,
                                  py::object callback, py::object onError);

}  // namespace intfvlanpy

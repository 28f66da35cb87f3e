// python/Host.h - the Python module's host of the library: one switch's
// inputs on one activity, the roots over them, and watchers of their tables.
//
// Every call goes to the library: inputs through the components' writers,
// tables and roots through the factories, reads through the tables' lookups
// and the command's snapshot (tools/Snapshot.h). The binding (Module.cpp)
// only converts Python values and errors.
//
// Lifetimes: a Switch owns its activity, inputs and roots; each Root holds
// its switch (so the inputs outlive every root over them) and its table; a
// Watch holds its table and the watchers registered with it. A root closed
// from inside a callback, while the library runs on the stack, is released
// only when the outermost call into the library returns.
//
//   auto sw = std::make_shared<Switch>(false);
//   sw->port("Ethernet1", 5, 100);
//   auto root = sw->root("single", "");
//   root->holder(100);              // "Ethernet1"
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Zel.h"
#include "set/IntfVlanIdSetSm.h"
#include "single/IntfVlanIdSm.h"
#include "tools/SavedState.h"
#include "tools/Snapshot.h"

namespace intfvlanpy {

namespace py = pybind11;

// A failed audit check, raised by the audit handler that verify() installs
// while it runs; the binding turns it into intfvlanid.AuditError.
struct AuditFailed {
  std::string text;
  std::string unit;
  int line;
  std::string function;
};

// Runs `fn` with the calling thread's audit handler raising AuditFailed,
// then puts the previous handler back.
template <class Fn>
decltype(auto) withRaisingAudits(Fn&& fn) {
  struct Restore {
    Zel::CheckFailureHandler previous;
    ~Restore() { Zel::auditCheckHandlerIs(std::move(previous)); }
  } restore{Zel::auditCheckHandlerIs([](Zel::CheckFailure const& f) {
    throw AuditFailed{f.text, f.unit, f.line, f.function};
  })};
  return fn();
}

// Arguments checked as the intfvlan command checks the same values, with
// its words (tools/InputChecks.h), each refusal naming the argument `what`
// and the value: BadTypeError for another type, RangeError for a number
// outside its range (python/Errors.h).
Bridging::VlanId vlanArg(py::handle value, char const* what);
Bridging::VlanIdOrNone vlanOrNoneArg(py::handle value, char const* what);
std::uint32_t u32Arg(py::handle value, char const* what);
// 0 to 2**63-1.
std::uint64_t countArg(py::handle value, char const* what);
bool boolArg(py::handle value, char const* what);
// An interface name the command takes: non-empty, at most its length, no
// control characters (names are printed in tables and trace lines).
Norv::IntfId intfArg(py::handle value, char const* what);
// A str as UTF-8; BadValueError for a lone surrogate.
std::string textArg(py::handle value, char const* what);

class Switch;
class Watch;

// Whether a root is closed, shared with the Generics it hands out, so that
// they end with it without keeping it alive.
struct RootStatus {
  char const* flavour;
  std::string name;
  bool closed = false;
  // ClosedError once closed.
  void requireOpen() const;
};

// One root, its table, and the reads of both.
class Root : public std::enable_shared_from_this<Root> {
 public:
  Root(std::shared_ptr<Switch> sw, char const* flavour, std::string name)
      : switch_(std::move(sw)),
        name_(std::move(name)),
        status_(std::make_shared<RootStatus>(RootStatus{flavour, name_})) {}
  virtual ~Root() = default;

  std::string const& name() const noexcept { return name_; }
  std::shared_ptr<Switch> const& owner() const noexcept { return switch_; }
  char const* flavour() const noexcept { return status_->flavour; }
  bool closed() const noexcept { return status_->closed; }
  std::shared_ptr<RootStatus const> status() const noexcept { return status_; }

  // The routed port holding VLAN v, or None.
  virtual py::object holder(py::handle vlan) const = 0;
  // The internal VLAN granted to the port, or None.
  virtual py::object internalVlan(py::handle intf) const = 0;
  // The interface's VLANs, read without writing: an interface the table
  // holds no set for answers what its new set would hold.
  virtual py::set vlans(py::handle intf) const = 0;
  // The tables and the derived views as the command prints them.
  virtual intfvlan::FlavourState snapshot() const = 0;
  py::dict table() const;
  py::list waiting() const;
  py::list secondaries() const;

  // The audit. A failed check raises AuditFailed; the root is unchanged.
  void verify();
  // doPrepareToDie(), then the root is released; the table stays readable.
  // Asked from inside a callback, the root is closed at once but prepares to
  // die only when the write on the stack has finished, so that no operation
  // of the library is cut in two.
  void close();

  // Generic wrappers of the root and the table (const: reads only).
  virtual Zel::Ptr<Zel::GenericIf> genericRoot() const = 0;
  virtual Zel::Ptr<Zel::GenericIf> genericTable() const = 0;

  // Watches every change of the table: its own collections and each VLAN
  // set. The root keeps the watch until the watch or the root is closed.
  std::shared_ptr<Watch> onChange(py::object callback, py::object onError);

  // ClosedError once the root (or its switch) is closed: every call but
  // close() and the properties begins with it.
  void requireOpen() const;
  // "<intfvlanid.SingleRoot "intfVlanId", closed>"
  std::string repr() const;

 protected:
  virtual void doVerify() = 0;
  virtual void doPrepareToDie() = 0;
  virtual void release() = 0;
  virtual std::shared_ptr<Watch> watch(py::object callback, py::object onError) = 0;

  std::shared_ptr<Switch> switch_;
  std::string name_;
  std::shared_ptr<RootStatus> status_;
  std::vector<std::shared_ptr<Watch>> watches_;
};

// Every call into the library from the binding runs inside one of these: it
// keeps the switch to one thread at a time (the activity's) and tells the
// switch when the outermost call ends.
class LibraryCall {
 public:
  explicit LibraryCall(Switch& sw);
  ~LibraryCall();
  LibraryCall(LibraryCall const&) = delete;
  LibraryCall& operator=(LibraryCall const&) = delete;

 private:
  Switch& switch_;
};

class SingleRoot final : public Root {
 public:
  SingleRoot(std::shared_ptr<Switch> sw, std::string name);
  ~SingleRoot() override;
  py::object holder(py::handle vlan) const override;
  py::object internalVlan(py::handle intf) const override;
  py::set vlans(py::handle intf) const override;
  intfvlan::FlavourState snapshot() const override;
  Zel::Ptr<Zel::GenericIf> genericRoot() const override;
  Zel::Ptr<Zel::GenericIf> genericTable() const override;

  // The table's two lookups: the interface that routes VLAN v, and the VLAN
  // that an interface stands for (None for none).
  std::string interfaceOf(py::handle vlan) const;
  py::object vlanOf(py::handle intf) const;

 private:
  void doVerify() override;
  void doPrepareToDie() override;
  void release() override;
  std::shared_ptr<Watch> watch(py::object callback, py::object onError) override;

  Zel::Ptr<IntfVlanId::Table> table_;
  Zel::Ptr<IntfVlanId::ConfigSm> root_;
};

class SetRoot final : public Root {
 public:
  SetRoot(std::shared_ptr<Switch> sw, std::string name);
  ~SetRoot() override;
  py::object holder(py::handle vlan) const override;
  py::object internalVlan(py::handle intf) const override;
  py::set vlans(py::handle intf) const override;
  intfvlan::FlavourState snapshot() const override;
  Zel::Ptr<Zel::GenericIf> genericRoot() const override;
  Zel::Ptr<Zel::GenericIf> genericTable() const override;

 private:
  void doVerify() override;
  void doPrepareToDie() override;
  void release() override;
  std::shared_ptr<Watch> watch(py::object callback, py::object onError) override;

  Zel::Ptr<IntfVlanIdSet::Table> table_;
  // The set flavour keeps its grants in the root; a closed root's last
  // grants are read from what it left.
  Zel::Ptr<IntfVlanIdSet::ConfigSm> root_;
};

class Switch : public std::enable_shared_from_this<Switch> {
 public:
  // `restore`: the tables a restart starts from; the first root made of
  // each flavour it holds starts over them (tools/SavedState.h).
  explicit Switch(bool explicitPvlan, std::optional<intfvlan::SavedState> restore = std::nullopt);
  ~Switch();

  bool explicitPvlan() const noexcept { return explicitPvlan_; }
  bool closed() const noexcept { return closed_; }
  // ClosedError once closed.
  void requireOpen() const;

  // Inputs. Fields left out keep their value (or the default on a new
  // entry); a new entry is published whole. The derived private-VLAN state
  // follows every change.
  void vlan(py::handle vlan, py::handle type, py::handle primary);
  void deleteVlan(py::handle vlan);
  void port(py::handle intf, py::handle mode, py::handle nativeVlan);
  void deletePort(py::handle intf);
  void svi(py::handle vlan, py::handle defaultMapping, py::handle secondaries);
  void deleteSvi(py::handle vlan);
  void deleteSviSecondary(py::handle vlan, py::handle secondary);
  // The explicit private-VLAN state; refused when it is derived.
  void primaryVlan(py::handle vlan, py::handle secondaries);
  void deletePrimaryVlan(py::handle vlan);
  void deletePvlanSecondary(py::handle vlan, py::handle secondary);

  // The private-VLAN state as published: {primary: {secondary: value}}.
  py::dict pvlanState() const;
  py::list conflicts() const;

  // Deferred delivery while depth > 0; the outermost end delivers.
  void batchEnter();
  void batchExit();

  std::shared_ptr<Root> root(py::handle flavour, py::handle name);
  // The roots still held by someone; a root nobody holds is released
  // without doPrepareToDie(), leaving its table as it was.
  std::vector<std::shared_ptr<Root>> roots() const;
  // The saved tables of the flavour not yet given to a root, handed over
  // once.
  std::optional<intfvlan::SavedTable> takeSaved(char const* flavour);
  // The tables of the open roots, at most one per flavour, and the
  // conflicts, as a line of `intfvlan run --format json` prints them
  // without its step: what restore takes.
  py::dict state() const;
  // doPrepareToDie() on every open root; afterwards every call but close()
  // and the properties raises ClosedError. Refused (BusyError), changing
  // nothing, from another thread while the library runs for this switch.
  void close();
  // "<intfvlanid.Switch derived private-VLAN state, roots: single "intfVlanId">"
  std::string repr() const;

  Zel::Ptr<Zel::ActivityConfig> const& activity() const noexcept { return activity_; }
  Zel::Ptr<Bridging::Config> const& config() const noexcept { return config_; }
  Zel::Ptr<PrivateVlanLib::LibState> const& pvlan() const noexcept { return pvlan_; }

  // A reference kept until the outermost library call has returned.
  void releaseLater(Zel::Ptr<Zel::PtrInterface const> object);
  // Refuses a thread other than the one whose call into the library is
  // still on the stack.
  void requireThisThread() const;
  // Runs `fn` now when no library call is on the stack, else once the
  // outermost one has returned.
  void whenIdle(std::function<void()> fn);

 private:
  friend class LibraryCall;
  void derive(Bridging::VlanId changed);
  template <class Fn>
  void deferred(Fn&& fn);

  Zel::Ptr<Zel::ActivityConfig> activity_ = Zel::activityConfigFactory("python");
  Zel::Ptr<Bridging::Config> config_ = Bridging::configFactory("bridging");
  Zel::Ptr<PrivateVlanLib::LibState> pvlan_ = PrivateVlanLib::libStateFactory("pvlanLibState");
  bool explicitPvlan_;
  std::optional<intfvlan::SavedState> saved_;
  bool closed_ = false;
  int batchDepth_ = 0;
  int callDepth_ = 0;
  std::thread::id callThread_;
  std::vector<Zel::Ptr<Zel::PtrInterface const>> releaseLater_;
  std::vector<std::function<void()>> whenIdle_;
  // Weak: each root holds its switch.
  std::vector<std::weak_ptr<Root>> roots_;
};

}  // namespace intfvlanpy

// python/Host.cpp - the switch, its roots and their reads.
#include "python/Host.h"

#include <climits>
#include <sstream>
#include <utility>

#include "python/Errors.h"
#include "python/Watch.h"
#include "tools/Conflicts.h"
#include "tools/DerivedPvlanState.h"
#include "tools/InputChecks.h"
#include "tools/JsonDocument.h"
#include "tools/Printers.h"
#include "tools/ScenarioLoader.h"

namespace intfvlanpy {

namespace {

std::string typeNameOf(py::handle value) {
  return py::str(value.get_type().attr("__name__")).cast<std::string>();
}

// A Python int (anything usable as an index: an int, an IntEnum, a numpy
// integer; not a bool): its value when it fits 64 bits, and how a message
// shows it.
struct Number {
  // Empty when the int does not fit a signed 64-bit value. Range checks must test for that before
  // they read it, as vlanArg and its neighbours do.
  std::optional<std::int64_t> value;
  std::string shown;
};

// Turns an int-like argument into a Number without raising on size, so each caller can word its
// own range error. The bool test comes first because Python's bool is a subclass of int and would
// pass PyIndex_Check.
Number number(py::handle value, char const* what) {
  if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
    throw ModuleError{ErrorKind::badType, std::string(what) + " must be an int, not " + typeNameOf(value)};
  }
  // PyNumber_Index returns a new reference, hence the steal. It runs the object's own __index__,
  // which may raise; that Python exception is passed on as it is.
  py::object const index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) throw py::error_already_set();
  // Overflow is reported through this flag (-1 below the range, 1 above it) and sets no Python
  // exception, so there is nothing to clear before the message is built.
  int overflow = 0;
  long long const n = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (overflow == 0) return {n, std::to_string(n)};
  // A message shows a number of thousands of digits by its size.
  auto const bits = index.attr("bit_length")().cast<std::size_t>();
  // 256 bits are at most 78 digits, short enough to print. Python can itself refuse to turn a much
  // longer int into text, which would replace the range error with another one.
  if (bits <= 256) return {std::nullopt, py::str(index).cast<std::string>()};
  // bit_length() ignores the sign, so the sign comes from the overflow flag: -(2**300) is shown as
  // "-(a number of 301 bits)".
  return {std::nullopt, std::string(overflow < 0 ? "-" : "") + "(a number of " + std::to_string(bits) + " bits)"};
}

// One of the values `names` defines, by number.
template <std::size_t N>
std::uint32_t namedArg(py::handle value, char const* what, Bridging::NamedValue const (&names)[N],
                       char const* words) {
  Number const n = number(value, what);
  for (Bridging::NamedValue const& v : names) {
    // An empty optional compares unequal to every value, so an int beyond 64 bits falls through to
    // the refusal below, like any other number that is not in the table.
    if (n.value == static_cast<std::int64_t>(v.value)) return v.value;
  }
  throw ModuleError{ErrorKind::range, std::string(what) + ": " + intfvlan::namedValueRefusal(names, words, n.shown)};
}

// Accepts True and False alone: 0, 1 and None are type errors, not converted by truth value. Both
// are singletons, so comparing the pointer with Py_True is enough.
bool flag(py::handle value, char const* what) {
  if (!PyBool_Check(value.ptr())) {
    throw ModuleError{ErrorKind::badType, std::string(what) + " must be a bool, not " + typeNameOf(value)};
  }
  return value.ptr() == Py_True;
}

}  // namespace

// Gives other source files the check that flag() makes, since flag() itself has internal linkage
// here.
bool boolArg(py::handle value, char const* what) { return flag(value, what); }

namespace {

py::object vlanOrNone(Bridging::VlanIdOrNone v) {
  return v ? py::object(py::int_(v.raw())) : py::object(py::none());
}

py::object intfOrNone(Norv::IntfId const& i) {
  return i ? py::object(py::str(i.name().str())) : py::object(py::none());
}

// A switch interface's name; a VLAN interface has no switchport configuration.
Norv::IntfId portArg(py::handle value) {
  // intfArg has already checked the text, so what is left to refuse is a well-formed name of the
  // wrong kind of interface.
  Norv::IntfId intf = intfArg(value, "intf");
  if (Norv::VlanIntfId::isVlanIntfId(intf)) {
    throw ModuleError{ErrorKind::badValue,
                      intf.name().str() + " is a VLAN interface, which has no switchport configuration"};
  }
  return intf;
}

// The VLANs of `intf`'s set, read without the table's creating lookup: an
// interface without a set answers what its new set would hold (a VLAN
// interface its own VLAN, any other nothing), and the table stays as it was.
template <class Set>
py::set vlansOf(Zel::Ptr<Set> const& set, Norv::IntfId const& intf) {
  py::set out;
  if (!set) {
    if (Norv::VlanIntfId::isVlanIntfId(intf)) {
      out.add(py::int_(Bridging::VlanId(Norv::VlanIntfId::vlanId(intf)).value()));
    }
    return out;
  }
  // The const iterator walks the set as it stands. A key whose stored value is false is not a
  // member and is left out of the answer.
  for (auto it = set->vlanIdIteratorConst(); it; ++it) {
    if (it->value) out.add(py::int_(it.key().value()));
  }
  return out;
}

}  // namespace

// Takes 1..4094; 0 and 4095 are refused. The test is made on the 64-bit value before the cast to
// 16 bits, as 65537 would otherwise wrap to VLAN 1.
Bridging::VlanId vlanArg(py::handle value, char const* what) {
  Number const n = number(value, what);
  if (!n.value || *n.value < 1 || *n.value > 4094) {
    throw ModuleError{ErrorKind::range, std::string(what) + ": " + intfvlan::vlanOutside(n.shown, false)};
  }
  return Bridging::VlanId(static_cast<std::uint16_t>(*n.value));
}

// Differs from vlanArg in two ways: Python's None maps to the "none" value, and 0 is within the
// range. The final cast relies on the check just before it, as there.
Bridging::VlanIdOrNone vlanOrNoneArg(py::handle value, char const* what) {
  if (value.is_none()) return Bridging::VlanIdOrNone::none();
  Number const n = number(value, what);
  if (!n.value || *n.value < 0 || *n.value > 4094) {
    throw ModuleError{ErrorKind::range, std::string(what) + ": " + intfvlan::vlanOutside(n.shown, true)};
  }
  return Bridging::VlanIdOrNone(static_cast<std::uint16_t>(*n.value));
}

// The bound is compared in 64 bits before narrowing; without that, 4294967296 would be stored as
// 0.
std::uint32_t u32Arg(py::handle value, char const* what) {
  Number const n = number(value, what);
  if (!n.value || *n.value < 0 || *n.value > INT64_C(4294967295)) {
    throw ModuleError{ErrorKind::range, std::string(what) + ": " + n.shown + " is outside 0..4294967295"};
  }
  return static_cast<std::uint32_t>(*n.value);
}

// The upper limit is that of Number, a signed 64-bit value, and not that of the unsigned return
// type: 2**63 leaves `value` empty and is refused.
std::uint64_t countArg(py::handle value, char const* what) {
  Number const n = number(value, what);
  if (!n.value || *n.value < 0) {
    throw ModuleError{ErrorKind::range, std::string(what) + ": " + n.shown + " is outside 0..2**63-1"};
  }
  return static_cast<std::uint64_t>(*n.value);
}

// Takes a str and nothing else; bytes are a type error. The UTF-8 buffer belongs to the Python
// object, so the text is copied out, and with its explicit size, which keeps embedded NUL
// characters.
std::string textArg(py::handle value, char const* what) {
  if (!PyUnicode_Check(value.ptr())) {
    throw ModuleError{ErrorKind::badType, std::string(what) + " must be a str, not " + typeNameOf(value)};
  }
  Py_ssize_t size = 0;
  char const* const data = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
  if (!data) {
    // A lone surrogate, as os.fsdecode makes of bytes that are not UTF-8.
    PyErr_Clear();
    // The pending Python error was cleared above because this ModuleError takes its place; the two
    // must not be raised together.
    throw ModuleError{ErrorKind::badValue, std::string(what) + ": not UTF-8 text (it holds a lone surrogate)"};
  }
  return std::string(data, static_cast<std::size_t>(size));
}

Norv::IntfId intfArg(py::handle value, char const* what) {
  std::string const name = textArg(value, what);
  // The command's limit: a name it would refuse is refused here too.
  if (auto const problem = intfvlan::intfNameProblem(name)) {
    throw ModuleError{ErrorKind::badValue, std::string(what) + ": " + *problem};
  }
  return Norv::IntfId(Zel::String8(name));
}

// ---------------------------------------------------------------------------

LibraryCall::LibraryCall(Switch& sw) : switch_(sw) {
  // Checked before the depth changes. If it throws, the constructor has not finished, the
  // destructor will not run, and the count must not have moved.
  sw.requireThisThread();
  // The outermost call alone records the thread. Nested calls, such as those a callback makes,
  // have just been found to be on that same thread and merely add to the depth.
  if (sw.callDepth_++ == 0) sw.callThread_ = std::this_thread::get_id();
}

LibraryCall::~LibraryCall() {
  // A nested call just steps back. Queued work and releases wait for the outermost call, because
  // library objects further down the stack may still be running.
  if (switch_.callDepth_ > 1) {
    --switch_.callDepth_;
    return;
  }
  // Work asked for meanwhile runs now, as a call of its own, until none is
  // left; then what was released meanwhile goes, with nothing of it on the
  // stack.
  while (!switch_.whenIdle_.empty()) {
    // The queue is swapped out before it is walked, since the work may call whenIdle and append to
    // it. The depth is still 1 here, so such additions are queued, and the outer loop picks them
    // up on its next pass.
    auto work = std::exchange(switch_.whenIdle_, {});
    for (auto& fn : work) {
      // An exception leaving a destructor would end the process, so each failure is reported
      // through Python's unraisable hook and the next piece of work still runs.
      try {
        fn();
      } catch (py::error_already_set& e) {
        e.discard_as_unraisable("intfvlanid: closing a root");
      } catch (std::exception const& e) {
        // A C++ exception is first set as the current Python error, because constructing
        // error_already_set fetches that error and needs one to be there.
        PyErr_SetString(PyExc_RuntimeError, e.what());
        py::error_already_set().discard_as_unraisable("intfvlanid: closing a root");
      } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "closing a root failed");
        py::error_already_set().discard_as_unraisable("intfvlanid: closing a root");
      }
    }
  }
  // Zeroed before the objects go. Their destruction may reach releaseLater again; at depth 0 that
  // drops its object at once, while at depth 1 it would be queued with nobody left to empty the
  // list until a later call ends.
  switch_.callDepth_ = 0;
  // Moved to a local so that the destructors run by clear() cannot touch the vector being cleared.
  auto released = std::exchange(switch_.releaseLater_, {});
  released.clear();
}

// ---------------------------------------------------------------------------

py::dict Root::table() const {
  // One snapshot supplies the whole dict, so its parts agree with each other. snapshot() also
  // makes the open check and holds the LibraryCall, which is why neither appears here.
  intfvlan::FlavourState const s = snapshot();
  py::dict out;
  py::dict routed;
  for (auto const& [vlan, holder] : s.routedPortName) routed[py::int_(vlan)] = holder;
  out["routedPortName"] = routed;
  // Whether the snapshot carries this optional map settles the shape of the result: with it, the
  // dict has an "internalVlanId" entry and its sets are named "internalVlanIdSet"; without it, the
  // sets are named "intfIdVlanIdSet".
  if (s.internalVlanId) {
    py::dict internal;
    for (auto const& [intf, vlan] : *s.internalVlanId) internal[py::str(intf)] = vlan;
    out["internalVlanId"] = internal;
  }
  py::dict sets;
  for (auto const& [intf, vlans] : s.vlanSets) {
    py::set members;
    for (auto v : vlans) members.add(py::int_(v));
    sets[py::str(intf)] = members;
  }
  out[s.internalVlanId ? "internalVlanIdSet" : "intfIdVlanIdSet"] = sets;
  return out;
}

py::list Root::waiting() const {
  py::list out;
  // The temporary snapshot lives through the loop because the range binds directly to one of its
  // members. Going through a function that returns a reference would not extend its life in the
  // same way.
  for (auto const& w : snapshot().waiting) {
    py::dict d;
    d["intf"] = w.intf;
    d["vlan"] = w.vlan;
    d["heldBy"] = w.holder;
    out.append(d);
  }
  return out;
}

py::list Root::secondaries() const {
  py::list out;
  for (auto const& r : snapshot().secondaries) {
    py::dict d;
    d["vlan"] = r.vlan;
    d["primary"] = r.primary;
    // There is no default branch, so a new enumerator needs its own case here; without one the
    // dict would lack its "routed" key.
    switch (r.where) {
      case intfvlan::SecondaryRoute::Where::primaryInterface:
        d["routed"] = "primaryInterface";
        break;
      case intfvlan::SecondaryRoute::Where::layer2Only:
        d["routed"] = "layer2Only";
        break;
      case intfvlan::SecondaryRoute::Where::home:
        d["routed"] = "home";
        break;
    }
    // An empty interface name means there is none, and Python sees None rather than an empty
    // string.
    d["intf"] = r.intf.empty() ? py::object(py::none()) : py::object(py::str(r.intf));
    out.append(d);
  }
  return out;
}

// Kept on the status object, not on the root, so that a holder of the shared status, such as a
// Generic, can make the same check without keeping the root itself alive.
void RootStatus::requireOpen() const {
  if (closed) {
    throw ModuleError{ErrorKind::closed, std::string("the ") + flavour + " root \"" + name + "\" is closed"};
  }
}

void Root::requireOpen() const { status_->requireOpen(); }

void Root::verify() {
  // Must come first: release() leaves root_ null once a close has run, and doVerify() dereferences
  // it.
  requireOpen();
  LibraryCall call(*switch_);
  withRaisingAudits([this] { doVerify(); });
}

std::shared_ptr<Watch> Root::onChange(py::object callback, py::object onError) {
  requireOpen();
  if (!PyCallable_Check(callback.ptr())) {
    throw ModuleError{ErrorKind::badType, "callback must be callable, not " + typeNameOf(callback)};
  }
  LibraryCall call(*switch_);
  // Inactive watches are dropped each time one is added, so the list does not grow with
  // subscriptions that have ended.
  std::erase_if(watches_, [](std::shared_ptr<Watch> const& w) { return !w->active(); });
  auto w = watch(std::move(callback), std::move(onError));
  // The root shares ownership, so a subscription goes on even when the caller discards the
  // returned Watch. close() lets go of these references.
  watches_.push_back(w);
  return w;
}

// Works in two stages: the root is marked closed at once, and the teardown runs when the switch is
// idle. Called from inside a callback, it returns with the teardown still queued until the
// outermost LibraryCall ends. A second call does nothing.
void Root::close() {
  if (closed()) return;
  switch_->requireThisThread();
  // Set only after the thread check, so a refused close leaves the root open. From here
  // requireOpen() refuses reads, even while the teardown is still waiting.
  status_->closed = true;
  // Held until done: the switch may hold the last reference.
  switch_->whenIdle([self = shared_from_this()] {
    // Must precede release(), which sets root_ to null.
    self->doPrepareToDie();
    self->release();
    // Nothing writes the table any more; the callbacks (and whatever they
    // hold) go now, not with the last reference to the root.
    for (auto const& w : std::exchange(self->watches_, {})) w->close();
  });
}

// Makes no open check, so a closed root can still be printed. The flavour is wrapped in a
// std::string to compare text, not pointers.
std::string Root::repr() const {
  std::string const kind = std::string(flavour()) == "single" ? "SingleRoot" : "SetRoot";
  return "<intfvlanid." + kind + " \"" + name_ + "\"" + (closed() ? ", closed>" : ">");
}

// ---------------------------------------------------------------------------

SingleRoot::SingleRoot(std::shared_ptr<Switch> sw, std::string name)
    : Root(std::move(sw), "single", std::move(name)), table_(IntfVlanId::tableFactory(Zel::Name(name_))) {
  // Held for the rest of the constructor, so anything released while the root starts up waits
  // until construction is over. table_ was built from the base's name_, as the parameter had
  // already been moved from.
  LibraryCall call(*switch_);
  // Restored entries go in before the root is created, so it starts on a table that already holds
  // them. takeSaved gives the table away once: a second root of this flavour starts without it.
  if (auto const saved = switch_->takeSaved("single")) intfvlan::fill(*table_, *saved);
  root_ =
      IntfVlanId::configSmFactory(switch_->activity(), switch_->config(), switch_->pvlan(), table_);
}

py::object SingleRoot::holder(py::handle vlan) const {
  requireOpen();
  // Arguments are converted before the LibraryCall is opened, so a bad one raises without the
  // library having been entered.
  Bridging::VlanId const v = vlanArg(vlan, "vlan");
  LibraryCall call(*switch_);
  return intfOrNone(table_->routedPortName(v));
}

py::object SingleRoot::internalVlan(py::handle intf) const {
  requireOpen();
  Norv::IntfId const id = intfArg(intf, "intf");
  LibraryCall call(*switch_);
  return vlanOrNone(table_->internalVlanId(id));
}

py::set SingleRoot::vlans(py::handle intf) const {
  requireOpen();
  Norv::IntfId const id = intfArg(intf, "intf");
  LibraryCall call(*switch_);
  return vlansOf(table_->internalVlanIdSet(id), id);
}

std::string SingleRoot::interfaceOf(py::handle vlan) const {
  requireOpen();
  Bridging::VlanId const v = vlanArg(vlan, "vlan");
  LibraryCall call(*switch_);
  return table_->vlanIdToIntfId(v).name().str();
}

py::object SingleRoot::vlanOf(py::handle intf) const {
  requireOpen();
  Norv::IntfId const id = intfArg(intf, "intf");
  LibraryCall call(*switch_);
  return vlanOrNone(table_->intfIdToVlanId(id));
}

intfvlan::FlavourState SingleRoot::snapshot() const {
  requireOpen();
  LibraryCall call(*switch_);
  return intfvlan::readFlavour(*root_, *table_);
}

Zel::Ptr<Zel::GenericIf> SingleRoot::genericRoot() const {
  requireOpen();
  // The `true` asks for a const wrapper, which is what makes the library refuse writes made
  // through it.
  return root_->fwkType()->genericIf(root_.ptr(), true);
}

Zel::Ptr<Zel::GenericIf> SingleRoot::genericTable() const {
  requireOpen();
  return table_->fwkType()->genericIf(table_.ptr(), true);
}

std::shared_ptr<Watch> SingleRoot::watch(py::object callback, py::object onError) {
  return watchTable(table_, std::move(callback), std::move(onError));
}

// Dropped from inside a callback, the root may still be running below.
SingleRoot::~SingleRoot() { switch_->releaseLater(std::move(root_)); }

void SingleRoot::doVerify() { root_->doVerify(); }
void SingleRoot::doPrepareToDie() { root_->doPrepareToDie(); }
// The exchange leaves root_ null, so the destructor, when it comes later, has just a null pointer
// to hand over.
void SingleRoot::release() { switch_->releaseLater(std::exchange(root_, nullptr)); }

// ---------------------------------------------------------------------------

SetRoot::SetRoot(std::shared_ptr<Switch> sw, std::string name)
    : Root(std::move(sw), "set", std::move(name)), table_(IntfVlanIdSet::tableFactory(Zel::Name(name_))) {
  LibraryCall call(*switch_);
  // The order matters as in SingleRoot: the table is filled before the root that works on it
  // exists.
  if (auto const saved = switch_->takeSaved("set")) intfvlan::fill(*table_, *saved);
  root_ = IntfVlanIdSet::configSmFactory(switch_->activity(), switch_->config(), switch_->pvlan(),
                                         table_);
}

py::object SetRoot::holder(py::handle vlan) const {
  requireOpen();
  Bridging::VlanId const v = vlanArg(vlan, "vlan");
  LibraryCall call(*switch_);
  // In this flavour the holder of a VLAN is read from the root object, where SingleRoot reads it
  // from the table.
  return intfOrNone(root_->routedPortName(v));
}

py::object SetRoot::internalVlan(py::handle intf) const {
  requireOpen();
  Norv::IntfId const id = intfArg(intf, "intf");
  LibraryCall call(*switch_);
  // There is no lookup from interface to VLAN here, so the holders are searched one by one. The
  // first VLAN held by the interface, in the iterator's order, is the answer; with no match it is
  // None.
  for (auto it = root_->routedPortNameIteratorConst(); it; ++it) {
    if (it->value == id) return py::int_(it.key().value());
  }
  return py::none();
}

py::set SetRoot::vlans(py::handle intf) const {
  requireOpen();
  Norv::IntfId const id = intfArg(intf, "intf");
  LibraryCall call(*switch_);
  return vlansOf(table_->intfIdVlanIdSet(id), id);
}

intfvlan::FlavourState SetRoot::snapshot() const {
  requireOpen();
  LibraryCall call(*switch_);
  return intfvlan::readFlavour(*root_, *table_);
}

Zel::Ptr<Zel::GenericIf> SetRoot::genericRoot() const {
  requireOpen();
  return root_->fwkType()->genericIf(root_.ptr(), true);
}

Zel::Ptr<Zel::GenericIf> SetRoot::genericTable() const {
  requireOpen();
  return table_->fwkType()->genericIf(table_.ptr(), true);
}

std::shared_ptr<Watch> SetRoot::watch(py::object callback, py::object onError) {
  return watchTable(table_, std::move(callback), std::move(onError));
}

// Handed to the switch for the same reason as in SingleRoot: the object may still be running
// further down the stack.
SetRoot::~SetRoot() { switch_->releaseLater(std::move(root_)); }

void SetRoot::doVerify() { root_->doVerify(); }
void SetRoot::doPrepareToDie() { root_->doPrepareToDie(); }
void SetRoot::release() { switch_->releaseLater(std::exchange(root_, nullptr)); }

// ---------------------------------------------------------------------------

Switch::Switch(bool explicitPvlan, std::optional<intfvlan::SavedState> restore)
    : explicitPvlan_(explicitPvlan), saved_(std::move(restore)) {}

// Roots go before the inputs they watch (members go in reverse).
Switch::~Switch() = default;

// Concerns the switch alone; a root has its own closed flag in its status, checked by
// Root::requireOpen.
void Switch::requireOpen() const {
  if (closed_) throw ModuleError{ErrorKind::closed, "the switch is closed"};
}

// During a call the reference is parked until the outermost LibraryCall ends. When idle it is not
// stored, and the by-value parameter drops it as this function returns.
void Switch::releaseLater(Zel::Ptr<Zel::PtrInterface const> object) {
  if (callDepth_ > 0) {
    releaseLater_.push_back(std::move(object));
  }
}

// Threads are compared while a call is in progress. At depth 0 the recorded thread is out of date
// and ignored, so another thread may then take its turn.
void Switch::requireThisThread() const {
  if (callDepth_ > 0 && callThread_ != std::this_thread::get_id()) {
    throw ModuleError{ErrorKind::busy,
                      "this switch is in use by another thread: one thread drives a switch at a time"};
  }
}

// Queues `fn` during a call and otherwise runs it now. The two paths fail differently: run now, an
// exception reaches the caller; queued, it is reported as unraisable by ~LibraryCall.
void Switch::whenIdle(std::function<void()> fn) {
  requireThisThread();
  if (callDepth_ > 0) {
    whenIdle_.push_back(std::move(fn));
    return;
  }
  // Makes the immediate run a call of its own, so objects that `fn` releases outlive `fn` itself.
  LibraryCall call(*this);
  fn();
}

void Switch::derive(Bridging::VlanId changed) {
  // With explicit state this does nothing, and pvlan_ holds what primaryVlan() and the two delete
  // methods write.
  if (!explicitPvlan_) intfvlan::publishDerivedPvlanState(*config_, *pvlan_, changed);
}

// Runs `fn` while the activity defers, then delivers, unless a batch (or an
// outer call) is still open: a new entry reaches the roots whole.
template <class Fn>
void Switch::deferred(Fn&& fn) {
  // Read before the flag is set, to learn who owns the deferral. Inside a batch the activity
  // already defers, so this is false and delivery is left to batchExit.
  bool const outermost = !activity_->defer();
  activity_->deferIs(true);
  try {
    fn();
  } catch (...) {
    // A failed write still ends the deferral and delivers what was written before the failure;
    // otherwise the activity would stay deferred after the exception.
    if (outermost) {
      activity_->deferIs(false);
      activity_->doRunPending();
    }
    throw;
  }
  if (outermost) {
    activity_->deferIs(false);
    activity_->doRunPending();
  }
}

// Creates or updates a VLAN; an argument of None leaves that attribute alone. All arguments are
// converted before the first write, so a bad `primary` does not leave a changed `type` behind.
void Switch::vlan(py::handle vlan, py::handle type, py::handle primary) {
  requireOpen();
  Bridging::VlanId const v = vlanArg(vlan, "vlan");
  std::optional<Bridging::VlanType> const t =
      type.is_none() ? std::nullopt
                     : std::optional(Bridging::VlanType(namedArg(type, "type", Bridging::kVlanTypeNames, "a VLAN type")));
  std::optional<Bridging::VlanIdOrNone> const p =
      primary.is_none() ? std::nullopt : std::optional(vlanOrNoneArg(primary, "primary"));
  LibraryCall call(*this);
  auto const write = [&] {
    auto entry = config_->vlanConfigIs(v);
    if (t) entry->vlanTypeIs(*t);
    if (p) entry->primaryVlanIs(*p);
    // Part of the write, so for a new VLAN the derived private-VLAN state falls within the same
    // deferral as the configuration it comes from.
    derive(v);
  };
  // The lookup does not create the entry. An existing one is written directly; a new one is
  // deferred, so the roots do not react to it before its type and primary are set.
  if (config_->vlanConfig(v)) {
    write();
  } else {
    deferred(write);
  }
}

void Switch::deleteVlan(py::handle vlan) {
  requireOpen();
  Bridging::VlanId const v = vlanArg(vlan, "vlan");
  LibraryCall call(*this);
  config_->vlanConfigDel(v);
  // Derived after the deletion, so that the state is worked out from a configuration without this
  // VLAN.
  derive(v);
}

void Switch::port(py::handle intf, py::handle mode, py::handle nativeVlan) {
  requireOpen();
  Norv::IntfId const i = portArg(intf);
  std::optional<Bridging::SwitchportMode> const m =
      mode.is_none() ? std::nullopt
                     : std::optional(Bridging::SwitchportMode(
                           namedArg(mode, "mode", Bridging::kSwitchportModeNames, "a switchport mode")));
  std::optional<Bridging::VlanId> const n =
      nativeVlan.is_none() ? std::nullopt : std::optional(vlanArg(nativeVlan, "native_vlan"));
  LibraryCall call(*this);
  auto const write = [&] {
    auto entry = config_->switchIntfConfigIs(i);
    if (m) entry->switchportModeIs(*m);
    if (n) entry->nativeVlanIs(*n);
  };
  // Chosen as in vlan(): deferral is for an entry that does not exist yet, so its mode and native
  // VLAN arrive together.
  if (config_->switchIntfConfig(i)) {
    write();
  } else {
    deferred(write);
  }
}

void Switch::deletePort(py::handle intf) {
  requireOpen();
  Norv::IntfId const i = portArg(intf);
  LibraryCall call(*this);
  config_->switchIntfConfigDel(i);
}

void Switch::svi(py::handle vlan, py::handle defaultMapping, py::handle secondaries) {
  requireOpen();
  Bridging::VlanId const v = vlanArg(vlan, "vlan");
  std::optional<bool> const d =
      defaultMapping.is_none() ? std::nullopt : std::optional(flag(defaultMapping, "default"));
  // The dict is converted in full before anything is written: {10: True, 5000: False} raises for
  // 5000 with 10 still unwritten.
  std::vector<std::pair<Bridging::VlanId, bool>> marks;
  if (!secondaries.is_none()) {
    if (!PyDict_Check(secondaries.ptr()))
      throw ModuleError{ErrorKind::badType, "secondaries must be a dict of VLAN to bool, not " + typeNameOf(secondaries)};
    for (auto [key, value] : secondaries.cast<py::dict>()) {
      marks.emplace_back(vlanArg(key, "secondaries"), flag(value, "a secondary's mapping"));
    }
  }
  LibraryCall call(*this);
  auto const write = [&] {
    auto entry = config_->sviMappingIs(v);
    if (d) entry->defaultSviMappingIs(*d);
    // The marks are written one at a time over what the entry holds. Secondaries missing from the
    // dict stay; deleteSviSecondary removes one.
    for (auto const& [secondary, mapped] : marks) entry->secondaryVlanIs(secondary, mapped);
  };
  if (config_->sviMapping(v)) {
    write();
  } else {
    deferred(write);
  }
}

void Switch::deleteSvi(py::handle vlan) {
  requireOpen();
  Bridging::VlanId const v = vlanArg(vlan, "vlan");
  LibraryCall call(*this);
  config_->sviMappingDel(v);
}

void Switch::deleteSviSecondary(py::handle vlan, py::handle secondary) {
  requireOpen();
  Bridging::VlanId const v = vlanArg(vlan, "vlan");
  Bridging::VlanId const s = vlanArg(secondary, "secondary");
  LibraryCall call(*this);
  // Uses the lookup that does not create, so removing a secondary from a VLAN without a mapping
  // does nothing and adds no empty entry.
  if (auto entry = config_->sviMapping(v)) entry->secondaryVlanDel(s);
}

void Switch::primaryVlan(py::handle vlan, py::handle secondaries) {
  requireOpen();
  // In derived mode derive() publishes into pvlan_, so a direct write is refused rather than mixed
  // with it. This is checked before the arguments, and so is reported first.
  if (!explicitPvlan_) {
    throw ModuleError{ErrorKind::notAllowed,
                      "the private-VLAN state is derived from the VLAN configuration; "
                      "Switch(explicit_pvlan=True) publishes it as given"};
  }
  Bridging::VlanId const v = vlanArg(vlan, "vlan");
  // Collected first for the same reason as in svi(): one bad key or value leaves the state
  // untouched.
  std::vector<std::pair<Bridging::VlanId, std::uint32_t>> values;
  if (!secondaries.is_none()) {
    if (!PyDict_Check(secondaries.ptr()))
      throw ModuleError{ErrorKind::badType, "secondaries must be a dict of VLAN to int, not " + typeNameOf(secondaries)};
    for (auto [key, value] : secondaries.cast<py::dict>()) {
      values.emplace_back(vlanArg(key, "secondaries"), u32Arg(value, "a secondary's value"));
    }
  }
  LibraryCall call(*this);
  auto const write = [&] {
    auto entry = pvlan_->primaryVlanIs(v);
    for (auto const& [secondary, value] : values) entry->secondaryVlanIs(secondary, value);
  };
  if (pvlan_->primaryVlan(v)) {
    write();
  } else {
    deferred(write);
  }
}

void Switch::deletePrimaryVlan(py::handle vlan) {
  requireOpen();
  if (!explicitPvlan_)
    throw ModuleError{ErrorKind::notAllowed, "the private-VLAN state is derived from the VLAN configuration"};
  Bridging::VlanId const v = vlanArg(vlan, "vlan");
  LibraryCall call(*this);
  pvlan_->primaryVlanDel(v);
}

void Switch::deletePvlanSecondary(py::handle vlan, py::handle secondary) {
  requireOpen();
  if (!explicitPvlan_)
    throw ModuleError{ErrorKind::notAllowed, "the private-VLAN state is derived from the VLAN configuration"};
  Bridging::VlanId const v = vlanArg(vlan, "vlan");
  Bridging::VlanId const s = vlanArg(secondary, "secondary");
  LibraryCall call(*this);
  // An unknown primary is left alone, not created.
  if (auto entry = pvlan_->primaryVlan(v)) entry->secondaryVlanDel(s);
}

py::dict Switch::pvlanState() const {
  requireOpen();
  // A read that opens no LibraryCall: it checks the thread but leaves the depth as it is, so it
  // sets off no queued work.
  requireThisThread();
  py::dict out;
  for (auto p = pvlan_->primaryVlanIteratorConst(); p; ++p) {
    py::dict secondaries;
    for (auto s = p->secondaryVlanIteratorConst(); s; ++s)
      secondaries[py::int_(s.key().value())] = s->value;
    out[py::int_(p.key().value())] = secondaries;
  }
  return out;
}

py::list Switch::conflicts() const {
  requireOpen();
  requireThisThread();
  py::list out;
  for (auto const& c : intfvlan::findConflicts(*config_, *pvlan_, explicitPvlan_)) {
    py::dict d;
    d["kind"] = intfvlan::kindName(c.kind);
    d["vlan"] = c.vlan;
    d["text"] = c.text;
    out.append(d);
  }
  return out;
}

void Switch::batchEnter() {
  requireOpen();
  requireThisThread();
  // Batches nest by count, and the first one turns the deferral on.
  if (batchDepth_++ == 0) activity_->deferIs(true);
}

void Switch::batchExit() {
  // There is no open check, so a batch that was entered before the switch was closed can still end
  // and deliver.
  requireThisThread();
  // An exit without an enter is ignored. Otherwise the count drops, and delivery waits for zero:
  // from 2 it goes to 1 and returns, from 1 it goes to 0 and carries on.
  if (batchDepth_ == 0 || --batchDepth_ > 0) return;
  // Delivery can run callbacks; holding a call keeps what they close or release until it is done.
  LibraryCall call(*this);
  activity_->deferIs(false);
  activity_->doRunPending();
}

std::shared_ptr<Root> Switch::root(py::handle flavourArg, py::handle nameArg) {
  requireOpen();
  std::string const flavour = textArg(flavourArg, "flavour");
  std::string name = textArg(nameArg, "name");
  // Chosen before the flavour is checked, which does no harm: an unknown flavour throws below and
  // the name goes unused.
  if (name.empty()) name = flavour == "set" ? "intfVlanIdSet" : "intfVlanId";
  std::shared_ptr<Root> r;
  if (flavour == "single") {
    r = std::make_shared<SingleRoot>(shared_from_this(), std::move(name));
  } else if (flavour == "set") {
    r = std::make_shared<SetRoot>(shared_from_this(), std::move(name));
  } else {
    throw ModuleError{ErrorKind::badValue, "flavour must be \"single\" or \"set\", not " +
                                               intfvlan::quotedFragment(flavour)};
  }
  // The list holds weak references, so it keeps no root alive. Expired ones are cleared out
  // whenever a root is added.
  std::erase_if(roots_, [](std::weak_ptr<Root> const& w) { return w.expired(); });
  roots_.push_back(r);
  return r;
}

// Returns strong references, so the roots stay alive while the caller walks them, even if closing
// one drops its other owners.
std::vector<std::shared_ptr<Root>> Switch::roots() const {
  std::vector<std::shared_ptr<Root>> out;
  for (auto const& w : roots_) {
    if (auto r = w.lock()) out.push_back(std::move(r));
  }
  return out;
}

std::optional<intfvlan::SavedTable> Switch::takeSaved(char const* flavour) {
  if (!saved_) return std::nullopt;
  auto& table = std::string(flavour) == "single" ? saved_->single : saved_->set;
  // Leaves the slot empty, so each saved table is handed out at most once and the two flavours are
  // independent of each other.
  return std::exchange(table, std::nullopt);
}

py::dict Switch::state() const {
  requireOpen();
  requireThisThread();
  std::shared_ptr<Root> single, set;
  for (auto const& r : roots()) {
    // Closed roots are skipped, so a flavour can be closed and opened again without counting
    // twice.
    if (r->closed()) continue;
    auto& slot = std::string(r->flavour()) == "single" ? single : set;
    if (slot) {
      throw ModuleError{ErrorKind::notAllowed, std::string("the switch has more than one open ") + r->flavour() +
                                                   " root (\"" + slot->name() + "\", \"" + r->name() +
                                                   "\"): a state holds one table per flavour"};
    }
    slot = r;
  }
  if (!single && !set) {
    throw ModuleError{ErrorKind::notAllowed, "the switch has no open root: a state holds the tables of its roots"};
  }
  intfvlan::PrintedState now;
  if (single) now.single = single->snapshot();
  if (set) now.set = set->snapshot();
  now.conflicts = intfvlan::findConflicts(*config_, *pvlan_, explicitPvlan_);
  std::ostringstream line;
  intfvlan::printJson(now, line);
  // The dict is made by parsing the JSON printer's own output, so its keys and value types follow
  // printJson and need no second mapping here. The pop below has no default and would raise
  // KeyError if the printer stopped writing "step".
  py::dict out = py::module_::import("json").attr("loads")(line.str());
  // A switch runs no scenario: there are no steps to count.
  out.attr("pop")("step");
  return out;
}

// Makes no open check, so it also works on a closed switch; the roots are then left out.
std::string Switch::repr() const {
  std::string out = std::string("<intfvlanid.Switch ") + (explicitPvlan_ ? "explicit" : "derived") +
                    " private-VLAN state";
  if (closed_) return out + ", closed>";
  auto const held = roots();
  if (held.empty()) return out + ", no roots>";
  out += ", roots: ";
  for (std::size_t i = 0; i < held.size(); ++i) {
    out += std::string(i ? ", " : "") + held[i]->flavour() + " \"" + held[i]->name() + "\"";
    if (held[i]->closed()) out += " (closed)";
  }
  return out + ">";
}

void Switch::close() {
  if (closed_) return;
  // Refused before anything changes: the roots' close() would refuse too.
  requireThisThread();
  // Set before the roots are closed, so no new root can be made meanwhile. Root::close() does not
  // ask whether the switch is open, so it still works; during a call each teardown is queued and
  // keeps its own root alive.
  closed_ = true;
  for (auto const& r : roots()) r->close();
}

}  // namespace intfvlanpy

// python/Module.cpp - the intfvlanid Python module: the classes of Host.h,
// Watch.h and Generic.h, the library's errors as Python exceptions, and
// run_scenario, which runs the intfvlan command's own runner and JSON
// printer so that it returns exactly what `intfvlan run --format json`
// prints.
//
// The GIL stays held while a switch's library code runs: a switch is driven
// by one thread at a time, and callbacks run inside the write that caused
// them. run_scenario touches no Python object while it reads and runs, and
// lets other threads run meanwhile.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <cctype>
#include <initializer_list>

#include "python/Errors.h"
#include "python/Generic.h"
#include "python/Host.h"
#include "python/Watch.h"
#include "tools/InputChecks.h"
#include "tools/JsonDocument.h"
#include "tools/Printers.h"
#include "tools/Runner.h"
#include "tools/SavedState.h"
#include "tools/ScenarioLoader.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace intfvlanpy {

namespace {

// The choices of a str argument, refused with the list.
std::string choiceArg(py::handle value, char const* what, std::initializer_list<char const*> choices) {
  // Another type than str is refused inside textArg, so the comparisons below see only text.
  std::string const text = textArg(value, what);
  std::string list;
  // One pass both looks for the value and builds the refusal. A match returns at once and drops
  // the partial list; only a value that matches nothing sees the list completed. With "bath"
  // against single, set and both, list grows from "single" to "single", "set" to "single", "set",
  // "both", the comma being left out while it is still empty.
  for (char const* c : choices) {
    if (text == c) return text;
    list += std::string(list.empty() ? "\"" : ", \"") + c + "\"";
  }
  throw ModuleError{ErrorKind::badValue,
                    std::string(what) + " must be " + list + ", not " + intfvlan::quotedFragment(text)};
}

// max_input_size as the command's --max-input-size takes it: 1 to its cap.
std::size_t maxInputSizeArg(py::handle value) {
  // bool is a subclass of int in Python, so True would otherwise pass as a limit of 1 byte. An
  // object with __index__ is accepted as an int; a float has none and is refused.
  if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
    throw ModuleError{ErrorKind::badType, "max_input_size must be an int, not " +
                                              py::str(value.get_type().attr("__name__")).cast<std::string>()};
  }
  // PyNumber_Index returns a new reference, which the steal takes over, or null with a Python
  // error set when the object's own __index__ raises. The null test has to come before n is used,
  // and it passes that error on unchanged.
  py::int_ const n = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  if (!n) throw py::error_already_set();
  // The bounds are compared as Python ints, which have no width: 2**70 is seen as too large here,
  // where a conversion to size_t first would fail with another error. Both ends are accepted, so 1
  // and the cap itself pass.
  if (n < py::int_(1) || n > py::int_(intfvlan::kLargestMaxInputBytes)) {
    std::string shown = py::str(py::handle(n)).cast<std::string>();
    // Keeps the message short: a 50-digit number is shown as its first 40 digits and three dots.
    if (shown.size() > 40) shown = shown.substr(0, 40) + "...";
    throw ModuleError{ErrorKind::badValue, "max_input_size: " + intfvlan::byteCountRefusal(shown)};
  }
  return n.cast<std::size_t>();
}

// The scenario as text, from a dict or a file; ScenarioError when it cannot
// be had. `source` and `label` are set to what messages name it by.
std::string scenarioText(py::object const& scenario, std::size_t maxInputSize, py::object& source,
                         std::string& label) {
  // Set before anything can fail, as the refusal of a dict below already names the scenario by
  // both. The path branch overwrites them once the path is known.
  source = py::str("<dict>");
  label = "<dict>";
  if (py::isinstance<py::dict>(scenario)) {
    try {
      // A dict is turned into JSON text so that it goes through the same parser as a file.
      // maxInputSize bounds only the reading of a file; a dict's text is not measured against it.
      return py::module_::import("json").attr("dumps")(scenario).cast<std::string>();
    } catch (py::error_already_set& e) {
      // A value JSON has no form for (an object, a tuple as a key).
      if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError)) throw;
      // json.dumps reports an unsupported value as TypeError and a circular reference as
      // ValueError. Both become a scenario error carrying Python's own wording; another exception
      // was rethrown above as it came.
      raiseScenarioError(source, label, {"", "not JSON: " + py::str(e.value()).cast<std::string>()});
    }
  }
  // A str or an object with __fspath__, such as pathlib.Path, counts as a path. A bytes object is
  // neither and is refused here.
  if (!py::isinstance<py::str>(scenario) && !py::hasattr(scenario, "__fspath__")) {
    throw ModuleError{ErrorKind::badType, "scenario must be a path or a dict, not " +
                                              py::str(scenario.get_type().attr("__name__")).cast<std::string>()};
  }
  py::module_ const os = py::module_::import("os");
  // From here source is the plain path that fspath yields, not the path object the caller passed,
  // and errors carry it in that form.
  source = os.attr("fspath")(scenario);
  // The file system's bytes: a name that is not UTF-8 comes as a str with
  // surrogates, which has no UTF-8 form of its own.
  std::string const path = os.attr("fsencode")(source).cast<std::string>();
  // Tested after the conversion, so that an empty str and a path object that yields one get the
  // same refusal.
  if (path.empty()) throw ModuleError{ErrorKind::badValue, std::string("scenario: ") + intfvlan::kEmptyFileName};
  // Only the label is escaped, and only when the bytes are not valid UTF-8. The file is opened by
  // the raw bytes in path, so a name that cannot be shown as it stands can still be read.
  label = intfvlan::validUtf8(path) ? path : intfvlan::printable(path, intfvlan::Escape::bytes);
  // Declared outside the block so that the result outlives the released GIL: the read fills it
  // without the GIL, and the error in it is raised only once the GIL is held again.
  std::variant<std::string, intfvlan::LoadError> read;
  {
    // A FIFO or a slow disk may keep the read waiting: other threads run
    // meanwhile, the writer of that FIFO among them.
    py::gil_scoped_release unlocked;
    read = intfvlan::readSource(path, maxInputSize, "max_input_size");
  }
  // Has to stay after the block above, because raising a Python exception needs the GIL.
  if (auto const* e = std::get_if<intfvlan::LoadError>(&read)) raiseScenarioError(source, label, *e);
  return std::move(std::get<std::string>(read));
}

// A saved state as Switch(restore=) takes it: a dict, or its JSON text, in
// the form of a line of `intfvlan run --format json` output. Read by the
// command's own parser, so it is refused for the command's reasons.
std::optional<intfvlan::SavedState> savedStateArg(py::handle value) {
  // None is the default of Switch(restore=) and means a start without saved tables.
  if (value.is_none()) return std::nullopt;
  std::string text;
  if (py::isinstance<py::dict>(value)) {
    try {
      text = py::module_::import("json").attr("dumps")(value).cast<std::string>();
    } catch (py::error_already_set& e) {
      // As for a scenario dict, only the two errors json.dumps uses for values it cannot write are
      // turned into a state error; others keep their type.
      if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError)) throw;
      raiseStateError({"", "not JSON: " + py::str(e.value()).cast<std::string>()});
    }
  } else if (PyUnicode_Check(value.ptr())) {
    text = textArg(value, "restore");
  } else {
    throw ModuleError{ErrorKind::badType, "restore must be a dict or a str, not " +
                                              py::str(value.get_type().attr("__name__")).cast<std::string>()};
  }
  // The dict and the str form meet here, so both get the same checks and the same refusals.
  auto parsed = intfvlan::parseSavedState(text);
  if (auto const* e = std::get_if<intfvlan::LoadError>(&parsed)) raiseStateError(*e);
  return std::get<intfvlan::SavedState>(std::move(parsed));
}

// Checks the arguments, gets the text, parses it, runs it while collecting one JSON line per
// printed state, then turns diagnostics into warnings and the lines into Python objects. Reading,
// parsing and running release the GIL, each in its own block, and the steps between them that
// raise or build Python objects hold it.
py::list runScenario(py::object scenario, py::handle flavourArg, py::handle verifyArg, py::handle teardownArg,
                     py::handle maxInputSizeArgument) {
  // The options are checked before the scenario is touched, so a wrong flavour or flag is refused
  // without opening the file.
  std::string const flavour = choiceArg(flavourArg, "flavour", {"single", "set", "both"});
  bool const verify = boolArg(verifyArg, "verify");
  bool const teardown = boolArg(teardownArg, "teardown");
  std::size_t const maxInputSize = maxInputSizeArg(maxInputSizeArgument);
  py::object source;
  std::string label;
  std::string const text = scenarioText(scenario, maxInputSize, source, label);
  std::variant<intfvlan::Scenario, intfvlan::LoadError> loaded;
  {
    // The text and the result are C++ values, so the parser can run without the GIL. As with the
    // read, the error is raised after the block.
    py::gil_scoped_release unlocked;
    loaded = intfvlan::parseScenario(text);
  }
  if (auto const* e = std::get_if<intfvlan::LoadError>(&loaded)) raiseScenarioError(source, label, *e);

  intfvlan::RunOptions options;
  // The last arm needs no test of its own: choiceArg let through only "single", "set" and "both".
  // A flavour added to that list needs an arm here, or it would run as both.
  options.flavours = flavour == "single" ? intfvlan::Flavours::single
                     : flavour == "set"  ? intfvlan::Flavours::set
                                         : intfvlan::Flavours::both;
  options.verifyEachStep = verify;
  options.teardown = teardown;
  std::vector<std::string> printed;
  // Called during the run, without the GIL, so it may build only C++ strings. Each state gets a
  // stream of its own and becomes one entry of printed, in the order of the run.
  intfvlan::PrintState const print = [&printed](intfvlan::PrintedState const& state) {
    std::ostringstream line;
    intfvlan::printJson(state, line);
    printed.push_back(line.str());
  };
  std::ostringstream diagnostics;
  {
    // The run touches no Python object: the printer and the diagnostics
    // collect text, read once the GIL is back.
    py::gil_scoped_release unlocked;
    // The audit handler belongs to the calling thread, so it is installed on the thread that makes
    // the run. When a check fails, AuditFailed unwinds through both scopes: the previous handler
    // is put back first, then the GIL is taken again, and only then does the exception reach the
    // binding. The lines collected so far go with it, and the caller gets the error instead of a
    // partial list.
    withRaisingAudits([&] {
      intfvlan::runScenario(std::get<intfvlan::Scenario>(loaded), options, print, diagnostics);
    });
  }

  // Each line of the diagnostics becomes a warning of its own. They are issued before the result
  // is built, so where the caller's filters turn warnings into errors, the first one raises from
  // here and no list is returned.
  std::istringstream said(diagnostics.str());
  py::object warn = py::module_::import("warnings").attr("warn");
  for (std::string line; std::getline(said, line);) {
    warn(line, auditSkippedWarning(), "stacklevel"_a = 2);
  }
  py::object loads = py::module_::import("json").attr("loads");
  py::list out;
  // Each printed line is parsed separately, so the list holds one item per state and has exactly
  // the form the JSON text has, with str keys in each object.
  for (auto const& line : printed) out.append(loads(line));
  return out;
}

// The platform's enumerations as IntEnums, their members named as the
// command names the values, in capitals: SwitchportMode.ROUTED is "routed".
template <std::size_t N>
py::object intEnum(py::module_& m, char const* name, Bridging::NamedValue const (&names)[N], char const* doc) {
  // Pairs of name and value, the form in which the enum module's functional call takes its
  // members.
  py::list members;
  for (Bridging::NamedValue const& v : names) {
    std::string upper(v.name);
    // toupper is undefined for a negative value other than EOF, which a plain char can hold; hence
    // the cast to unsigned char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    members.append(py::make_tuple(upper, v.value));
  }
  // The module name is given because the functional call would otherwise have to guess it from the
  // calling frame. Pickle finds the class again by module and name, so the attribute set on m
  // below must use the same name.
  py::object e = py::module_::import("enum").attr("IntEnum")(name, members, "module"_a = "intfvlanid");
  e.attr("__doc__") = doc;
  m.attr(name) = e;
  return e;
}

void addEnums(py::module_& m) {
  py::object const modes = intEnum(m, "SwitchportMode", Bridging::kSwitchportModeNames,
                                   "A switch interface's switchport mode; ROUTED makes it a routed port.");
  py::object const types = intEnum(m, "VlanType", Bridging::kVlanTypeNames,
                                   "A VLAN's type; any but NORMAL makes a VLAN with a primary a secondary of it.");
  // These two are the enum members themselves, not copies, so intfvlanid.ROUTED is
  // SwitchportMode.ROUTED. The name tables must hold "routed" and "normal", or the import fails
  // here with an AttributeError.
  m.attr("ROUTED") = modes.attr("ROUTED");
  m.attr("NORMAL") = types.attr("NORMAL");
}

// Switches levels on as ZEL_TRACE does, refusing what the command refuses
// of it.
void trace(py::handle levelsArg) {
  std::string const levels = textArg(levelsArg, "levels");
  // The whole specification is checked before it is applied, so a refused one switches nothing on.
  if (auto const problem = intfvlan::traceProblem(levels)) throw ModuleError{ErrorKind::badValue, *problem};
  Zel::traceSpecIs(Zel::String8(levels));
}

void traceLevel(py::handle facilityArg, py::handle levelArg, py::handle enabledArg) {
  std::string const facility = textArg(facilityArg, "facility");
  std::uint64_t const level = countArg(levelArg, "level");
  bool const enabled = boolArg(enabledArg, "enabled");
  // One facility: a setting of several is trace()'s.
  std::string problem;
  // A semicolon separates the settings of a specification: "A;B" with level 1 would read as
  // "A;B/1", two settings rather than one facility. It is caught before the text is put together
  // for the check below.
  if (facility.find(';') != std::string::npos) {
    // Facility and level are joined as trace() would receive them, such as IntfVlanId/8, so that
    // both functions refuse by the same rules. The check applies to switching a level off as well
    // as on.
    problem = "facility " + intfvlan::quotedFragment(facility) + " names more than one facility";
  } else if (auto const p = intfvlan::traceProblem(facility + "/" + std::to_string(level))) {
    problem = *p;
  }
  if (!problem.empty()) throw ModuleError{ErrorKind::badValue, problem};
  Zel::traceLevelIs(Zel::String8(facility), static_cast<int>(level), enabled);
}

}  // namespace

}  // namespace intfvlanpy

// Runs once on import. The order matters in places: pybind11 needs a base class registered before
// its derived classes, so Root comes before SingleRoot and SetRoot. Many methods take raw handles
// and check them themselves, so that a wrong argument is refused in the module's own words rather
// than with pybind11's overload message.
PYBIND11_MODULE(intfvlanid, m) {
  using namespace intfvlanpy;
  m.doc() =
      "A host of the IntfVlanId library: publish a switch's inputs, run roots over them, read and "
      "watch "
      "their interface <-> VLAN tables.";

  addErrors(m);
  addEnums(m);

  // Held by shared_ptr because the root keeps the watch too: dropping the Python object does not
  // by itself end the callbacks. __exit__ returns None, so an exception from the with block goes
  // on after the watch is closed.
  py::class_<Watch, std::shared_ptr<Watch>>(m, "Watch", "A callback on every change of one table.")
      .def("close", &Watch::close, "Stop calling the callback.")
      .def_property_readonly("active", &Watch::active)
      .def("__enter__", [](std::shared_ptr<Watch> w) { return w; })
      .def("__exit__", [](Watch& w, py::args) { w.close(); })
      .def("__repr__", &Watch::repr);

  // Has no constructor in Python; objects come from generic() and table_generic() below, which
  // return it by value.
  py::class_<Generic>(m, "Generic",
                      "Read access to an object through the library's generic interface.")
      .def_property_readonly("type", &Generic::type)
      .def_property_readonly("text", &Generic::text)
      .def("attributes", &Generic::attributes)
      .def("attribute_id", &Generic::attributeId, "attribute"_a)
      .def("read", &Generic::read, "attribute"_a, "key"_a = py::none())
      .def("count", &Generic::count, "attribute"_a)
      .def("contains", &Generic::contains, "attribute"_a, "key"_a)
      .def("items", &Generic::items, "attribute"_a)
      .def("__repr__", &Generic::repr);

  // Not constructible from Python: a root comes from Switch.root(), which makes its table with it.
  // The shared_ptr holder matches the enable_shared_from_this of the C++ class and is repeated by
  // the two derived classes, as pybind11 requires.
  py::class_<Root, std::shared_ptr<Root>>(m, "Root",
                                          "A root state machine of one flavour and its table.")
      .def_property_readonly("flavour", &Root::flavour)
      .def_property_readonly("name", &Root::name)
      .def_property_readonly("closed", &Root::closed)
      .def("holder", &Root::holder, "vlan"_a, "The routed port holding the VLAN, or None.")
      .def("internal_vlan", &Root::internalVlan, "intf"_a,
           "The internal VLAN granted to the routed port, or None.")
      .def("vlans", &Root::vlans, "intf"_a,
           "The interface's VLANs; one without a set answers what its new set would hold. Writes nothing.")
      .def("table", &Root::table, "The whole table as dicts.")
      .def("waiting", &Root::waiting, "Ports waiting for a VLAN another port holds.")
      .def("secondaries", &Root::secondaries, "Where each private-VLAN secondary is routed.")
      .def("on_change", &Root::onChange, "callback"_a, "on_error"_a = py::none(),
           "Calls callback(record) inside each write to the table; errors go to "
           "on_error(attribute_id, error) or sys.unraisablehook.")
      .def("verify", &Root::verify, "The audit; a failed check raises AuditError.")
      .def("close", &Root::close, "doPrepareToDie(), then the root is released; later calls raise ClosedError.")
      .def("generic",
           [](std::shared_ptr<Root const> const& r) {
             // A closed root is refused before the library is entered, as release() may have let
             // go of the object that genericRoot() wraps.
             r->requireOpen();
             // Lives until the returned Generic has been built, so that the wrapper is made under
             // the switch's rule of one thread at a time.
             LibraryCall call(*r->owner());
             return Generic(r->genericRoot(), r->owner(), r->status());
           })
      .def("table_generic",
           [](std::shared_ptr<Root const> const& r) {
             // The same order as in generic(). The wrapper is given the root's status, so it ends
             // when the root is closed, although the object it reads is the table.
             r->requireOpen();
             LibraryCall call(*r->owner());
             return Generic(r->genericTable(), r->owner(), r->status());
           })
      .def("__repr__", &Root::repr);
  // Switch.root() returns a pointer to Root, but Root is polymorphic, so pybind11 hands Python the
  // object under its actual class. That is how interface_of and vlan_of are reachable on a single
  // root without a cast.
  py::class_<SingleRoot, Root, std::shared_ptr<SingleRoot>>(m, "SingleRoot")
      .def("interface_of", &SingleRoot::interfaceOf, "vlan"_a,
           "The interface that routes the VLAN: its routed port, else its VLAN interface.")
      .def("vlan_of", &SingleRoot::vlanOf, "intf"_a, "The VLAN the interface stands for, or None.");
  // Adds no methods, but has to be registered: without it a set root would show up in Python as a
  // plain Root.
  py::class_<SetRoot, Root, std::shared_ptr<SetRoot>>(m, "SetRoot");

  // Holds a reference to the switch, so that the switch lives at least as long as the context
  // object.
  struct Batch {
    std::shared_ptr<Switch> sw;
  };
  // Making a Batch defers nothing; only entering it does. Nested batches on one switch count: two
  // of them take the depth through 1, 2, 1, 0, and delivery comes at 0. __exit__ runs and ends the
  // batch even when the block raises, and the exception then goes on. __enter__ returns None, so
  // there is nothing to bind with "as".
  py::class_<Batch>(m, "Batch", "Deferred delivery while open; the outermost exit delivers.")
      .def("__enter__", [](Batch& b) { b.sw->batchEnter(); })
      .def("__exit__", [](Batch& b, py::args) { b.sw->batchExit(); });

  // The shared_ptr holder is what lets roots, batches and Generics share ownership with the Python
  // object, so that a root stays usable after the caller drops its own reference to the switch.
  py::class_<Switch, std::shared_ptr<Switch>>(
      m, "Switch", "One switch's inputs on one activity, and roots over them.")
      .def(py::init([](py::handle explicitPvlan, py::handle restore) {
             bool const explicitState = boolArg(explicitPvlan, "explicit_pvlan");
             // The saved state is parsed before the switch is made, so a refused one leaves no
             // switch behind.
             return std::make_shared<Switch>(explicitState, savedStateArg(restore));
           }),
           py::kw_only(), "explicit_pvlan"_a = false, "restore"_a = py::none(),
           "restore: a saved state (sw.state(), or a line of `intfvlan run --format json` output, as a dict or "
           "its JSON text); the first root of each flavour it holds starts over its tables, as after a restart.")
      .def_property_readonly("explicit_pvlan", &Switch::explicitPvlan)
      .def_property_readonly("closed", &Switch::closed)
      .def("vlan", &Switch::vlan, "vlan"_a, py::kw_only(), "type"_a = py::none(),
           "primary"_a = py::none(), "Creates or changes a VLAN's configuration.")
      .def("delete_vlan", &Switch::deleteVlan, "vlan"_a)
      .def("port", &Switch::port, "intf"_a, py::kw_only(), "mode"_a = py::none(),
           "native_vlan"_a = py::none(), "Creates or changes a switch interface's configuration.")
      .def("delete_port", &Switch::deletePort, "intf"_a)
      .def("svi", &Switch::svi, "vlan"_a, py::kw_only(), "default"_a = py::none(),
           "secondaries"_a = py::none(), "Creates or changes a VLAN's SVI mapping.")
      .def("delete_svi", &Switch::deleteSvi, "vlan"_a)
      .def("delete_svi_secondary", &Switch::deleteSviSecondary, "vlan"_a, "secondary"_a)
      .def("primary_vlan", &Switch::primaryVlan, "vlan"_a, py::kw_only(),
           "secondaries"_a = py::none(),
           "Publishes a primary VLAN and its secondaries (explicit private-VLAN state only).")
      .def("delete_primary_vlan", &Switch::deletePrimaryVlan, "vlan"_a)
      .def("delete_pvlan_secondary", &Switch::deletePvlanSecondary, "vlan"_a, "secondary"_a)
      .def("pvlan_state", &Switch::pvlanState)
      .def("conflicts", &Switch::conflicts)
      .def(
          "batch", [](std::shared_ptr<Switch> sw) { return Batch{std::move(sw)}; },
          "A context in which delivery is deferred, then coalesced when it ends.")
      .def("root", &Switch::root, "flavour"_a, "name"_a = "",
           "A new table and root of the flavour (\"single\" or \"set\") over the inputs.")
      .def_property_readonly("roots", &Switch::roots)
      .def("state", &Switch::state,
           "The open roots' tables (one per flavour) and the conflicts, as a line of `intfvlan run --format json` "
           "output without its step: what Switch(restore=) takes.")
      .def("close", &Switch::close, "doPrepareToDie() on every root; later calls raise ClosedError.")
      .def("__enter__", [](std::shared_ptr<Switch> sw) { return sw; })
      .def("__exit__", [](Switch& sw, py::args) { sw.close(); })
      .def("__repr__", &Switch::repr);

  // The default limit passes through maxInputSizeArg like one the caller gives, and is converted
  // to a Python int here because the parameter is a raw handle.
  m.def("run_scenario", &runScenario, "scenario"_a, py::kw_only(), "flavour"_a = "both", "verify"_a = false,
        "teardown"_a = false, "max_input_size"_a = py::int_(intfvlan::kDefaultMaxInputBytes),
        "What `intfvlan run --format json` prints for the scenario (a path or a dict); a file is read up to "
        "max_input_size bytes.");
  m.def("types", &typeNames, "The full names of the registered types.");
  m.attr("__version__") = INTFVLAN_VERSION;
  m.def("type_info", &typeInfo, "name"_a);
  m.def("trace", &trace, "levels"_a,
        "Switches trace levels on, as ZEL_TRACE: \"IntfVlanId/1,8;IntfVlanIdSet/*\"; lines go to stderr. "
        "Refuses what the intfvlan command refuses of ZEL_TRACE.");
  m.def("trace_level", &traceLevel, "facility"_a, "level"_a, "enabled"_a,
        "Switches one level of one facility on or off.");
}

// python/Module.cpp - the intfvlanid Python module: the classes of Host.h,
// Watch.h and Generic.h, the library's errors as Python exceptions, and
// run_scenario, which runs the intfvlan command's own runner and JSON
// printer so that it returns exactly what `intfvlan run --format json`
// prints.
//
// The GIL stays held while the library runs: a switch is driven by one
// thread at a time, and callbacks run inside the write that caused them.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "python/Generic.h"
#include "python/Host.h"
#include "python/Watch.h"
#include "tools/JsonDocument.h"
#include "tools/Printers.h"
#include "tools/Runner.h"
#include "tools/ScenarioLoader.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace intfvlanpy {

namespace {

// The Python classes of the library's errors, made once at import and kept
// for the life of the process (the translator may run at any time).
struct Errors {
  // Base of the other classes here except auditSkipped, so `except intfvlanid.Error` catches any
  // of them.
  PyObject* error;
  PyObject* range;
  PyObject* conversion;
  PyObject* nameInUse;
  PyObject* type;
  PyObject* constant;
  PyObject* badIndex;
  PyObject* notSupported;
  PyObject* unknownArg;
  PyObject* audit;
  PyObject* scenario;
  // A warning category: runScenario hands it to warnings.warn, and translate never raises it.
  PyObject* auditSkipped;
};
// The pointers are null until the module's initialization fills them, which it does before
// registering translate.
Errors errors;

// Makes one exception class and publishes it in the module under `name`. The new reference from
// PyErr_NewExceptionWithDoc is never released, and add_object gets one of its own, so the returned
// pointer stays valid even if Python code deletes the name from the module.
PyObject* newError(py::module_& m, char const* name, std::vector<PyObject*> bases,
                   char const* doc) {
  // The bases come as borrowed pointers; reinterpret_borrow adds the reference that the tuple will
  // release when it goes.
  py::tuple b(bases.size());
  for (std::size_t i = 0; i < bases.size(); ++i)
    b[i] = py::reinterpret_borrow<py::object>(bases[i]);
  std::string const full = std::string("intfvlanid.") + name;
  PyObject* type = PyErr_NewExceptionWithDoc(full.c_str(), doc, b.ptr(), nullptr);
  // Null means Python has already set an error; error_already_set picks it up and the import fails
  // with it.
  if (!type) throw py::error_already_set();
  m.add_object(name, py::reinterpret_borrow<py::object>(type));
  return type;
}

// A message may echo outside input (a key's text): control characters are
// shown escaped, never sent to a terminal as they are.
std::string printable(std::string const& text) {
  std::string out;
  // Unsigned, so that the bytes of a UTF-8 sequence pass unchanged: 0xc3 as a signed char would be
  // -61, below 0x20, and be taken for a control character.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      // Four characters and the terminator: a newline (0x0a) becomes the text \x0a.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Sets Python's error indicator and returns; it throws nothing on success. That is all a pybind11
// translator has to do, but ordinary code must throw error_already_set afterwards, as
// scenarioError does. Only the message goes through printable: the attributes keep their text as
// it was.
void raise(PyObject* type, std::string const& text, py::dict attributes = {}) {
  // The instance is made by hand, not left to PyErr_SetObject, because the attributes must be on
  // it before it is raised.
  py::object error = py::reinterpret_borrow<py::object>(type)(printable(text));
  for (auto [key, value] : attributes) py::setattr(error, key, value);
  PyErr_SetObject(type, error.ptr());
}

// Turns a C++ exception into the Python error of its class. Handlers are tried in order, so
// Zel::Exception stands last: placed earlier, it would take the classes derived from it. An
// exception that matches no handler leaves the function, and pybind11 then tries its next
// translator.
void translate(std::exception_ptr p) {
  try {
    if (p) std::rethrow_exception(p);
  } catch (AuditFailed const& e) {
    raise(errors.audit, e.text,
          py::dict("text"_a = e.text, "unit"_a = e.unit, "line"_a = e.line,
                   "function"_a = e.function));
  } catch (Zel::RangeException const& e) {
    // An exception that names no attributes still gives an empty list, so a handler can read
    // `attributes` without testing for it first.
    py::list attrs;
    for (auto const& a : e.attributes()) attrs.append(a.str());
    raise(errors.range, e.what(), py::dict("attributes"_a = attrs));
  } catch (Zel::ConversionException const& e) {
    raise(errors.conversion, e.what());
  } catch (Zel::NameInUseException const& e) {
    raise(errors.nameInUse, e.what());
  } catch (Zel::TypeException const& e) {
    raise(errors.type, e.what());
  } catch (Zel::ConstException const& e) {
    raise(errors.constant, e.what());
  } catch (Zel::BadIndexAttrException const& e) {
    raise(errors.badIndex, e.what());
  } catch (Zel::OpNotSupportedException const& e) {
    raise(errors.notSupported, e.what(),
          py::dict("attribute"_a = e.attribute().str(), "op"_a = e.op()));
  } catch (Zel::UnknownArgException const& e) {
    raise(errors.unknownArg, e.what());
  } catch (Zel::Exception const& e) {
    raise(errors.error, e.what());
  }
}

// Never returns: error_already_set takes over the error that raise has just set. The callers rely
// on this, since they go on to std::get the successful alternative without another test. `source`
// is the path object for Python code to read, `label` its displayable form for the message.
void scenarioError(py::object const& source, std::string const& label, intfvlan::LoadError const& e) {
  raise(errors.scenario, intfvlan::loadErrorText(label, e),
        py::dict("source"_a = source, "pointer"_a = e.pointer, "reason"_a = e.reason));
  throw py::error_already_set();
}

// Brings a dict or a file to JSON text, so that both go through the same parser, then runs the
// scenario and collects each printed state as a string. Python objects are built from those
// strings only after the run has ended; a run that throws returns no partial list.
py::list runScenario(py::object scenario, std::string const& flavour, bool verify, bool teardown,
                     std::size_t maxInputSize) {
  // Checked for a dict too, though the limit applies only to reading a file. A negative number
  // does not get this far: pybind11 cannot convert it to size_t and raises TypeError.
  if (maxInputSize == 0) throw py::value_error("max_input_size must be at least 1");
  py::object source = py::str("<dict>");
  std::string label = "<dict>";
  std::string text;
  // What json.dumps cannot write raises its own TypeError here, not a ScenarioError. Non-string
  // keys follow its rules: the key 10 becomes "10".
  if (py::isinstance<py::dict>(scenario)) {
    text = py::module_::import("json").attr("dumps")(scenario).cast<std::string>();
  } else if (py::isinstance<py::str>(scenario) || py::hasattr(scenario, "__fspath__")) {
    py::module_ const os = py::module_::import("os");
    // A path object becomes the str or bytes it stands for, and that is what the error's `source`
    // shows. A plain bytes path fails the test above, having no __fspath__, and ends in the type
    // error.
    source = os.attr("fspath")(scenario);
    // The file system's bytes: a name that is not UTF-8 comes as a str
    // with surrogates, which has no UTF-8 form of its own.
    std::string const path = os.attr("fsencode")(source).cast<std::string>();
    // The label goes into a Python str, which must be decoded from UTF-8; with the raw bytes of
    // another encoding, building the message would itself fail and hide the load error.
    label = intfvlan::validUtf8(path) ? path : intfvlan::printable(path, intfvlan::Escape::bytes);
    auto read = intfvlan::readSource(path, maxInputSize, "max_input_size");
    if (auto const* e = std::get_if<intfvlan::LoadError>(&read)) scenarioError(source, label, *e);
    text = std::move(std::get<std::string>(read));
  } else {
    throw py::type_error("run_scenario takes a path or a dict");
  }
  auto loaded = intfvlan::parseScenario(text);
  if (auto const* e = std::get_if<intfvlan::LoadError>(&loaded)) scenarioError(source, label, *e);

  intfvlan::RunOptions options;
  // Compared after the scenario has loaded, so when both the scenario and the flavour are bad the
  // caller sees ScenarioError. Nothing has run yet in either case.
  if (flavour == "single") {
    options.flavours = intfvlan::Flavours::single;
  } else if (flavour == "set") {
    options.flavours = intfvlan::Flavours::set;
  } else if (flavour == "both") {
    options.flavours = intfvlan::Flavours::both;
  } else {
    throw py::value_error("flavour must be \"single\", \"set\" or \"both\", not \"" + flavour +
                          "\"");
  }
  options.verifyEachStep = verify;
  options.teardown = teardown;
  std::vector<std::string> printed;
  // Each state must print as exactly one JSON document, because json.loads below refuses anything
  // that follows the first.
  intfvlan::PrintState const print = [&printed](intfvlan::PrintedState const& state) {
    std::ostringstream line;
    intfvlan::printJson(state, line);
    printed.push_back(line.str());
  };
  std::ostringstream diagnostics;
  // If the run throws, control leaves here: the diagnostics gathered so far are not turned into
  // warnings.
  withRaisingAudits([&] {
    intfvlan::runScenario(std::get<intfvlan::Scenario>(loaded), options, print, diagnostics);
  });

  std::istringstream said(diagnostics.str());
  py::object warn = py::module_::import("warnings").attr("warn");
  // One warning for each line of diagnostics, none when there are none. Under a filter that turns
  // warnings into errors, warn raises, and the caller gets that exception in place of the list.
  for (std::string line; std::getline(said, line);) {
    warn(line, py::reinterpret_borrow<py::object>(errors.auditSkipped), "stacklevel"_a = 2);
  }
  py::object loads = py::module_::import("json").attr("loads");
  py::list out;
  for (auto const& line : printed) out.append(loads(line));
  return out;
}

}  // namespace

}  // namespace intfvlanpy

// Runs once at import, and the order matters: the error classes come first, then the translator
// that uses them, and each bound base class before the classes that name it as their base.
PYBIND11_MODULE(intfvlanid, m) {
  using namespace intfvlanpy;
  m.doc() =
      "A host of the IntfVlanId library: publish a switch's inputs, run roots over them, read and "
      "watch "
      "their interface <-> VLAN tables.";

  PyObject* const valueError = PyExc_ValueError;
  PyObject* const typeError = PyExc_TypeError;
  // Must be made before the others, which take its pointer as a base.
  errors.error = newError(m, "Error", {PyExc_Exception}, "An error raised by the library.");
  // The second base lets callers that know nothing of this module catch the error in the usual
  // way: RangeError is caught by `except ValueError` as well as by `except Error`. Bad values are
  // ValueErrors, misuse of an attribute or argument a TypeError.
  errors.range =
      newError(m, "RangeError", {errors.error, valueError}, "A value outside its range.");
  errors.conversion = newError(m, "ConversionError", {errors.error, valueError},
                               "Text that is no value of its type.");
  errors.nameInUse = newError(m, "NameInUseError", {errors.error, valueError},
                              "A key already taken by an object built on another input.");
  errors.type = newError(m, "GenericTypeError", {errors.error, typeError},
                         "A generic argument of the wrong type.");
  errors.constant =
      newError(m, "ConstError", {errors.error, typeError}, "A write through a read-only wrapper.");
  errors.badIndex =
      newError(m, "BadIndexError", {errors.error, typeError}, "An index given to a single value.");
  errors.notSupported = newError(m, "NotSupportedError", {errors.error, typeError},
                                 "An operation the attribute does not support.");
  errors.unknownArg =
      newError(m, "UnknownArgError", {errors.error, typeError}, "Too many arguments.");
  errors.audit = newError(m, "AuditError", {errors.error, PyExc_AssertionError},
                          "A failed check of an audit; text, unit, line and function say which.");
  errors.scenario = newError(m, "ScenarioError", {errors.error, valueError},
                             "A scenario that cannot be run; source, pointer and reason say why.");
  errors.auditSkipped = newError(m, "AuditSkipped", {PyExc_RuntimeWarning},
                                 "An audit not run because the inputs conflict.");
  // pybind11 tries the translators registered last first, so this one sees an exception before the
  // built-in translation of std::exception can make it a RuntimeError.
  py::register_exception_translator(&translate);

  // The two modes are published as plain integers; the cast drops the C++ type of the constant.
  m.attr("NORMAL") = 0;
  m.attr("ROUTED") = static_cast<unsigned>(Bridging::kRoutedPortMode);

  // The shared_ptr holder matches what watchTable returns and lets `__enter__` give back the same
  // Python object. `__exit__` returns None, so an exception raised in the `with` block goes on
  // after the watch is closed.
  py::class_<Watch, std::shared_ptr<Watch>>(m, "Watch", "A callback on every change of one table.")
      .def("close", &Watch::close, "Stop calling the callback.")
      .def_property_readonly("active", &Watch::active)
      .def("__enter__", [](std::shared_ptr<Watch> w) { return w; })
      .def("__exit__", [](Watch& w, py::args) { w.close(); });

  // There is no constructor for Python; `generic` and `table_generic` of Root make these objects
  // and return them by value.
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
      .def("__repr__", [](Generic const& g) { return "<intfvlanid.Generic " + g.text() + ">"; });

  // Holds what both flavours share. It has no constructor for Python, and must be registered
  // before SingleRoot and SetRoot, with the same kind of holder as theirs.
  py::class_<Root, std::shared_ptr<Root>>(m, "Root",
                                          "A root state machine of one flavour and its table.")
      .def_property_readonly("flavour", &Root::flavour)
      .def_property_readonly("name", &Root::name)
      .def_property_readonly("closed", &Root::closed)
      .def("holder", &Root::holder, "vlan"_a, "The routed port holding the VLAN, or None.")
      .def("internal_vlan", &Root::internalVlan, "intf"_a,
           "The internal VLAN granted to the routed port, or None.")
      .def("vlans", &Root::vlans, "intf"_a,
           "The interface's VLAN set, through the table's lookup (which creates it when absent).")
      .def("table", &Root::table, "The whole table as dicts.")
      .def("waiting", &Root::waiting, "Ports waiting for a VLAN another port holds.")
      .def("secondaries", &Root::secondaries, "Where each private-VLAN secondary is routed.")
      .def("on_change", &Root::onChange, "callback"_a, "on_error"_a = py::none(),
           "Calls callback(record) inside each write to the table; errors go to "
           "on_error(attribute_id, error) or sys.unraisablehook.")
      .def("verify", &Root::verify, "The audit; a failed check raises AuditError.")
      .def("close", &Root::close, "doPrepareToDie(), then the root is released.")
      .def("generic",
           [](Root const& r) {
             // A named local, so that it lives until the Generic has been built; an unnamed
             // temporary would end before genericRoot is called.
             LibraryCall call(*r.owner());
             return Generic(r.genericRoot(), r.owner());
           })
      .def("table_generic",
           [](Root const& r) {
             LibraryCall call(*r.owner());
             return Generic(r.genericTable(), r.owner());
           })
      .def("__repr__", [](Root const& r) {
        // Gives, for example, <intfvlanid.Root single "a" closed>. The subclasses define no
        // `__repr__` of their own, so they print as Root too.
        return std::string("<intfvlanid.Root ") + r.flavour() + " \"" + r.name() + "\"" +
               (r.closed() ? " closed>" : ">");
      });
  // The two lookups exist only for this flavour; on a SetRoot the names raise AttributeError.
  py::class_<SingleRoot, Root, std::shared_ptr<SingleRoot>>(m, "SingleRoot")
      .def("interface_of", &SingleRoot::interfaceOf, "vlan"_a,
           "The interface that routes the VLAN: its routed port, else its VLAN interface.")
      .def("vlan_of", &SingleRoot::vlanOf, "intf"_a, "The VLAN the interface stands for, or None.");
  // Adds no methods, but gives Python code a type to tell the flavours apart with isinstance.
  py::class_<SetRoot, Root, std::shared_ptr<SetRoot>>(m, "SetRoot");

  // Shares ownership of the switch, so it stays alive until `__exit__` even if Python drops its
  // last other reference inside the block.
  struct Batch {
    std::shared_ptr<Switch> sw;
  };
  // Calling `batch()` defers nothing yet; that starts with `__enter__`. Each enter needs its exit,
  // which a `with` statement provides even when the block raises. `__enter__` returns None, so
  // `as` binds nothing useful.
  py::class_<Batch>(m, "Batch", "Deferred delivery while open; the outermost exit delivers.")
      .def("__enter__", [](Batch& b) { b.sw->batchEnter(); })
      .def("__exit__", [](Batch& b, py::args) { b.sw->batchExit(); });

  // The None defaults keep an argument that was left out distinct from one given as 0 or as an
  // empty list. Leaving a `with` block closes the switch, also when the block raised.
  py::class_<Switch, std::shared_ptr<Switch>>(
      m, "Switch", "One switch's inputs on one activity, and roots over them.")
      .def(py::init<bool>(), py::kw_only(), "explicit_pvlan"_a = false)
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
      .def("close", &Switch::close, "doPrepareToDie() on every root; later inputs are refused.")
      .def("__enter__", [](std::shared_ptr<Switch> sw) { return sw; })
      .def("__exit__", [](Switch& sw, py::args) { sw.close(); });

  // The options are keyword-only: a second positional argument is a TypeError, not silently a
  // flavour.
  m.def("run_scenario", &runScenario, "scenario"_a, py::kw_only(), "flavour"_a = "both",
        "verify"_a = false, "teardown"_a = false, "max_input_size"_a = intfvlan::kDefaultMaxInputBytes,
        "What `intfvlan run --format json` prints for the scenario (a path or a dict); a file is read up to "
        "max_input_size bytes.");
  m.def("types", &typeNames, "The full names of the registered types.");
  m.attr("__version__") = INTFVLAN_VERSION;
  m.def("type_info", &typeInfo, "name"_a);
  // Takes std::string, which pybind11 converts from a Python str, and builds the library's String8
  // from it.
  m.def(
      "trace", [](std::string const& levels) { Zel::traceSpecIs(Zel::String8(levels)); },
      "levels"_a,
      "Switches trace levels on, as ZEL_TRACE: \"IntfVlanId/1,8;IntfVlanIdSet/*\"; lines go to "
      "stderr.");
  m.def(
      "trace_level",
      [](std::string const& facility, int level, bool enabled) {
        Zel::traceLevelIs(Zel::String8(facility), level, enabled);
      },
      "facility"_a, "level"_a, "enabled"_a, "Switches one level of one facility on or off.");
}

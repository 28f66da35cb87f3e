// python/Errors.cpp - the module's exception classes and their translator.
#include "python/Errors.h"

#include <cstdio>
#include <vector>

#include "platform/Zel.h"
#include "python/Host.h"

namespace intfvlanpy {

namespace {

using namespace pybind11::literals;

// Holds the Python exception classes as static pointers and turns C++ exceptions into instances of
// them. addErrors fills the pointers and then registers translate, which picks a class by the type
// of the C++ exception or, for a ModuleError, through classOf by its kind. setError builds the
// instance and leaves it as the current Python error; the two raise functions do that and then
// throw error_already_set. The pointers are null until addErrors has run, so nothing here may
// raise one of these classes earlier.
struct Classes {
  PyObject* error;
  PyObject* badValue;
  PyObject* range;
  PyObject* badType;
  PyObject* notFound;
  PyObject* closed;
  PyObject* busy;
  PyObject* notAllowed;
  PyObject* conversion;
  PyObject* nameInUse;
  PyObject* type;
  PyObject* constant;
  PyObject* badIndex;
  PyObject* notSupported;
  PyObject* unknownArg;
  PyObject* audit;
  PyObject* scenario;
  PyObject* state;
  PyObject* auditSkipped;
};
Classes classes;

// PyErr_NewExceptionWithDoc returns a new reference, which is kept for good; the module gets a
// second one of its own, so deleting the name from the module leaves the stored pointer valid. The
// bases must already exist when this is called.
PyObject* newError(py::module_& m, char const* name, std::vector<PyObject*> bases, char const* doc) {
  py::tuple b(bases.size());
  for (std::size_t i = 0; i < bases.size(); ++i) b[i] = py::reinterpret_borrow<py::object>(bases[i]);
  std::string const full = std::string("intfvlanid.") + name;
  PyObject* type = PyErr_NewExceptionWithDoc(full.c_str(), doc, b.ptr(), nullptr);
  if (!type) throw py::error_already_set();
  m.add_object(name, py::reinterpret_borrow<py::object>(type));
  return type;
}

// A message may echo outside input (a key's text): control characters are
// shown escaped, never sent to a terminal as they are.
std::string printable(std::string const& text) {
  std::string out;
  // As unsigned char, the bytes of a multi-byte UTF-8 character stay at 0x80 or above and pass
  // through unchanged. A signed char would make them negative, and the test below would escape
  // them.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      // Room for four characters and the terminator: byte 0x1b becomes \x1b, a line feed \x0a.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Sets the Python error but throws nothing in C++; a caller that must unwind throws
// error_already_set itself. The instance is built first, because the attributes have to sit on the
// very object that is raised. Only the message is escaped; attribute values are set as given.
void setError(PyObject* type, std::string const& text, py::dict attributes = {}) {
  py::object error = py::reinterpret_borrow<py::object>(type)(printable(text));
  for (auto [key, value] : attributes) py::setattr(error, key, value);
  PyErr_SetObject(type, error.ptr());
}

PyObject* classOf(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::badValue: return classes.badValue;
    case ErrorKind::range: return classes.range;
    case ErrorKind::badType: return classes.badType;
    case ErrorKind::notFound: return classes.notFound;
    case ErrorKind::closed: return classes.closed;
    case ErrorKind::busy: return classes.busy;
    case ErrorKind::notAllowed: return classes.notAllowed;
  }
  // Reached only by a value outside the enumeration, since each enumerator returns above.
  return classes.error;
}

// Returning with a Python error set tells pybind11 the exception is handled. One that matches no
// handler leaves this function again, and pybind11 offers it to the next translator.
void translate(std::exception_ptr p) {
  try {
    if (p) std::rethrow_exception(p);
  } catch (ModuleError const& e) {
    // An empty attributes list, so that code catching RangeError can read the field whether the
    // module or the library raised it.
    setError(classOf(e.kind), e.text, e.kind == ErrorKind::range ? py::dict("attributes"_a = py::list()) : py::dict());
  } catch (AuditFailed const& e) {
    setError(classes.audit, e.text,
             py::dict("text"_a = e.text, "unit"_a = e.unit, "line"_a = e.line, "function"_a = e.function));
  } catch (Zel::RangeException const& e) {
    py::list attrs;
    for (auto const& a : e.attributes()) attrs.append(a.str());
    setError(classes.range, e.what(), py::dict("attributes"_a = attrs));
  } catch (Zel::ConversionException const& e) {
    setError(classes.conversion, e.what());
  } catch (Zel::NameInUseException const& e) {
    setError(classes.nameInUse, e.what());
  } catch (Zel::TypeException const& e) {
    setError(classes.type, e.what());
  } catch (Zel::ConstException const& e) {
    setError(classes.constant, e.what());
  } catch (Zel::BadIndexAttrException const& e) {
    setError(classes.badIndex, e.what());
  } catch (Zel::OpNotSupportedException const& e) {
    setError(classes.notSupported, e.what(), py::dict("attribute"_a = e.attribute().str(), "op"_a = e.op()));
  } catch (Zel::UnknownArgException const& e) {
    // Handlers are tried from top to bottom, so the general Zel::Exception has to stay last: moved
    // up, it would take the exceptions derived from it and report them as plain Error.
    setError(classes.unknownArg, e.what());
  } catch (Zel::Exception const& e) {
    setError(classes.error, e.what());
  }
}

}  // namespace

// The order of the assignments matters: a class can be a base only once its pointer is set. Error
// therefore comes first, and BadValueError comes before RangeError and StateError, which get
// ValueError through it.
void addErrors(py::module_& m) {
  PyObject* const valueError = PyExc_ValueError;
  PyObject* const typeError = PyExc_TypeError;
  PyObject* const runtimeError = PyExc_RuntimeError;
  classes.error = newError(m, "Error", {PyExc_Exception}, "Every error the module raises derives from this.");
  classes.badValue = newError(m, "BadValueError", {classes.error, valueError},
                              "A value the module refuses: a name, a choice, a setting.");
  classes.range = newError(m, "RangeError", {classes.badValue}, "A number outside its range.");
  classes.badType = newError(m, "BadTypeError", {classes.error, typeError}, "An argument of the wrong type.");
  classes.notFound = newError(m, "NotFoundError", {classes.error, PyExc_KeyError}, "No such attribute, id or type.");
  classes.closed = newError(m, "ClosedError", {classes.error, runtimeError},
                            "A call on a closed switch or root, or on what they handed out.");
  classes.busy = newError(m, "BusyError", {classes.error, runtimeError},
                          "A call from a thread other than the one the library runs on for the switch.");
  classes.notAllowed = newError(m, "NotAllowedError", {classes.error, runtimeError},
                                "A call this switch does not take.");
  classes.conversion = newError(m, "ConversionError", {classes.error, valueError}, "Text that is no value of its type.");
  classes.nameInUse = newError(m, "NameInUseError", {classes.error, valueError},
                               "A key already taken by an object built on another input.");
  classes.type = newError(m, "GenericTypeError", {classes.error, typeError}, "A generic argument of the wrong type.");
  classes.constant = newError(m, "ConstError", {classes.error, typeError}, "A write through a read-only wrapper.");
  classes.badIndex = newError(m, "BadIndexError", {classes.error, typeError}, "An index given to a single value.");
  classes.notSupported = newError(m, "NotSupportedError", {classes.error, typeError},
                                  "An operation the attribute does not support.");
  classes.unknownArg = newError(m, "UnknownArgError", {classes.error, typeError}, "Too many arguments.");
  classes.audit = newError(m, "AuditError", {classes.error, PyExc_AssertionError},
                           "A failed check of an audit; text, unit, line and function say which.");
  classes.scenario = newError(m, "ScenarioError", {classes.error, valueError},
                              "A scenario that cannot be run; source, pointer and reason say why.");
  classes.state = newError(m, "StateError", {classes.badValue},
                           "A saved state that cannot be restored; pointer and reason say why.");
  // A warning category outside the Error family: when a warnings filter turns it into an
  // exception, `except intfvlanid.Error` does not catch it.
  classes.auditSkipped = newError(m, "AuditSkipped", {PyExc_RuntimeWarning},
                                  "An audit not run because the inputs conflict.");
  // Registered last, so translate finds each class pointer filled.
  py::register_exception_translator(&translate);
}

// The message names the input by label, while the source attribute carries the caller's own Python
// object.
void raiseScenarioError(py::object const& source, std::string const& label, intfvlan::LoadError const& e) {
  setError(classes.scenario, intfvlan::loadErrorText(label, e),
           py::dict("source"_a = source, "pointer"_a = e.pointer, "reason"_a = e.reason));
  // The constructor of error_already_set takes over the current Python error, so setError has to
  // come first.
  throw py::error_already_set();
}

// There is no source attribute here, unlike ScenarioError; the message uses the fixed label
// "restore".
void raiseStateError(intfvlan::LoadError const& e) {
  setError(classes.state, intfvlan::loadErrorText("restore", e), py::dict("pointer"_a = e.pointer, "reason"_a = e.reason));
  throw py::error_already_set();
}

// Borrowing adds a reference for the caller, so releasing the result leaves the stored one intact.
py::object auditSkippedWarning() { return py::reinterpret_borrow<py::object>(classes.auditSkipped); }

}  // namespace intfvlanpy

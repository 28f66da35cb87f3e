// python/Errors.h - the module's errors, one family under intfvlanid.Error:
// the library's own (Zel's exceptions, a failed audit), the refusals of the
// module's own checks (ModuleError), a scenario run_scenario refuses, and a
// saved state Switch(restore=) refuses.
//
// Each class but Error has a built-in second base where one fits, so that
// `except ValueError` keeps working:
//   Error ─┬─ BadValueError (ValueError) ─┬─ RangeError
//          │                              └─ StateError
//          ├─ BadTypeError (TypeError), NotFoundError (KeyError)
//          ├─ ClosedError, BusyError, NotAllowedError (RuntimeError)
//          └─ the library's: ConversionError, NameInUseError, ..., AuditError
//
//   throw ModuleError{ErrorKind::closed, "the switch is closed"};
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "tools/ScenarioLoader.h"

namespace intfvlanpy {

namespace py = pybind11;

enum class ErrorKind {
  badValue,    // a value the module refuses: a name, a choice, a setting
  range,       // a number outside its range, or no value of its enumeration
  badType,     // an argument of the wrong type
  notFound,    // no such attribute, id or type
  closed,      // the switch or the root is closed
  busy,        // another thread drives the switch right now
  notAllowed,  // a call this switch does not take (the derived private-VLAN state)
};

// Thrown by the module's own checks; the translator raises its class.
struct ModuleError {
  ErrorKind kind;
  std::string text;
};

// Creates the classes in `m` and registers the translator of the library's
// exceptions and of ModuleError. Once, at import: the classes live as long
// as the process, since the translator may run at any time.
void addErrors(py::module_& m);

// intfvlanid.ScenarioError for `e` in the input `label`, raised: the
// exception is set and error_already_set thrown.
[[noreturn]] void raiseScenarioError(py::object const& source, std::string const& label,
                                     intfvlan::LoadError const& e);

// intfvlanid.StateError for a saved state given as `restore`, raised as
// raiseScenarioError raises.
[[noreturn]] void raiseStateError(intfvlan::LoadError const& e);

// The warning class of an audit run_scenario skipped.
py::object auditSkippedWarning();

}  // namespace intfvlanpy

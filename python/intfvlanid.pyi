"""A host of the IntfVlanId library: publish a switch's inputs, run roots over
them, read and watch their interface <-> VLAN tables."""
import enum
from os import PathLike
from types import TracebackType
from typing import Any, Callable, Literal, Optional, Union, overload

__version__: str  # the library's version

class SwitchportMode(enum.IntEnum):
    """A switch interface's switchport mode; ROUTED makes it a routed port."""
    ACCESS = 0
    TRUNK = 1
    ROUTED = 5

class VlanType(enum.IntEnum):
    """A VLAN's type; any but NORMAL makes a VLAN with a primary a secondary of it."""
    NORMAL = 0
    ISOLATED = 1
    COMMUNITY = 2

NORMAL: Literal[VlanType.NORMAL]  # VlanType.NORMAL
ROUTED: Literal[SwitchportMode.ROUTED]  # SwitchportMode.ROUTED

Flavour = Literal["single", "set"]
# One table change, delivered inside the write that made it:
#   flavour: "single" | "set"
#   attribute: "internalVlanId" | "internalVlanIdSet" | "intfIdVlanIdSet" | "vlanId"
#   intf: the interface; vlan: the VLAN (None for a set's creation or removal);
#   present: whether the entry exists after the change
ChangeRecord = dict[str, Any]

class Error(Exception):
    """Every error the module raises derives from this one."""

class BadValueError(Error, ValueError):
    """A value the module refuses: a name, a choice, a setting."""

class RangeError(BadValueError):
    """A number outside its range; attributes names the library's attributes, if any."""
    attributes: list[str]

class StateError(BadValueError):
    """A saved state Switch(restore=) refuses, for the reason `intfvlan run --restore` gives."""
    pointer: str
    reason: str

class BadTypeError(Error, TypeError):
    """An argument of the wrong type."""

class NotFoundError(Error, KeyError):
    """No such attribute, id or type."""

class ClosedError(Error, RuntimeError):
    """A call on a closed switch or root, or on what they handed out."""

class BusyError(Error, RuntimeError):
    """A call from a thread other than the one the library runs on for the switch."""

class NotAllowedError(Error, RuntimeError):
    """A call this switch does not take (the private-VLAN state of a switch that derives it)."""

class ConversionError(Error, ValueError): ...
class NameInUseError(Error, ValueError): ...
class GenericTypeError(Error, TypeError): ...
class ConstError(Error, TypeError): ...
class BadIndexError(Error, TypeError): ...

class NotSupportedError(Error, TypeError):
    attribute: str
    op: int

class UnknownArgError(Error, TypeError): ...

class AuditError(Error, AssertionError):
    """A failed check of an audit. The audit changed nothing."""
    text: str
    unit: str
    line: int
    function: str

class ScenarioError(Error, ValueError):
    """A scenario refused before anything was published."""
    source: str
    pointer: str
    reason: str

class AuditSkipped(RuntimeWarning):
    """run_scenario skipped an audit because the inputs conflict."""

class Watch:
    """Calls its callback on every change of one table until closed."""
    @property
    def active(self) -> bool: ...
    def close(self) -> None: ...
    def __enter__(self) -> Watch: ...
    def __exit__(self, *args: object) -> None: ...

class Generic:
    """Read access to an object through the library's generic interface."""
    @property
    def type(self) -> str: ...
    @property
    def text(self) -> str: ...
    def attributes(self) -> list[str]: ...
    def attribute_id(self, attribute: Union[str, int]) -> int: ...
    def read(self, attribute: Union[str, int], key: Union[int, str, Generic, None] = None) -> Any: ...
    def count(self, attribute: Union[str, int]) -> int: ...
    def contains(self, attribute: Union[str, int], key: Union[int, str, Generic]) -> bool: ...
    def items(self, attribute: Union[str, int]) -> list[tuple[Any, Any]]: ...

class Root:
    """A root state machine of one flavour and the table it writes."""
    @property
    def flavour(self) -> Flavour: ...
    @property
    def name(self) -> str: ...
    @property
    def closed(self) -> bool: ...
    def holder(self, vlan: int) -> Optional[str]:
        """The routed port that holds the VLAN as its internal VLAN."""
    def internal_vlan(self, intf: str) -> Optional[int]:
        """The internal VLAN granted to a routed port."""
    def vlans(self, intf: str) -> set[int]:
        """The interface's VLANs; one without a set answers what its new set would hold. Writes nothing."""
    def table(self) -> dict[str, dict[Any, Any]]:
        """routedPortName, internalVlanId (single) and the VLAN sets, as dicts."""
    def waiting(self) -> list[dict[str, Any]]:
        """Ports that want a VLAN another port holds: intf, vlan, heldBy."""
    def secondaries(self) -> list[dict[str, Any]]:
        """Where each private-VLAN secondary is routed: vlan, primary, routed, intf."""
    def on_change(self, callback: Callable[[ChangeRecord], object],
                  on_error: Optional[Callable[[int, BaseException], object]] = None) -> Watch:
        """Calls callback(record) inside each write; a callback that raises goes to on_error(attribute_id,
        error), or to sys.unraisablehook. The root keeps the watch until the watch or the root is closed."""
    def verify(self) -> None:
        """The audit; a failed check raises AuditError."""
    def close(self) -> None:
        """doPrepareToDie(): every grant and every folded secondary goes back; later calls raise ClosedError."""
    def generic(self) -> Generic: ...
    def table_generic(self) -> Generic: ...

class SingleRoot(Root):
    def interface_of(self, vlan: int) -> str:
        """The interface that routes the VLAN: its routed port, else its VLAN interface."""
    def vlan_of(self, intf: str) -> Optional[int]:
        """The VLAN the interface stands for."""

class SetRoot(Root): ...

class Batch:
    def __enter__(self) -> None: ...
    def __exit__(self, *args: object) -> None: ...

class Switch:
    """One switch's inputs on one activity, and the roots over them. One thread drives it at a time."""
    def __init__(self, *, explicit_pvlan: bool = False,
                 restore: Union[dict[str, Any], str, None] = None) -> None:
        """restore: a saved state (state(), or a line of `intfvlan run --format json` output, as a dict or
        its JSON text); the first root of each flavour it holds starts over its tables, as after a restart."""
    @property
    def explicit_pvlan(self) -> bool: ...
    @property
    def closed(self) -> bool: ...
    def vlan(self, vlan: int, *, type: Optional[Union[VlanType, int]] = None,
             primary: Optional[int] = None) -> None: ...
    def delete_vlan(self, vlan: int) -> None: ...
    def port(self, intf: str, *, mode: Optional[Union[SwitchportMode, int]] = None,
             native_vlan: Optional[int] = None) -> None: ...
    def delete_port(self, intf: str) -> None: ...
    def svi(self, vlan: int, *, default: Optional[bool] = None,
            secondaries: Optional[dict[int, bool]] = None) -> None: ...
    def delete_svi(self, vlan: int) -> None: ...
    def delete_svi_secondary(self, vlan: int, secondary: int) -> None: ...
    def primary_vlan(self, vlan: int, *, secondaries: Optional[dict[int, int]] = None) -> None: ...
    def delete_primary_vlan(self, vlan: int) -> None: ...
    def delete_pvlan_secondary(self, vlan: int, secondary: int) -> None: ...
    def pvlan_state(self) -> dict[int, dict[int, int]]: ...
    def conflicts(self) -> list[dict[str, Any]]: ...
    def batch(self) -> Batch: ...
    @overload
    def root(self, flavour: Literal["single"], name: str = "") -> SingleRoot: ...
    @overload
    def root(self, flavour: Literal["set"], name: str = "") -> SetRoot: ...
    @property
    def roots(self) -> list[Root]: ...
    def state(self) -> dict[str, Any]:
        """The open roots' tables (one per flavour) and the conflicts, as a line of `intfvlan run --format
        json` output without its step: what Switch(restore=) takes."""
    def close(self) -> None:
        """doPrepareToDie() on every root; later calls raise ClosedError."""
    def __enter__(self) -> Switch: ...
    def __exit__(self, exc_type: Optional[type[BaseException]], exc: Optional[BaseException],
                 tb: Optional[TracebackType]) -> None: ...

def run_scenario(scenario: Union[str, PathLike[str], dict[str, Any]], *,
                 flavour: Literal["single", "set", "both"] = "both", verify: bool = False,
                 teardown: bool = False, max_input_size: int = 67108864) -> list[dict[str, Any]]:
    """What `intfvlan run --format json` prints, one dict per printed state; a file is read up to
    max_input_size bytes (1 to 2**62)."""

def types() -> list[str]: ...
def type_info(name: str) -> dict[str, Any]: ...
def trace(levels: str) -> None:
    """Switches trace levels on, as ZEL_TRACE: "IntfVlanId/1,8;IntfVlanIdSet/*"; lines go to stderr."""
def trace_level(facility: str, level: int, enabled: bool) -> None: ...

// core/RootsOwn.h - the refusal of a host call that would rewire a live root.
//
// While a root lives (until doPrepareToDie), its children, their inputs and
// its wish collections are its own: it keeps them in step with its inputs,
// and its audit checks them against those inputs. A child removed or
// re-pointed, or a wish dropped, by anyone else would leave a state that no
// input explains, so those operations refuse a host's call with the
// framework's const error; the root itself goes through their private
// halves.
#pragma once

#include <string>

#include "platform/ZelBase.h"

namespace IntfVlanIdCore {

// `operation`: what the host called, as "ConfigSm::switchIntfConfigSmDel".
[[noreturn]] inline void throwRootsOwn(char const* operation) {
  Zel::throwConstException(Zel::String8(std::string(operation) +
                                        ": refused, the root keeps it in step with its inputs while it lives"));
}

}  // namespace IntfVlanIdCore

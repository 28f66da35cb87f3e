// core/RootsOwn.h - the refusals of host calls a live root cannot take: one
// that would rewire it, and an audit of a root that has not yet heard every
// change of its inputs.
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

// An audit asked of a root that has not heard every change of its inputs
// (ConfigSmT::settled): refused rather than run on a half-delivered state.
[[noreturn]] inline void throwNotSettled(char const* function) {
  throw Zel::Exception(Zel::String8(std::string(function) +
                                    ": not settled: a change of its inputs has not reached it yet"));
}

}  // namespace IntfVlanIdCore

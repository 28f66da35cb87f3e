// tests/OutcomeSupport.h - what a call raises, as one string, for tables of
// cases that state the exception's kind and text together.
#pragma once

#include <functional>
#include <string>

#include "platform/Zel.h"

namespace OutcomeSupport {

// "kind: text" of the framework exception `f` raises, "ok" when none.
inline std::string outcome(std::function<void()> const& f) {
  try {
    f();
  } catch (Zel::TypeException const& e) {
    return std::string("type: ") + e.what();
  } catch (Zel::UnknownArgException const& e) {
    return std::string("unknown-arg: ") + e.what();
  } catch (Zel::ConstException const& e) {
    return std::string("const: ") + e.what();
  } catch (Zel::BadIndexAttrException const& e) {
    return std::string("bad-index: ") + e.what();
  } catch (Zel::OpNotSupportedException const& e) {
    return "op-not-supported: " + e.attribute().str() + " " + std::to_string(e.op());
  } catch (Zel::RangeException const& e) {
    return std::string("range: ") + e.what();
  } catch (Zel::ConversionException const& e) {
    return std::string("conversion: ") + e.what();
  } catch (Zel::NameInUseException const& e) {
    return std::string("name-in-use: ") + e.what();
  }
  return "ok";
}

}  // namespace OutcomeSupport

// platform/ZelBase.cpp - strings, failures and reference counting.
#include "platform/ZelBase.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "platform/ZelRef.h"

namespace Zel {

String8 format(char const* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  int const n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0U, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  va_end(args);
  return String8(std::move(out));
}

void throwRangeException(String8 const& text) { throw RangeException(text); }
void throwNameInUseException(String8 const& text) { throw NameInUseException(text); }

void rethrowFromDeserializeAttr(Exception const& error, String8 const& attribute) {
  std::vector<String8> attributes;
  if (auto const* range = dynamic_cast<RangeException const*>(&error)) {
    attributes = range->attributes();
  }
  attributes.push_back(attribute);
  throw RangeException(
      format("cannot deserialize attribute %s: %s", attribute.c_str(), error.what()),
      std::move(attributes));
}

void cannotConvert(String8::IteratorConst begin, String8::IteratorConst end,
                   String8 const& type) {
  throw ConversionException(format("cannot convert \"%s\" to %s",
                                   std::string(begin, end).c_str(), type.c_str()));
}

void throwTypeException(String8 const& text) { throw TypeException(text); }
void throwConstException(String8 const& text) { throw ConstException(text); }
void throwBadIndexAttrException(String8 const& attribute) {
  throw BadIndexAttrException(format("attribute %s takes no index", attribute.c_str()));
}
void throwOpNotSupportedException(String8 const& attribute, int op, bool isConst) {
  throw OpNotSupportedException(format("operation %d not supported on attribute %s%s", op,
                                       attribute.c_str(), isConst ? " (const)" : ""),
                                attribute, op);
}
void throwUnknownArgException(String8 const& name) {
  throw UnknownArgException(format("too many arguments for %s", name.c_str()));
}

void internalCheckFailed(char const* text, char const* unit, int line,
                         char const* function) noexcept {
  std::fprintf(stderr, "internal check failed: %s (%s:%d, %s)\n", text, unit, line, function);
  std::fflush(stderr);
  std::abort();
}

namespace {
thread_local CheckFailureHandler auditHandler;
}  // namespace

CheckFailureHandler auditCheckHandlerIs(CheckFailureHandler handler) {
  return std::exchange(auditHandler, std::move(handler));
}

void auditCheckFailed(char const* text, char const* unit, int line, char const* function) {
  if (auditHandler) {
    // A copy: the handler may replace itself while it runs.
    CheckFailureHandler const handler = auditHandler;
    handler(CheckFailure{text, unit, line, function});
  }
  internalCheckFailed(text, unit, line, function);
}

// ---------------------------------------------------------------------------

constinit thread_local int zelExpectDepth = 0;

// ---------------------------------------------------------------------------

PtrInterface::~PtrInterface() {
  if (hasRefSerial_.load(std::memory_order_relaxed)) refRegistryForget(this);
}

void PtrInterface::lastReferenceGone() const noexcept {
  auto* self = const_cast<PtrInterface*>(this);
  std::atomic_ref<int> const references(references_);
  // Hold the object at one reference through the hook, so that a reference
  // taken and dropped inside it does not delete the object under our feet.
  references.store(1, std::memory_order_relaxed);
  self->zeroReferencesIs(true);
  {
    // Decided under the reference registry's lock for a printed object: a
    // reader either took its reference before (and keeps the object alive)
    // or no longer finds the serial. Never the dying object.
    std::unique_lock<std::mutex> lock;
    bool const printed = hasRefSerial_.load(std::memory_order_acquire);
    if (printed) lock = refRegistryLock();
    // Only this call holds the object when the count reads one; it stays at
    // one through the destructor, so that a callee wrapping the dying object
    // in a Ptr does not release it again.
    int count = references.load(std::memory_order_acquire);
    while (count != 1) {
      if (references.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) return;
    }
    if (printed) {
      refRegistryForgetLocked(this);
      hasRefSerial_.store(false, std::memory_order_relaxed);
    }
    flags_ |= kDying;
  }
  delete self;
}

U64 PtrInterface::zelRefSerial(String8 const& typeName) const {
  U64 const serial = refRegistrySerial(this, typeName);
  hasRefSerial_.store(true, std::memory_order_release);
  return serial;
}

}  // namespace Zel

// platform/ZelBase.h - strings, failures and counted objects of the Zel framework.
//
// Everything else in the framework and in the library stands on three things
// defined here:
//   - String8 / Name: plain byte strings with value semantics;
//   - Exception and its kinds, and ZEL_CHECK for internal invariants, which
//     reports the check's text, unit, line and function and ends the process
//     (an audit's checks, ZEL_AUDIT_IN, go through a handler a host may
//     install on its thread: auditCheckHandlerIs);
//   - PtrInterface / Ptr<T>: an intrusive reference count and its smart
//     pointer.
//
//   Zel::Ptr<Foo> a = new Foo;   // count 1
//   Zel::Ptr<Foo> b = a;         // count 2
//   a = nullptr;                 // count 1
//   b = nullptr;                 // count 0: zeroReferencesIs(true), then delete
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <exception>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace Zel {

using AttributeId = std::int32_t;
using U32 = std::uint32_t;
using U64 = std::uint64_t;

// A byte string. Copies share nothing; the library's strings are short.
class String8 {
 public:
  using IteratorConst = std::string::const_iterator;

  String8() = default;
  String8(char const* s) : s_(s ? s : "") {}  // NOLINT: implicit by design
  String8(std::string s) : s_(std::move(s)) {}  // NOLINT
  String8(std::string_view s) : s_(s) {}        // NOLINT

  std::string const& str() const noexcept { return s_; }
  char const* c_str() const noexcept { return s_.c_str(); }
  std::size_t size() const noexcept { return s_.size(); }
  bool empty() const noexcept { return s_.empty(); }
  IteratorConst begin() const noexcept { return s_.begin(); }
  IteratorConst end() const noexcept { return s_.end(); }

  friend bool operator==(String8 const&, String8 const&) = default;
  friend std::strong_ordering operator<=>(String8 const& a, String8 const& b) {
    return a.s_.compare(b.s_) <=> 0;
  }
  friend std::ostream& operator<<(std::ostream& os, String8 const& s) { return os << s.s_; }

 private:
  std::string s_;
};

// The name of an entity.
class Name : public String8 {
 public:
  using String8::String8;
  Name() = default;
  Name(String8 const& s) : String8(s) {}  // NOLINT
};

// printf-style formatting into a String8.
String8 format(char const* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------
// Failures. Every framework exception derives from Exception, whose what()
// carries the caller-facing text.

class Exception : public std::exception {
 public:
  explicit Exception(String8 text) : text_(std::move(text)) {}
  char const* what() const noexcept override { return text_.c_str(); }
  String8 const& text() const noexcept { return text_; }

 private:
  String8 text_;
};

// A value out of its range, or text that does not parse as one. `attributes`
// names the attributes being deserialized when the error was raised, innermost
// first.
class RangeException : public Exception {
 public:
  explicit RangeException(String8 text, std::vector<String8> attributes = {})
      : Exception(std::move(text)), attributes_(std::move(attributes)) {}
  std::vector<String8> const& attributes() const noexcept { return attributes_; }

 private:
  std::vector<String8> attributes_;
};

class NameInUseException : public Exception {
  using Exception::Exception;
};
class ConversionException : public Exception {
  using Exception::Exception;
};
// The generic interface's misuse errors.
class TypeException : public Exception {
  using Exception::Exception;
};
class ConstException : public Exception {
  using Exception::Exception;
};
class BadIndexAttrException : public Exception {
  using Exception::Exception;
};
class OpNotSupportedException : public Exception {
 public:
  OpNotSupportedException(String8 text, String8 attribute, int op)
      : Exception(std::move(text)), attribute_(std::move(attribute)), op_(op) {}
  String8 const& attribute() const noexcept { return attribute_; }
  int op() const noexcept { return op_; }

 private:
  String8 attribute_;
  int op_;
};
class UnknownArgException : public Exception {
  using Exception::Exception;
};

[[noreturn]] void throwRangeException(String8 const& text);
[[noreturn]] void throwNameInUseException(String8 const& text);
// Re-raises `error` as a range error recording that attribute `attribute`
// failed to deserialize.
[[noreturn]] void rethrowFromDeserializeAttr(Exception const& error, String8 const& attribute);
// Raises the conversion error for text [begin, end) that is no `type`.
[[noreturn]] void cannotConvert(String8::IteratorConst begin, String8::IteratorConst end,
                                String8 const& type);
[[noreturn]] void throwTypeException(String8 const& text);
[[noreturn]] void throwConstException(String8 const& text);
[[noreturn]] void throwBadIndexAttrException(String8 const& attribute);
[[noreturn]] void throwOpNotSupportedException(String8 const& attribute, int op, bool isConst);
[[noreturn]] void throwUnknownArgException(String8 const& name);

// An internal invariant broke: one line to stderr, then the process ends.
[[noreturn]] void internalCheckFailed(char const* text, char const* unit, int line,
                                      char const* function) noexcept;

// A failed check of an audit (doVerify). An audit changes nothing, so unlike
// a check on the write path it may be abandoned: a host can install a
// handler on its thread that learns of the failure and throws, ending the
// audit with the exception. A handler that returns, or none (the default),
// gives internalCheckFailed's report and the end of the process.
struct CheckFailure {
  char const* text;
  char const* unit;
  int line;
  char const* function;
};
using CheckFailureHandler = std::function<void(CheckFailure const&)>;

// Installs `handler` for the audits run on the calling thread and returns
// the one it replaces; an empty one restores the default.
CheckFailureHandler auditCheckHandlerIs(CheckFailureHandler handler);
// Calls the calling thread's handler; ends the process when it returns.
[[noreturn]] void auditCheckFailed(char const* text, char const* unit, int line, char const* function);

}  // namespace Zel

// ZEL_CHECK(unit, condition, "text"): the text is what the report shows, so it
// can name the invariant in the words of its domain rather than the code's.
#define ZEL_CHECK(unit, cond, text)                                              \
  ((cond) ? static_cast<void>(0)                                                  \
          : ::Zel::internalCheckFailed(text, unit, __LINE__, __PRETTY_FUNCTION__))
// The same, for checks inside shared templates that report the flavour's own
// function name.
#define ZEL_CHECK_IN(unit, function, cond, text) \
  ((cond) ? static_cast<void>(0) : ::Zel::internalCheckFailed(text, unit, __LINE__, function))
// The checks of an audit, which go through the thread's audit handler.
#define ZEL_AUDIT_IN(unit, function, cond, text) \
  ((cond) ? static_cast<void>(0) : ::Zel::auditCheckFailed(text, unit, __LINE__, function))

namespace Zel {

// 64-bit finaliser: spreads any hash over all bits before bucket selection.
constexpr U64 hashMix(U64 h) noexcept {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

// ---------------------------------------------------------------------------
// Reference counting.

class VFPtrInterface {
 public:
  // While set, counts change with atomic read-modify-write operations, so
  // Ptr copies of one object may cross threads. Clear (the default), a count
  // is a plain load and store: one thread of control per activity needs
  // nothing more. Process-wide objects count atomically either way
  // (PtrInterface::processWideIs).
  static inline std::atomic<bool> enableThreadSafePointers{false};
};

class PtrInterface : public VFPtrInterface {
 public:
  class NotifieeConst;

  PtrInterface() noexcept = default;
  // Copying an object never copies its count.
  PtrInterface(PtrInterface const&) noexcept {}
  PtrInterface& operator=(PtrInterface const&) noexcept { return *this; }
  virtual ~PtrInterface();

  // Forced inline: large units (the state machines' explicit
  // instantiations) exhaust the compiler's inlining budget, and a count
  // change called out of line costs more than the change itself.
  [[gnu::always_inline]] void referencesInc() const noexcept { referencesInc(countsAtomically()); }
  // At zero: zeroReferencesIs(true) runs with the object still whole (a
  // callee may take a new reference, which keeps the object), then it is
  // deleted.
  [[gnu::always_inline]] void referencesDec() const noexcept { referencesDec(countsAtomically()); }
  // Whether this object's count changes atomically now. A caller that
  // changes several counts in a row (a delivery) reads the switch once
  // and passes `threadSafePointers` for each.
  [[gnu::always_inline]] bool countsAtomically(bool threadSafePointers) const noexcept {
    return threadSafePointers || processWide();
  }
  [[gnu::always_inline]] bool countsAtomically() const noexcept {
    return countsAtomically(enableThreadSafePointers.load(std::memory_order_relaxed));
  }
  // The same with the mode decided by the caller (countsAtomically). A
  // plain change is one add to memory: the count is a plain int, reached
  // through atomic_ref when counts change atomically.
  [[gnu::always_inline]] void referencesInc(bool atomic) const noexcept {
    if (atomic) {
      std::atomic_ref<int>(references_).fetch_add(1, std::memory_order_relaxed);
    } else {
      ++references_;
    }
  }
  [[gnu::always_inline]] void referencesDec(bool atomic) const noexcept {
    bool last;
    if (atomic) {
      last = std::atomic_ref<int>(references_).fetch_sub(1, std::memory_order_acq_rel) == 1;
    } else {
      last = --references_ == 0;
    }
    if (last) [[unlikely]] lastReferenceGone();
  }
  // A relaxed atomic read: while thread-safe pointers are on, other threads
  // may change the count meanwhile.
  int references() const noexcept {
    return std::atomic_ref<int>(references_).load(std::memory_order_relaxed);
  }
  // Takes a reference unless the count is zero (an object whose last
  // reference is going, or one that was never counted); true when taken.
  // Always atomic: the reference registry hands objects to any thread.
  bool zelReferencesTryInc() const noexcept {
    std::atomic_ref<int> const count(references_);
    int seen = count.load(std::memory_order_relaxed);
    while (seen > 0) {
      if (count.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel)) return true;
    }
    return false;
  }

  // The hook for the moment the last reference goes.
  virtual void zeroReferencesIs(bool) {}

  // Set once the last reference went and zeroReferencesIs kept nobody:
  // from then until the object is gone (its destructors run meanwhile),
  // notifiees' links to it read null and its text form names nothing.
  bool zelDying() const noexcept { return (flags_ & kDying) != 0; }

  // Objects that every switch of the process shares (type objects, their
  // attributes, registries) count atomically whatever
  // enableThreadSafePointers says, so that threads running different
  // switches may copy Ptrs to them. Set before the object is shared.
  bool processWide() const noexcept { return (flags_ & kProcessWide) != 0; }
  void processWideIs() const noexcept { flags_ |= kProcessWide; }

  // For the text form of references: a serial that names this object while
  // it lives. `typeName`, when given, is recorded as a type the object was
  // printed as; a reader accepts the serial only with such a type.
  U64 zelRefSerial(String8 const& typeName = String8()) const;

 private:
  void lastReferenceGone() const noexcept;

  friend class NotifierList;
  static constexpr unsigned char kProcessWide = 1;
  static constexpr unsigned char kDying = 2;

  // Plain, or atomic through atomic_ref (see referencesInc).
  alignas(std::atomic_ref<int>::required_alignment) mutable int references_ = 0;
  // Atomic: two threads may print one shared object (trace lines of two
  // activities); the destructor reads it after the last release.
  mutable std::atomic<bool> hasRefSerial_{false};
  // kProcessWide and kDying in one byte, so that a delivery tests both of
  // its notifiee's at once.
  mutable unsigned char flags_ = 0;
};

// A count held on an object for a span (a delivery, a callback, a turn), so
// that a callback that drops the last other reference frees nothing under
// it. None on an object not counted (being built, or not on the heap).
// `threadSafe` is enableThreadSafePointers as the caller read it, once for
// all its holds.
class SpanHold {
 public:
  [[gnu::always_inline]] SpanHold(PtrInterface const* p, bool threadSafe) noexcept
      : p_(p && p->references() > 0 ? p : nullptr), atomic_(p_ && p_->countsAtomically(threadSafe)) {
    if (p_) p_->referencesInc(atomic_);
  }
  [[gnu::always_inline]] ~SpanHold() {
    if (p_) p_->referencesDec(atomic_);
  }
  SpanHold(SpanHold const&) = delete;
  SpanHold& operator=(SpanHold const&) = delete;

 private:
  PtrInterface const* p_;
  bool atomic_;
};

template <class T>
class Ptr {
 public:
  using element_type = T;

  Ptr() noexcept = default;
  Ptr(std::nullptr_t) noexcept {}                              // NOLINT
  // Copies and releases are forced inline for the reason given at
  // referencesInc.
  [[gnu::always_inline]] Ptr(T* p) noexcept : p_(p) { if (p_) p_->referencesInc(); }  // NOLINT
  [[gnu::always_inline]] Ptr(Ptr const& o) noexcept : Ptr(o.p_) {}
  Ptr(Ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  [[gnu::always_inline]] Ptr(Ptr<U> const& o) noexcept : Ptr(o.ptr()) {}  // NOLINT
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ptr(Ptr<U>&& o) noexcept : p_(o.release()) {}  // NOLINT
  [[gnu::always_inline]] ~Ptr() { if (p_) p_->referencesDec(); }

  Ptr& operator=(Ptr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  T* ptr() const noexcept { return p_; }
  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // Hands the reference to the caller without releasing it.
  T* release() noexcept { return std::exchange(p_, nullptr); }
  // The converse: takes over a reference that release() handed out.
  static Ptr adopt(T* p) noexcept {
    Ptr out;
    out.p_ = p;
    return out;
  }

  friend bool operator==(Ptr const& a, Ptr const& b) noexcept { return a.p_ == b.p_; }
  template <class U>
  friend bool operator==(Ptr const& a, Ptr<U> const& b) noexcept { return a.p_ == b.ptr(); }
  friend bool operator==(Ptr const& a, T const* b) noexcept { return a.p_ == b; }
  friend bool operator==(Ptr const& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

template <class T, class U>
Ptr<T> ptr_cast(Ptr<U> const& p) noexcept {
  return Ptr<T>(dynamic_cast<T*>(p.ptr()));
}

// ---------------------------------------------------------------------------
// A named object with a change counter that its writers increment.

class Entity : public PtrInterface {
 public:
  class NotifieeConst;

  explicit Entity(Name name) : name_(std::move(name)) {}

  Name const& name() const noexcept { return name_; }
  U64 changeCount() const noexcept { return changeCount_; }
  void changeCountInc() const noexcept { ++changeCount_; }

  // The name of one of the entity's attributes; the base names none.
  virtual String8 attributeString(AttributeId) const { return String8(); }

 private:
  Name name_;
  mutable U64 changeCount_ = 0;
};

// The nesting depth of Expect scopes on this thread. Every delivery opens a
// scope per notifiee, so it is read inline: constinit spares the
// thread-local wrapper call, and the initial-exec model reads it at a fixed
// offset from the thread pointer instead of asking the dynamic linker. One
// int fits the static TLS room kept for libraries loaded later (as by the
// Python module). Defined once, in the framework's library.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local int zelExpectDepth;

// RAII scope inside which a notifiee's callback runs. The framework counts
// nesting so that a callback can tell it is being delivered to.
class Expect {
 public:
  // `expected` is the number of exceptions the scope expects: always 0 here.
  explicit Expect([[maybe_unused]] int expected) noexcept { ++zelExpectDepth; }
  ~Expect() { --zelExpectDepth; }
  Expect(Expect const&) = delete;
  Expect& operator=(Expect const&) = delete;
  static int depth() noexcept { return zelExpectDepth; }
};

}  // namespace Zel

// fuzz/LibraryFuzzer.cpp - libFuzzer target that drives the library directly:
// the bytes decode to a sequence of input changes over the small universe of
// tests/PropertyModel.h (the same changes as the property test), delivered at
// once or coalesced, to both flavours side by side. After every step where
// no conflict stands, the tables must match the model and both audits must
// pass; teardown must leave nothing behind. A mismatch is printed and aborts.
//
// Decoding (every byte string is a valid input):
//   byte 0      bit 0: conflicting changes are applied too (checks wait);
//               bits 1-3: how many changes come before the roots start
//   then steps  a head byte: bit 7 set, a batch of ((head >> 4) & 7) + 1
//               changes, else one change; each change three bytes:
//               op, then interface and VLAN, then the other VLAN, type, flag
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "PropertyModel.h"

namespace {

using PropertyModel::Change;
using PropertyModel::Op;
using PropertyModel::Step;

constexpr std::size_t kMaxSteps = 64;

class Reader {
 public:
  Reader(std::uint8_t const* data, std::size_t size) : data_(data), size_(size) {}
  bool more() const noexcept { return at_ < size_; }
  std::uint8_t next() noexcept { return at_ < size_ ? data_[at_++] : 0; }

  Change change() {
    std::uint8_t const op = next();
    std::uint8_t const a = next();
    std::uint8_t const b = next();
    return Change(static_cast<Op>(op % static_cast<int>(Op::count)), a % PropertyModel::kIntfs,
                  (a / PropertyModel::kIntfs) % PropertyModel::kMaxVlan + 1, b % (PropertyModel::kMaxVlan + 1),
                  (b / (PropertyModel::kMaxVlan + 1)) % 3, ((b / (3 * (PropertyModel::kMaxVlan + 1))) & 1) != 0);
  }

 private:
  std::uint8_t const* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

[[noreturn]] void fail(std::vector<Step> const& steps, std::string const& why) {
  std::fprintf(stderr, "LibraryFuzzer: %s", why.c_str());
  for (std::size_t k = 0; k < steps.size(); ++k) {
    std::ostringstream os;
    os << "  " << k << ": " << steps[k] << "\n";
    std::fputs(os.str().c_str(), stderr);
  }
  std::abort();
}

void check(PropertyModel::Harness const& h, std::vector<Step> const& steps) {
  if (h.inputs().conflicting()) return;
  if (auto why = h.mismatch()) fail(steps, "after step " + std::to_string(steps.size()) + ":\n" + *why);
  h.verify();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  Reader in(data, size);
  std::uint8_t const head = in.next();
  PropertyModel::Harness h((head & 1) != 0);
  std::vector<Change> initial;
  for (int k = 0; k < ((head >> 1) & 7); ++k) initial.push_back(in.change());
  h.apply(initial);
  h.startRoots();
  std::vector<Step> steps;
  check(h, steps);
  while (in.more() && steps.size() < kMaxSteps) {
    std::uint8_t const stepHead = in.next();
    Step step;
    step.batch = (stepHead & 0x80) != 0;
    std::size_t const n = step.batch ? ((stepHead >> 4) & 7) + 1U : 1U;
    for (std::size_t k = 0; k < n; ++k) step.changes.push_back(in.change());
    steps.push_back(step);
    h.apply(step);
    check(h, steps);
  }
  if (auto why = h.teardown()) fail(steps, "teardown:\n" + *why);
  h.startRoots();
  check(h, steps);
  if (auto why = h.teardown()) fail(steps, "second teardown:\n" + *why);
  return 0;
}

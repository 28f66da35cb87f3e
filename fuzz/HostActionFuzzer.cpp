// fuzz/HostActionFuzzer.cpp - libFuzzer target of random legal host actions
// on both flavours (tests/PropertyHostActions.h): roots, tables, inputs,
// children and VLAN sets made, held and released in any order, and
// callbacks (table and VLAN-set notifiees, a trace writer) that act in the
// middle of the library's work. A table that differs from a fresh root's
// while nothing conflicts is printed and aborts; a sanitizer report or an
// internal check ends the process by itself.
//
// Decoding (every byte string is a valid input): each action is an op byte
// and an argument byte, input changes three more bytes; callbacks take their
// actions from the same stream, as they fire.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "PropertyHostActions.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  HostActions::Driver driver(data, size);
  if (auto why = driver.run()) {
    std::fprintf(stderr, "HostActionFuzzer: %s", why->c_str());
    std::abort();
  }
  return 0;
}

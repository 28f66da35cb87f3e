// tools/InputWriter.h - publishing a scenario's entries through the platform
// components' writers, as every host of the command (run, serve) does.
//
// Each writer notifies the component's reactors as host-api.md says; an
// equal value notifies nothing, so rewriting an unchanged entry is free.
//
//   intfvlan::InputWriter inputs{*config, *pvlanLibState};
//   if (!inputs.exists(e)) inputs.create(e);
//   for (auto const& w : writes) inputs.write(e, w);
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Bridging.h"
#include "platform/PrivateVlanLib.h"
#include "tools/Scenario.h"

namespace intfvlan {

class InputWriter {
 public:
  // Both components outlive the writer.
  InputWriter(Bridging::Config& config, PrivateVlanLib::LibState& pvlan) : config_(config), pvlan_(pvlan) {}

  bool exists(EntryRef const& e) const;
  void create(EntryRef const& e);
  // The entry exists: create() it first.
  void write(EntryRef const& e, FieldWrite const& w);
  // Removes the entry, or with `secondary` one key of its secondaryVlan; an
  // absent one is no error.
  void remove(EntryRef const& e, std::optional<std::uint16_t> secondary = std::nullopt);
  // Makes an existing entry hold exactly `writes`: each field not written
  // goes back to its default, each secondary not listed goes.
  void replace(EntryRef const& e, std::vector<FieldWrite> const& writes);

 private:
  Bridging::Config& config_;
  PrivateVlanLib::LibState& pvlan_;
};

}  // namespace intfvlan

// tools/serve/Service.h - `intfvlan serve`: keeps one root's table current
// on a Redis state store.
//
// It follows the configuration database through keyspace notifications on
// one connection and sends its commands on another. Notifications that
// arrive together are one burst: each key named is read afresh, the burst
// is applied inside one deferred delivery, and everything the burst changes
// in the state database is one MULTI/EXEC that also appends one entry to the
// `changes` stream. After every (re)connect it reads both databases again
// (SCAN) and writes only the difference. Redis being away never ends it;
// SIGTERM or SIGINT do (status 0), leaving the state database as it is.
//
//   intfvlan::ServeOptions options;
//   options.address = std::get<intfvlan::RedisAddress>(intfvlan::parseRedisUrl(url));
//   return intfvlan::serve(options, std::cerr);
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "tools/Runner.h"
#include "tools/serve/RedisLink.h"

namespace intfvlan {

enum class LogLevel : std::uint8_t { error, warn, info, debug };

struct ServeOptions {
  RedisAddress address;
  std::optional<std::string> password;  // never written anywhere
  int configDb = 4;
  int stateDb = 6;
  Flavours flavour = Flavours::single;
  bool explicitPvlan = false;
  bool verify = false;
  LogLevel logLevel = LogLevel::info;
  std::string version;
};

// Largest configuration key read: fields (an SVI mapping lists at most 4094
// secondaries) and bytes of one field name or value. A larger key is
// refused before it is read, so no key can make the service grow without
// bound.
inline constexpr int kMaxConfigFields = 4100;
inline constexpr int kMaxConfigFieldBytes = 256;
// Distinct keys taken into one burst; the rest wait for the next.
inline constexpr std::size_t kMaxBurstKeys = 10000;

// Runs until SIGTERM or SIGINT: 0; 2 when the server refuses to report
// keyspace notifications; 1 when an audit (--verify) fails.
int serve(ServeOptions const& options, std::ostream& log);

}  // namespace intfvlan

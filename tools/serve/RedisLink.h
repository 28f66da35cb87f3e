// tools/serve/RedisLink.h - one connection to a Redis server, over hiredis.
//
// The service keeps two: one subscribed to keyspace notifications, one for
// commands. A link that fails closes itself; the caller reconnects. The
// password is held only while connecting and never enters an error text.
//
//   intfvlan::RedisLink link;
//   if (auto problem = link.open(address, password)) log(*problem);
//   auto reply = link.command({"HGETALL", "switchIntfConfig|Ethernet1"});
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <hiredis/hiredis.h>

namespace intfvlan {

// Where the server listens: `unix://PATH` or `redis://[USER@]HOST[:PORT]`.
struct RedisAddress {
  std::string unixPath;  // set for unix://
  std::string host;
  int port = 6379;
  std::string user;  // empty: the default user
};

// The address, or why `url` names none. A URL that carries a password
// (`redis://user:secret@host`) is refused without quoting it.
std::variant<RedisAddress, std::string> parseRedisUrl(std::string const& url);

struct ReplyFree {
  void operator()(redisReply* r) const { freeReplyObject(r); }
};
using Reply = std::unique_ptr<redisReply, ReplyFree>;

// The text of an error or status reply, or of a string one.
std::string replyText(redisReply const& r);

class RedisLink {
 public:
  RedisLink() = default;
  RedisLink(RedisLink const&) = delete;
  RedisLink& operator=(RedisLink const&) = delete;
  ~RedisLink() { close(); }

  // Connects, authenticates when `password` is set, and selects `db`
  // (-1: none). nullopt when done, else why not (the link stays closed).
  std::optional<std::string> open(RedisAddress const& address, std::optional<std::string> const& password, int db);
  void close();
  bool isOpen() const { return context_ != nullptr; }
  int fd() const { return context_ ? context_->fd : -1; }
  // Why the link last failed.
  std::string const& problem() const { return problem_; }

  // One command and its reply; null when the link failed (it is closed then).
  Reply command(std::vector<std::string> const& args);
  // Every command sent at once, then every reply read: one round trip.
  // Empty when the link failed.
  std::vector<Reply> pipeline(std::vector<std::vector<std::string>> const& commands);

  // For a subscribed link: sends a command without waiting.
  bool send(std::vector<std::string> const& args);
  // Reads what the socket holds without blocking; false when the link failed.
  bool readAvailable();
  // The next complete reply already read, or null.
  Reply nextReply();
  // Blocks until the next reply; null when the link failed.
  Reply awaitReply();

 private:
  void fail(std::string why);
  redisContext* context_ = nullptr;
  std::string problem_;
};

}  // namespace intfvlan

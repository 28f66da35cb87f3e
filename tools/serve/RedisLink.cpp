// tools/serve/RedisLink.cpp - connecting, commands and pipelines over hiredis.
#include "tools/serve/RedisLink.h"

#include <sys/time.h>

#include <cstring>

namespace intfvlan {

namespace {

// Only decimal digits from 1 to 65535.
std::optional<int> portNumber(std::string const& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  int const n = std::stoi(text);
  if (n < 1 || n > 65535) return std::nullopt;
  return n;
}

void appendCommand(redisContext* c, std::vector<std::string> const& args) {
  std::vector<char const*> argv;
  std::vector<std::size_t> lengths;
  for (auto const& a : args) {
    argv.push_back(a.data());
    lengths.push_back(a.size());
  }
  redisAppendCommandArgv(c, static_cast<int>(argv.size()), argv.data(), lengths.data());
}

}  // namespace

std::variant<RedisAddress, std::string> parseRedisUrl(std::string const& url) {
  RedisAddress a;
  if (url.rfind("unix://", 0) == 0) {
    a.unixPath = url.substr(7);
    if (a.unixPath.empty()) return std::string("--redis: unix:// names no socket path");
    return a;
  }
  if (url.rfind("redis://", 0) != 0) return std::string("--redis: expected unix://PATH or redis://[USER@]HOST[:PORT]");
  std::string rest = url.substr(8);
  if (auto const slash = rest.find('/'); slash != std::string::npos) {
    return std::string("--redis: a database goes in --config-db and --state-db, not in the URL");
  }
  if (auto const at = rest.rfind('@'); at != std::string::npos) {
    a.user = rest.substr(0, at);
    rest = rest.substr(at + 1);
    // The secret stays out of the command line, and out of this message.
    if (a.user.find(':') != std::string::npos) {
      return std::string("--redis: the URL must not carry a password; use --password-file or INTFVLAN_REDIS_PASSWORD");
    }
  }
  a.host = rest;
  if (auto const colon = rest.rfind(':'); colon != std::string::npos && rest.find(']') == std::string::npos) {
    auto const port = portNumber(rest.substr(colon + 1));
    if (!port) return std::string("--redis: the port must be a number from 1 to 65535");
    a.port = *port;
    a.host = rest.substr(0, colon);
  }
  if (a.host.empty()) return std::string("--redis: the URL names no host");
  return a;
}

std::string replyText(redisReply const& r) {
  if (r.type == REDIS_REPLY_STRING || r.type == REDIS_REPLY_STATUS || r.type == REDIS_REPLY_ERROR) {
    return std::string(r.str, r.len);
  }
  return "";
}

std::optional<std::string> RedisLink::open(RedisAddress const& address, std::optional<std::string> const& password,
                                           int db) {
  close();
  timeval const timeout{2, 0};
  context_ = address.unixPath.empty() ? redisConnectWithTimeout(address.host.c_str(), address.port, timeout)
                                      : redisConnectUnixWithTimeout(address.unixPath.c_str(), timeout);
  if (!context_) {
    problem_ = "cannot connect: out of memory";
    return problem_;
  }
  if (context_->err) {
    fail("cannot connect: " + std::string(context_->errstr));
    return problem_;
  }
  // A blocked server must not hang the service; a read that times out
  // fails the link, which is then reopened.
  timeval const commandTimeout{10, 0};
  redisSetTimeout(context_, commandTimeout);
  if (password) {
    std::vector<std::string> auth{"AUTH"};
    if (!address.user.empty()) auth.push_back(address.user);
    auth.push_back(*password);
    Reply r = command(auth);
    auth.back().assign(auth.back().size(), '\0');
    if (!r) return problem_;
    if (r->type == REDIS_REPLY_ERROR) {
      fail("cannot authenticate: " + replyText(*r));
      return problem_;
    }
  }
  if (db >= 0) {
    Reply r = command({"SELECT", std::to_string(db)});
    if (!r) return problem_;
    if (r->type == REDIS_REPLY_ERROR) {
      fail("cannot select database " + std::to_string(db) + ": " + replyText(*r));
      return problem_;
    }
  }
  return std::nullopt;
}

void RedisLink::close() {
  if (context_) redisFree(context_);
  context_ = nullptr;
}

void RedisLink::fail(std::string why) {
  problem_ = std::move(why);
  close();
}

Reply RedisLink::command(std::vector<std::string> const& args) {
  if (!context_) return nullptr;
  appendCommand(context_, args);
  return awaitReply();
}

std::vector<Reply> RedisLink::pipeline(std::vector<std::vector<std::string>> const& commands) {
  std::vector<Reply> replies;
  if (!context_) return replies;
  for (auto const& c : commands) appendCommand(context_, c);
  for (std::size_t i = 0; i < commands.size(); ++i) {
    Reply r = awaitReply();
    if (!r) return {};
    replies.push_back(std::move(r));
  }
  return replies;
}

bool RedisLink::send(std::vector<std::string> const& args) {
  if (!context_) return false;
  appendCommand(context_, args);
  int done = 0;
  while (!done) {
    if (redisBufferWrite(context_, &done) != REDIS_OK) {
      fail("connection lost: " + std::string(context_->errstr));
      return false;
    }
  }
  return true;
}

bool RedisLink::readAvailable() {
  if (!context_) return false;
  if (redisBufferRead(context_) != REDIS_OK) {
    fail("connection lost: " + std::string(context_->errstr[0] ? context_->errstr : "closed by the server"));
    return false;
  }
  return true;
}

Reply RedisLink::nextReply() {
  if (!context_) return nullptr;
  void* r = nullptr;
  if (redisGetReplyFromReader(context_, &r) != REDIS_OK) {
    fail("connection lost: " + std::string(context_->errstr));
    return nullptr;
  }
  return Reply(static_cast<redisReply*>(r));
}

Reply RedisLink::awaitReply() {
  if (!context_) return nullptr;
  void* r = nullptr;
  if (redisGetReply(context_, &r) != REDIS_OK || !r) {
    fail("connection lost: " + std::string(context_->errstr[0] ? context_->errstr : "closed by the server"));
    return nullptr;
  }
  return Reply(static_cast<redisReply*>(r));
}

}  // namespace intfvlan

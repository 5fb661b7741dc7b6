#pragma once
// The stub chat-completions service of the end-to-end tests
// (tests/llm_stub_server.py on 127.0.0.1), started for one test, and the
// options that point the program at it.

#include <sys/types.h>

#include <string>
#include <vector>

#include "core/records/json/json_value.h"
#include "tests/cli_runner.h"

namespace e2e {

// Answers every request with `status` and `reply` and records each request;
// it ends when its standard input closes (on destruction).
class StubService {
 public:
  StubService(int status, const std::string& reply);
  ~StubService();
  StubService(const StubService&) = delete;
  StubService& operator=(const StubService&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + port_ + "/v1"; }

  // The requests received, one JSON object each: "path", "authorization",
  // "content_type" and "body".
  std::vector<core::records::json::JsonValue> requests() const;

 private:
  std::string log_path() const { return (dir_.path() / "requests.log").string(); }

  TempDir dir_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::string port_;
};

// The model's reply (a JSON string literal) wrapped as a chat-completions
// answer.
std::string chat_reply(const std::string& content_json_string);

// The same for a content given as plain text.
std::string chat_reply_with(const std::string& content);

// The API key of the model calls: with a "/", which JSON may escape.
inline constexpr char kServiceKey[] = "sk-e2e/key-7";

// The global options that send the model calls to `base_url` with the model
// "m" and the key kServiceKey.
std::vector<std::string> service_options(const std::string& base_url);

// `options` without the machine's proxy variables, so that requests to
// 127.0.0.1 go straight to the stub.
RunOptions without_proxies(RunOptions options);

}  // namespace e2e

/*
 * Runs a Python stub server as a child process for as long as a StubService object lives. The
 * constructor stores the reply in a temporary folder, starts the child with two pipes and takes
 * the port from its first output line, so base_url() is usable once construction succeeds. The
 * child gets the path of requests.log, which requests() later parses line by line. The free
 * functions build reply bodies, command options and an environment for the command under test.
 */
#include "tests/llm_stub_service.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "core/records/json/json_reader.h"
#include "core/records/json/json_writer.h"

extern char** environ;

namespace e2e {

StubService::StubService(int status, const std::string& reply) {
  dir_.write("reply.json", reply);
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // These closes must follow the dup2 actions. A child that kept in[1] would hold its own input
  // open and never see it end.
  for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<std::string> args = {"python3", LUMARQ_SOURCE_DIR "/tests/llm_stub_server.py", std::to_string(status),
                                   (dir_.path() / "reply.json").string(), log_path()};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  // With the parent's copy closed, a child that exits before printing a port ends the read loop
  // instead of blocking it.
  close(out[1]);
  stdin_fd_ = in[1];
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error(std::string("cannot start python3: ") + std::strerror(rc));
  }
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  if (line.empty()) throw std::runtime_error("the stub service gave no port");
  port_ = line;
}

StubService::~StubService() {
  // Closing comes first because the child runs until its input ends; waiting first would block
  // forever.
  close(stdin_fd_);
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

std::vector<core::records::json::JsonValue> StubService::requests() const {
  std::vector<core::records::json::JsonValue> out;
  std::istringstream log(dir_.read("requests.log"));
  for (std::string line; std::getline(log, line);) {
    auto value = core::records::json::parse_json(line);
    if (!value) throw std::runtime_error("bad log line: " + line);
    out.push_back(std::move(*value));
  }
  return out;
}

std::string chat_reply(const std::string& content_json_string) {
  return R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":)" + content_json_string + "}}]}";
}

std::string chat_reply_with(const std::string& content) {
  return chat_reply(core::records::json::to_json_text(core::records::json::JsonValue(content),
                                                      core::records::json::JsonStyle::Compact));
}

std::vector<std::string> service_options(const std::string& base_url) {
  return {"--llm-enabled", "--llm-base-url", base_url, "--llm-model", "m", "--llm-api-key", kServiceKey};
}

RunOptions without_proxies(RunOptions options) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    options.env[name] = std::nullopt;
  }
  return options;
}

}  // namespace e2e

/*
 * Plays a scripted HTTP server for client tests, one connection at a time on a single background
 * thread. The constructor opens the listening socket and starts the thread, which accepts a
 * connection, reads one request, picks the reply by the number of requests recorded so far, and
 * closes. The test thread and the server thread share the stop flag and the recorded requests,
 * both guarded by one mutex. Socket waits are short polls and scripted waits sleep on a condition
 * variable, so the destructor can stop and join the thread without waiting for a client.
 */
#pragma once
// Test helper: a small HTTP/1.1 server on 127.0.0.1 in a thread of the test.
// It answers each connection's one request with the next scripted reply (the
// last one again once the script is used up), closes the connection, and
// records every request. A reply can wait before its head or its body, close
// the connection instead of answering, or declare a longer body than it
// sends. Waits end early when the server is destroyed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cli::test_util {

struct ServerReply {
  int status = 200;
  std::string body{};
  std::vector<std::pair<std::string, std::string>> headers{};  // e.g. {"Location", "..."}
  std::chrono::milliseconds wait_before_head{0};
  std::chrono::milliseconds wait_before_body{0};
  bool close_without_reply = false;
  // A declared 10 with the body "abc" makes the client see the connection close 7 bytes early.
  std::optional<size_t> declared_length{};  // Content-Length when it differs from the body's
};

struct RecordedRequest {
  std::string method;
  std::string target;                          // as on the request line
  // A header sent twice keeps only its last value, since parse_head assigns by name.
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;

  // The name must be given in lower case, as the keys are stored. A missing header and an empty
  // one both give "", which read_request relies on for requests without a body length.
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class TestHttpServer {
 public:
  explicit TestHttpServer(std::vector<ServerReply> script) : script_(std::move(script)) {
    // At least one reply must exist, because handle() computes script_.size() - 1. An empty script
    // therefore answers 200 with an empty body.
    if (script_.empty()) script_.push_back({});
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in `addr` is still 0, so the system picks a free one and getsockname writes it
    // back. Listening starts before the constructor returns, so a client can connect even before
    // the thread first accepts. The socket is closed by hand on failure because the destructor
    // does not run for a constructor that throws.
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ::close(listen_fd_);
      throw std::runtime_error("bind failed");
    }
    port_ = ntohs(addr.sin_port);
    // Started last, when the socket and port that the thread and the test use are set.
    thread_ = std::thread([this] { serve(); });
  }

  ~TestHttpServer() {
    {
      // Setting the flag under the mutex keeps a wait() that has just checked it from missing the
      // notification and sleeping its full time.
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    wake_.notify_all();
    // The join comes before the socket is closed and the members are destroyed, as serve() uses
    // them until it returns.
    thread_.join();
    ::close(listen_fd_);
  }

  // The thread holds this object's address and the object owns the socket, so it cannot be copied.
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}"
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Returns a copy taken under the lock, since the server thread may append while the test looks
  // at the result.
  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  bool stopping() const {
    std::lock_guard lock(mu_);
    return stopping_;
  }

  // Waits `d` or until the server stops; false when it stops.
  bool wait(std::chrono::milliseconds d) {
    std::unique_lock lock(mu_);
    // wait_for returns the value of the predicate, true when stopping, hence the negation. A wait
    // of 0 ms returns at once and still reports a stop.
    return !wake_.wait_for(lock, d, [this] { return stopping_; });
  }

  void serve() {
    while (!stopping()) {
      pollfd p{listen_fd_, POLLIN, 0};
      // The 20 ms limit bounds how long a stop can go unnoticed. A timeout and an error both lead
      // back to the loop condition.
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      handle(fd);
      ::close(fd);
    }
  }

  // Reads until the head is complete and the body has Content-Length bytes.
  std::optional<RecordedRequest> read_request(int fd) {
    std::string data;
    size_t head_end = std::string::npos;
    size_t body_length = 0;
    char buf[65536];
    while (true) {
      // The 4 is the blank line's "\r\n\r\n". A head of 50 bytes with a Content-Length of 10 is
      // complete at 64 bytes.
      if (head_end != std::string::npos && data.size() >= head_end + 4 + body_length) break;
      pollfd p{fd, POLLIN, 0};
      // Checked on each turn, so a client that connects and sends nothing cannot hold up the
      // destructor's join.
      if (stopping()) return std::nullopt;
      if (::poll(&p, 1, 20) <= 0) continue;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return std::nullopt;
      data.append(buf, static_cast<size_t>(n));
      // Searches all the data again after each read, because the separator may be split between
      // two of them.
      if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
        RecordedRequest request = parse_head(data.substr(0, head_end));
        // The leading "0" turns a missing header into 0 and leaves a number unchanged: "12"
        // becomes "012", which stoul reads in base 10 as 12.
        body_length = std::stoul("0" + request.header("content-length"));
      }
    }
    RecordedRequest request = parse_head(data.substr(0, head_end));
    request.body = data.substr(head_end + 4, body_length);
    return request;
  }

  static RecordedRequest parse_head(const std::string& head) {
    RecordedRequest request;
    size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    size_t sp1 = first.find(' ');
    size_t sp2 = first.find(' ', sp1 + 1);
    request.method = first.substr(0, sp1);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4,
    // "/a".
    request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    // `pos` stands on the line break before the next header, hence the step of 2. The last line
    // has no break after it, so `end` becomes npos and ends the loop.
    for (size_t pos = line_end; pos != std::string::npos && pos < head.size();) {
      size_t start = pos + 2;
      size_t end = head.find("\r\n", start);
      std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        // The unsigned char parameter keeps bytes above 127 from reaching tolower as negative
        // values.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        size_t value = line.find_first_not_of(' ', colon + 1);
        request.headers[name] = value == std::string::npos ? "" : line.substr(value);
      }
      pos = end;
    }
    return request;
  }

  void send_all(int fd, const std::string& data) {
    for (size_t sent = 0; sent < data.size();) {
      // send may take only part of the data, so the loop goes on from `sent`. MSG_NOSIGNAL turns a
      // write to a closed connection into an error return, where SIGPIPE would end the test
      // process.
      ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  void handle(int fd) {
    auto request = read_request(fd);
    if (!request) return;
    ServerReply reply;
    {
      std::lock_guard lock(mu_);
      // Must come before the push, as the count of earlier requests is the index: with two
      // replies, requests 1, 2 and 3 get entries 0, 1 and 1. Recording before anything is sent
      // means that a client holding an answer finds its request in requests().
      reply = script_[std::min(requests_.size(), script_.size() - 1)];
      requests_.push_back(std::move(*request));
    }
    // A connection closed without a reply has still been recorded and has used up its script
    // entry.
    if (reply.close_without_reply || !wait(reply.wait_before_head)) return;
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    head += "Content-Length: " + std::to_string(reply.declared_length.value_or(reply.body.size())) + "\r\n";
    head += "Connection: close\r\n\r\n";
    send_all(fd, head);
    // The head is already sent here, so the client has the status and headers while the body
    // stalls.
    if (!wait(reply.wait_before_body)) return;
    send_all(fd, reply.body);
  }

  std::vector<ServerReply> script_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  // Guards stopping_ and requests_; mutable so that const readers can lock it. script_ needs no
  // lock because it does not change once the thread runs.
  mutable std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

}  // namespace cli::test_util

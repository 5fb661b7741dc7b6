#pragma once
// The HTTP exchange of the chat-completions client behind a narrow
// interface: one blocking POST of a JSON body with a bearer key, giving the
// reply's status and raw body. The real transport is libcurl inside the
// module liblumarq_http.so (cli/http_module/), opened on the first post, so
// that no command but those calling the model loads libcurl; unit tests use
// fakes, or the module against a server of their own on 127.0.0.1.
//
// The module's rules, which no caller can loosen: HTTP/1.1 over http or https only,
// redirects followed (at most 10, each one re-sending the same POST with its
// body, whatever its status) but never from https to http, the
// authorization header never sent to another host or port after a redirect,
// TLS peers verified against the system's roots, proxies taken from the
// environment (http_proxy, https_proxy, all_proxy, no_proxy), the reply body
// read up to a cap.
//
// The bearer token is a secret: transports never put it into a description.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace cli {

// What a post allows unless it says otherwise: two minutes for the whole
// exchange, 64 MiB of reply body.
inline constexpr std::chrono::milliseconds kDefaultHttpTimeout{120000};
inline constexpr size_t kDefaultMaxReplyBytes = size_t{64} << 20;

struct HttpPost {
  std::string url;
  std::string bearer_token;  // sent as "authorization: Bearer {token}"
  std::string body;          // sent with "content-type: application/json"
  // Counted from the start of the connection to the end of the reply body.
  std::chrono::milliseconds timeout = kDefaultHttpTimeout;
  size_t max_body_bytes = kDefaultMaxReplyBytes;
};

struct HttpReply {
  long status = 0;   // of the final reply, after redirects
  std::string body;  // raw bytes
};

// Where an exchange failed.
enum class HttpStage {
  Create,  // the client could not be built
  Send,    // URL, connection, TLS, sending, or nothing up to the reply's head
  Read,    // the reply's body (time-out and the size cap included)
};

struct HttpFailure {
  HttpStage stage = HttpStage::Send;
  std::string description;  // the client's own words

  bool operator==(const HttpFailure&) const = default;
};

using HttpResult = tl::expected<HttpReply, HttpFailure>;

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // One exchange; never throws.
  [[nodiscard]] virtual HttpResult post_json(const HttpPost& post) const = 0;
};

// The table that the module exports through its entry function. Module and
// program come from one build, so the table passes C++ types.
struct HttpModuleApi {
  HttpResult (*post_json)(const HttpPost& post);
};
inline constexpr std::string_view kHttpModuleFile = "liblumarq_http.so";
inline constexpr const char* kHttpModuleEntry = "lumarq_http_api";

// The transport of the module beside the executable. When the module cannot
// be loaded, every post fails at Create with the loader's message.
const HttpTransport& module_http_transport();

// The loader's message (naming the module) when the module cannot be loaded
// beside the executable; nothing when it loads.
std::optional<std::string> http_module_missing();

// The standard reason phrase of a status code ("Not Found"), or "" for a
// code without one.
std::string_view http_reason_phrase(long status);

}  // namespace cli

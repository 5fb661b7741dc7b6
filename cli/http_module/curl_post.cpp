// liblumarq_http.so: the libcurl transport of the chat-completions client
// (cli/http_transport.h). Only this module links libcurl; the program opens
// it when a command first calls the model.

#include <curl/curl.h>

#include <strings.h>

#include <memory>
#include <string>
#include <string_view>

#include "cli/http_transport.h"

namespace cli {
namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

// What the callbacks learn during one exchange.
struct Exchange {
  size_t max_body_bytes = 0;
  std::string body;
  long head_status = 0;            // the status line of the reply being received
  bool head_has_location = false;  // that reply names a Location
  bool head_done = false;          // the final reply's head has arrived
  bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  size_t length = size * count;
  if (length > exchange->max_body_bytes - exchange->body.size()) {
    exchange->too_large = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  exchange->body.append(data, length);
  return length;
}

// Header lines, one per call: a status line starts each reply (interim 1xx
// replies and followed redirects included), an empty line ends its head.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    long status = 0;
    size_t pos = line.find(' ');
    for (pos = pos == std::string_view::npos ? line.size() : pos + 1; pos < line.size(); ++pos) {
      if (line[pos] < '0' || line[pos] > '9' || status > 999) break;
      status = status * 10 + (line[pos] - '0');
    }
    exchange->head_status = status;
    exchange->head_has_location = false;
    exchange->head_done = false;
    exchange->body.clear();  // the body of an earlier reply in a redirect chain is not the reply
  } else if (line == "\r\n" || line == "\n") {
    // A redirect that is followed is not the final reply.
    bool redirect = exchange->head_status / 100 == 3 && exchange->head_has_location;
    exchange->head_done = exchange->head_status >= 200 && !redirect;
  } else if (line.size() > 9 && strncasecmp(line.data(), "location:", 9) == 0) {
    exchange->head_has_location = true;
  }
  return size * count;
}

HttpFailure failure(HttpStage stage, std::string description) { return HttpFailure{stage, std::move(description)}; }

// The URL's scheme when it parses and is http or https.
tl::expected<std::string, HttpFailure> checked_scheme(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return tl::unexpected(failure(HttpStage::Create, "out of memory"));
  CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK)
    return tl::unexpected(failure(HttpStage::Send, std::string("invalid URL: ") + curl_url_strerror(rc)));
  char* raw = nullptr;
  rc = curl_url_get(handle.get(), CURLUPART_SCHEME, &raw, 0);
  std::unique_ptr<char, CurlTextDeleter> scheme(raw);
  if (rc != CURLUE_OK)
    return tl::unexpected(failure(HttpStage::Send, std::string("invalid URL: ") + curl_url_strerror(rc)));
  std::string text(scheme.get());
  if (text != "http" && text != "https") {
    return tl::unexpected(
        failure(HttpStage::Send, "unsupported URL scheme \"" + text + "\": only http and https are allowed"));
  }
  return text;
}

HttpResult post_json(const HttpPost& post) {
  static const CURLcode global_init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global_init != CURLE_OK) return tl::unexpected(failure(HttpStage::Create, curl_easy_strerror(global_init)));

  auto scheme = checked_scheme(post.url);
  if (!scheme) return tl::unexpected(std::move(scheme.error()));

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return tl::unexpected(failure(HttpStage::Create, "curl_easy_init failed"));
  std::unique_ptr<curl_slist, HeaderListDeleter> headers;
  for (const std::string& header : {"authorization: Bearer " + post.bearer_token,
                                    std::string("content-type: application/json"), std::string("expect:")}) {
    curl_slist* list = curl_slist_append(headers.get(), header.c_str());
    if (!list) return tl::unexpected(failure(HttpStage::Create, "out of memory"));
    headers.release();
    headers.reset(list);
  }

  Exchange exchange;
  exchange.max_body_bytes = post.max_body_bytes;
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* h = easy.get();
  // An https URL may be redirected to https only; an http URL to either.
  const char* redirect_protocols = *scheme == "https" ? "https" : "http,https";
  bool set = curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_URL, post.url.c_str()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, redirect_protocols) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
             // A followed 301, 302 or 303 sends the same POST again, body and all,
             // never a GET that the service would take for an empty request.
             curl_easy_setopt(h, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL)) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(post.timeout.count())) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post.body.size())) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_POSTFIELDS, post.body.data()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange) == CURLE_OK;
  if (!set) {
    return tl::unexpected(failure(HttpStage::Create, error_text[0] ? error_text : "a client option was refused"));
  }

  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    HttpStage stage = exchange.head_done ? HttpStage::Read : HttpStage::Send;
    if (exchange.too_large) {
      return tl::unexpected(failure(
          HttpStage::Read, "the reply is too large (more than " + std::to_string(post.max_body_bytes) + " bytes)"));
    }
    return tl::unexpected(failure(stage, error_text[0] ? error_text : curl_easy_strerror(rc)));
  }
  HttpReply reply;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  reply.body = std::move(exchange.body);
  return reply;
}

}  // namespace
}  // namespace cli

extern "C" __attribute__((visibility("default"))) const cli::HttpModuleApi* lumarq_http_api() {
  static const cli::HttpModuleApi api{&cli::post_json};
  return &api;
}

#pragma once
// On-demand loading of the program's own shared modules.
//
// Libraries that only a few commands need (the document readers of import,
// the HTTP client of the model) would cost every process their dynamic
// loading time at start-up. They live instead in small shared modules built
// beside the executable and opened with dlopen when a command first needs
// them. A module exports one C function that returns a table of function
// pointers; module and program are built by the same compiler from the same
// tree, so the table may pass C++ types.
//
// Modules are found in the folder of the running executable
// (/proc/self/exe), never on a search path. They stay loaded until the
// process ends.

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace core::base {

// An opened module; closes it when destroyed.
class DynamicModule {
 public:
  DynamicModule() = default;
  DynamicModule(DynamicModule&& other) noexcept;
  DynamicModule& operator=(DynamicModule&& other) noexcept;
  DynamicModule(const DynamicModule&) = delete;
  DynamicModule& operator=(const DynamicModule&) = delete;
  ~DynamicModule();

  // Opens the file `file_name` (e.g. "liblumarq_docreaders.so") in the
  // executable's folder. Fails with a message naming the file and dlerror's
  // text.
  [[nodiscard]] static tl::expected<DynamicModule, std::string> open_beside_executable(std::string_view file_name);

  // Opens the module at `path` as given (tests).
  [[nodiscard]] static tl::expected<DynamicModule, std::string> open_path(const std::string& path);

  // The address of the exported symbol `name`, or a message when it is
  // missing.
  [[nodiscard]] tl::expected<void*, std::string> symbol(const char* name) const;

  bool is_open() const { return handle_ != nullptr; }

 private:
  explicit DynamicModule(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}

  void* handle_ = nullptr;
  std::string path_;
};

// The folder of the running executable, with a trailing "/"; empty when it
// cannot be read.
std::string executable_folder();

// Loads `file_name` beside the executable once per process and returns the
// table of function pointers that its `entry` function returns. Thread-safe;
// a failure is not cached, so a later call tries again. The table lives until
// the process ends.
//
//   const DocReadersApi* api = load_module_api<DocReadersApi>("liblumarq_docreaders.so",
//                                                             "lumarq_docreaders_api");
template <typename Api>
[[nodiscard]] tl::expected<const Api*, std::string> load_module_api(std::string_view file_name, const char* entry);

// Untyped form of load_module_api.
[[nodiscard]] tl::expected<const void*, std::string> load_module_table(std::string_view file_name, const char* entry);

template <typename Api>
tl::expected<const Api*, std::string> load_module_api(std::string_view file_name, const char* entry) {
  auto table = load_module_table(file_name, entry);
  if (!table) return tl::unexpected(std::move(table.error()));
  return static_cast<const Api*>(*table);
}

}  // namespace core::base

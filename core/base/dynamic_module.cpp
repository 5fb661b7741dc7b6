/*
 * Opens shared modules with dlopen and hands out the function tables they return.
 * load_module_table finds the file through executable_folder, looks up the entry function, calls
 * it and stores module and table together in a process-wide map, so later calls with the same file
 * and entry skip the loading. DynamicModule owns the dlopen handle; a move empties the source, so
 * the handle is closed once.
 */
#include "core/base/dynamic_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <utility>

namespace core::base {
namespace {

std::string last_dl_error() {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : std::string("unknown error");
}

}  // namespace

DynamicModule::DynamicModule(DynamicModule&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

DynamicModule& DynamicModule::operator=(DynamicModule&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

DynamicModule::~DynamicModule() {
  if (handle_ != nullptr) dlclose(handle_);
}

tl::expected<DynamicModule, std::string> DynamicModule::open_path(const std::string& path) {
  // RTLD_NOW makes an unresolved function fail here rather than at a later call; RTLD_NODELETE
  // keeps the code mapped after dlclose, so pointers into it stay valid.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) return tl::unexpected("cannot load module " + path + ": " + last_dl_error());
  return DynamicModule(handle, path);
}

tl::expected<DynamicModule, std::string> DynamicModule::open_beside_executable(std::string_view file_name) {
  std::string folder = executable_folder();
  if (folder.empty())
    return tl::unexpected("cannot load module " + std::string(file_name) + ": executable path unknown");
  return open_path(folder + std::string(file_name));
}

tl::expected<void*, std::string> DynamicModule::symbol(const char* name) const {
  if (handle_ == nullptr) return tl::unexpected(std::string("module is not open"));
  // Clears an older error, so that the message below belongs to this lookup.
  dlerror();
  void* address = dlsym(handle_, name);
  if (address == nullptr) return tl::unexpected("module " + path_ + " has no symbol " + name + ": " + last_dl_error());
  return address;
}

std::string executable_folder() {
  std::string buffer(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long path without an error, so a full buffer counts as failure.
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return {};
  buffer.resize(static_cast<size_t>(n));
  size_t slash = buffer.rfind('/');
  if (slash == std::string::npos) return {};
  buffer.resize(slash + 1);
  return buffer;
}

tl::expected<const void*, std::string> load_module_table(std::string_view file_name, const char* entry) {
  // Loaded modules are kept for the life of the process: their tables are
  // handed out as plain pointers.
  static std::mutex mu;
  static std::map<std::string, std::pair<DynamicModule, const void*>, std::less<>> loaded;
  // Held through the loading, so two first callers cannot both load the module.
  std::lock_guard lock(mu);
  // The line break keeps file ab with entry c apart from file a with entry bc.
  std::string key = std::string(file_name) + "\n" + entry;
  if (auto it = loaded.find(key); it != loaded.end()) return it->second.second;

  auto module = DynamicModule::open_beside_executable(file_name);
  if (!module) return tl::unexpected(std::move(module.error()));
  auto address = module->symbol(entry);
  if (!address) return tl::unexpected(std::move(address.error()));
  using EntryFn = const void* (*)();
  const void* table = reinterpret_cast<EntryFn>(*address)();
  if (table == nullptr) return tl::unexpected("module " + std::string(file_name) + " returned no table");
  // Reached only when every step succeeded, which is why a failed load is tried again.
  loaded.emplace(std::move(key), std::make_pair(std::move(*module), table));
  return table;
}

}  // namespace core::base

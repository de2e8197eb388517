// Opening a writer module of noisecalc.
#include "module_loader.hpp"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

#include "noisemodel/api.hpp"
#include "noisemodel/text.hpp"

namespace noisecalc {

std::vector<std::filesystem::path> writer_places(const std::filesystem::path& exe,
                                                 const char* file) {
  const std::filesystem::path folder = exe.parent_path();
  return {folder / file, folder / ".." / "lib" / "noisesuite" / file};
}

namespace {

// The module's handle, its version and write function checked.
void* opened(const WriterModule& m) {
  const std::string output = m.output;
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw WriterError(output + ": the folder of noisecalc is not known: " + ec.message());
  const std::vector<std::filesystem::path> places = writer_places(exe, m.file);
  for (const std::filesystem::path& place : places) {
    if (!std::filesystem::exists(place, ec)) continue;
    void* module = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* reason = ::dlerror();
      throw WriterError(
          output + ": the writer " + noisemodel::shown_path(place) + " cannot be loaded: " +
          noisemodel::shown(reason ? reason : "unknown", noisemodel::SHOWN_PATH_LIMIT));
    }
    using version_fn = int (*)();
    const auto version = reinterpret_cast<version_fn>(::dlsym(module, m.version_symbol));
    void* write = ::dlsym(module, m.write_symbol);
    if (!version || !write || version() != m.version) {
      ::dlclose(module);
      throw WriterError(output + ": " + noisemodel::shown_path(place) + " is not the " + m.writer +
                        " of this noisecalc " + std::string(noisemodel::tool_version()));
    }
    return module;
  }
  std::string where;
  for (const std::filesystem::path& place : places) {
    where += (where.empty() ? "" : " or ") + noisemodel::shown_path(place.lexically_normal());
  }
  throw WriterError(output + ": the writer is not installed (looked for " + where + "); " +
                    m.not_needed + " do not need it");
}

// The module's handle, opened once for the life of the process.
void* module_of(const WriterModule& module) {
  static std::mutex held;
  static std::map<std::string, void*> modules;
  const std::lock_guard<std::mutex> lock(held);
  void*& handle = modules[module.file];
  if (!handle) handle = opened(module);
  return handle;
}

}  // namespace

void* open_writer(const WriterModule& module) {
  return ::dlsym(module_of(module), module.write_symbol);
}

void* writer_function(const WriterModule& module, const char* symbol) {
  void* function = ::dlsym(module_of(module), symbol);
  if (!function) {
    throw WriterError(std::string(module.output) + ": the " + module.writer + " lacks " + symbol +
                      "; it is not the " + module.writer + " of this noisecalc " +
                      std::string(noisemodel::tool_version()));
  }
  return function;
}

}  // namespace noisecalc

// A shared library that noisecalc opens only at the first call of one of its functions, so that
// a run that needs none of them neither maps the library nor pays for its loading and its
// initialisation. The library is looked for as the dynamic loader looks for one the program
// needs and opened once per process; each function is looked up by its name at its first call
// (NOISE_ON_DEMAND_ENTRY). Included by the loaders of the executable alone (tbb_loader.cpp,
// unwind_loader.cpp).
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace noisecalc {

class OnDemandLibrary {
 public:
  // How a library or a function that cannot be found is reported: failed(soname, text) does not
  // return (it throws, or ends the process where no exception can be thrown).
  using Failed = void (*)(const char* soname, const std::string& text);

  constexpr OnDemandLibrary(const char* soname, Failed failed) : soname_(soname), failed_(failed) {}

  // The address of the function of that name, the library opened at the first call of any.
  // Safe from any number of threads at once.
  void* function(const char* name) {
    std::call_once(opening_, [this] {
      handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
      if (!handle_) {
        // What the dynamic loader says, kept for every later call (its text is the thread's).
        const char* reason = ::dlerror();
        std::snprintf(reason_, sizeof reason_, "%s", reason ? reason : "unknown");
      }
    });
    if (!handle_) failed_(soname_, std::string("cannot be loaded: ") + reason_);
    void* address = ::dlsym(handle_, name);
    if (!address) failed_(soname_, std::string("has no ") + name);
    return address;
  }

 private:
  const char* soname_;
  Failed failed_;
  std::once_flag opening_;
  void* handle_ = nullptr;
  char reason_[512] = {};
};

}  // namespace noisecalc

// Defines the function name (parameters) of the library, passing each call on to the library's
// function symbol, looked up at the first call.
#define NOISE_ON_DEMAND_ENTRY(library, result, name, symbol, parameters, arguments)             \
  result name parameters {                                                                      \
    static auto* const call = reinterpret_cast<result(*) parameters>(library.function(symbol)); \
    return call arguments;                                                                      \
  }

// The unwinder, loaded when noisecalc first throws an exception. The C++ runtime, linked into
// the executable, calls the unwinder's functions to throw, to catch and to run the clean-ups
// on the way; they are defined here and pass each call on to the system's shared unwinder,
// opened at the first of them (the C library opens it the same way for a thread's
// cancellation). A run that throws nothing (a request that is answered) neither maps the
// unwinder nor runs its initialisation, which asks the processor for its features, an
// instruction a virtual machine traps.
//
// It is the shared unwinder, not a copy linked into the executable: an exception thrown in a
// loop's body on the thread library's workers crosses the library's frames and is caught and
// thrown again by the library, whose C++ runtime calls the shared unwinder, and one unwinder
// must see the whole of it. The thread library needs the unwinder too, so that once it is
// opened both reach the same one.
#include <unistd.h>
#include <unwind.h>

#include <cstdlib>
#include <string>

#include "on_demand.hpp"

namespace {

// No exception can be thrown without the unwinder: the run ends as the C library ends one
// whose thread cannot be cancelled for the same reason.
[[noreturn]] void not_found(const char* soname, const std::string& text) {
  const std::string message = std::string("noisecalc: the unwinder ") + soname + " " + text + "\n";
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message.data(), message.size());
  std::abort();
}

constinit noisecalc::OnDemandLibrary unwinder("libgcc_s.so.1", not_found);

}  // namespace

extern "C" {

// The functions the C++ runtime calls, each by its name in the unwinder.
#define NOISE_ENTRY(result, function, parameters, arguments) \
  NOISE_ON_DEMAND_ENTRY(unwinder, result, function, #function, parameters, arguments)

NOISE_ENTRY(_Unwind_Reason_Code, _Unwind_RaiseException, (_Unwind_Exception * exception),
            (exception))
NOISE_ENTRY(_Unwind_Reason_Code, _Unwind_Resume_or_Rethrow, (_Unwind_Exception * exception),
            (exception))
NOISE_ENTRY(void, _Unwind_Resume, (_Unwind_Exception * exception), (exception))
NOISE_ENTRY(void, _Unwind_DeleteException, (_Unwind_Exception * exception), (exception))
NOISE_ENTRY(_Unwind_Ptr, _Unwind_GetDataRelBase, (_Unwind_Context * context), (context))
NOISE_ENTRY(_Unwind_Ptr, _Unwind_GetTextRelBase, (_Unwind_Context * context), (context))
NOISE_ENTRY(_Unwind_Ptr, _Unwind_GetRegionStart, (_Unwind_Context * context), (context))
NOISE_ENTRY(void*, _Unwind_GetLanguageSpecificData, (_Unwind_Context * context), (context))
NOISE_ENTRY(_Unwind_Ptr, _Unwind_GetIPInfo, (_Unwind_Context * context, int* before),
            (context, before))
NOISE_ENTRY(void, _Unwind_SetIP, (_Unwind_Context * context, _Unwind_Ptr ip), (context, ip))
NOISE_ENTRY(void, _Unwind_SetGR, (_Unwind_Context * context, int index, _Unwind_Word value),
            (context, index, value))

#undef NOISE_ENTRY

}  // extern "C"

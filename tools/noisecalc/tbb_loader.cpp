// The thread library, loaded when noisecalc first runs work on its threads. The entry points
// that the library's templates call are defined here and pass each call on to the library,
// which is opened with dlopen at the first of them, so that a run on one thread (a request, a
// small grid) neither maps the library nor the shared C++ runtime it needs. The executable links
// the C++ runtime statically and nothing else of the library (the linker drops what no symbol
// needs), and exports none of its symbols, so the library keeps its own runtime. An exception
// thrown in a loop's body crosses the library's frames as it would with the library linked:
// the unwinder is the shared one of the system for both (see unwind_loader.cpp).
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/profiling.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/version.h>

#include <stdexcept>
#include <string>

#include "on_demand.hpp"

namespace {

#define NOISE_STRING(x) #x
#define NOISE_SONAME(version) "libtbb.so." NOISE_STRING(version)

[[noreturn]] void not_found(const char* soname, const std::string& text) {
  throw std::runtime_error(std::string("the thread library ") + soname + " " + text);
}

constinit noisecalc::OnDemandLibrary thread_library(NOISE_SONAME(__TBB_BINARY_VERSION), not_found);

}  // namespace

namespace tbb::detail::r1 {

// Each entry point by its name in the library, looked up at its first call.
#define NOISE_ENTRY(result, function, symbol, parameters, arguments) \
  NOISE_ON_DEMAND_ENTRY(thread_library, result, function, symbol, parameters, arguments)

NOISE_ENTRY(void, initialize, "_ZN3tbb6detail2r110initializeERNS0_2d115task_arena_baseE",
            (d1::task_arena_base & arena), (arena))
NOISE_ENTRY(void, terminate, "_ZN3tbb6detail2r19terminateERNS0_2d115task_arena_baseE",
            (d1::task_arena_base & arena), (arena))
NOISE_ENTRY(void, execute,
            "_ZN3tbb6detail2r17executeERNS0_2d115task_arena_baseERNS2_13delegate_baseE",
            (d1::task_arena_base & arena, d1::delegate_base& work), (arena, work))
NOISE_ENTRY(int, max_concurrency, "_ZN3tbb6detail2r115max_concurrencyEPKNS0_2d115task_arena_baseE",
            (const d1::task_arena_base* arena), (arena))
NOISE_ENTRY(void, initialize, "_ZN3tbb6detail2r110initializeERNS0_2d118task_group_contextE",
            (d1::task_group_context & context), (context))
NOISE_ENTRY(void, destroy, "_ZN3tbb6detail2r17destroyERNS0_2d118task_group_contextE",
            (d1::task_group_context & context), (context))
NOISE_ENTRY(bool, is_group_execution_cancelled,
            "_ZN3tbb6detail2r128is_group_execution_cancelledERNS0_2d118task_group_contextE",
            (d1::task_group_context & context), (context))
NOISE_ENTRY(void, spawn, "_ZN3tbb6detail2r15spawnERNS0_2d14taskERNS2_18task_group_contextE",
            (d1::task & task, d1::task_group_context& context), (task, context))
NOISE_ENTRY(
    void, execute_and_wait,
    "_ZN3tbb6detail2r116execute_and_waitERNS0_2d14taskERNS2_18task_group_contextERNS2_12wait_"
    "contextES6_",
    (d1::task & task, d1::task_group_context& context, d1::wait_context& wait,
     d1::task_group_context& outer),
    (task, context, wait, outer))
NOISE_ENTRY(void*, allocate, "_ZN3tbb6detail2r18allocateERPNS0_2d117small_object_poolEm",
            (d1::small_object_pool * &pool, std::size_t size), (pool, size))
NOISE_ENTRY(void*, allocate,
            "_ZN3tbb6detail2r18allocateERPNS0_2d117small_object_poolEmRKNS2_14execution_dataE",
            (d1::small_object_pool * &pool, std::size_t size, const d1::execution_data& data),
            (pool, size, data))
NOISE_ENTRY(void, deallocate,
            "_ZN3tbb6detail2r110deallocateERNS0_2d117small_object_poolEPvmRKNS2_14execution_"
            "dataE",
            (d1::small_object_pool & pool, void* memory, std::size_t size,
             const d1::execution_data& data),
            (pool, memory, size, data))
NOISE_ENTRY(void, notify_waiters, "_ZN3tbb6detail2r114notify_waitersEm", (std::uintptr_t waiter),
            (waiter))
NOISE_ENTRY(d1::slot_id, execution_slot,
            "_ZN3tbb6detail2r114execution_slotEPKNS0_2d114execution_dataE",
            (const d1::execution_data* data), (data))
// Called by the templates of a build without NDEBUG: its checks, its notes to a profiler and
// its errors.
NOISE_ENTRY(void, assertion_failure, "_ZN3tbb6detail2r117assertion_failureEPKciS3_S3_",
            (const char* location, int line, const char* expression, const char* comment),
            (location, line, expression, comment))
NOISE_ENTRY(void, call_itt_notify, "_ZN3tbb6detail2r115call_itt_notifyEiPv", (int event, void* at),
            (event, at))
NOISE_ENTRY(void, throw_exception, "_ZN3tbb6detail2r115throw_exceptionENS0_2d012exception_idE",
            (d0::exception_id id), (id))

#undef NOISE_ENTRY

}  // namespace tbb::detail::r1

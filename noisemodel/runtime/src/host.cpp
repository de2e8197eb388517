// The entry of the programs on the host: stream modes, signal dispositions, the run.
#include "noisemodel/host.hpp"

#include <iostream>

#include "noisemodel/signals_held.hpp"

namespace noisemodel {

int host_main(void (*main_routine)(Session&)) {
  // A write that cannot be done is an error the program reports, never a signal that ends it
  // in the middle of a record.
  make_failed_writes_errors();
  // The console is written and read only through the C++ streams, which the console flushes
  // before every read, so that a read shows every question before it waits.
  std::ios::sync_with_stdio(false);
  Session session(std::cin, std::cout, std::cerr);
  return run_program(session, main_routine);
}

}  // namespace noisemodel

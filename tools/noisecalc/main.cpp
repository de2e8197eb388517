// noisecalc: the command line wired to the standard streams.
#include <iostream>

#include "atomic_file.hpp"
#include "calc.hpp"
#include "noisemodel/signals_held.hpp"

int main(int argc, char** argv) {
  // A write into a closed pipe or past a file-size limit fails and is reported like any failed
  // write.
  noisemodel::make_failed_writes_errors();
  // An interrupt or a termination request removes a partial output before it ends the command,
  // whichever thread it reaches.
  noisetools::remove_partial_outputs_on_terminal_signals();
  std::ios::sync_with_stdio(false);
  return noisecalc::run(argc, argv, std::cout, std::cerr);
}

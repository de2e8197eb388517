// noisecalc: the command line wired to the standard streams.
#include <iostream>

#include "calc.hpp"
#include "noisemodel/signals_held.hpp"

int main(int argc, char** argv) {
  // A write into a closed pipe or past a file-size limit fails and is reported like any failed
  // write.
  noisemodel::make_failed_writes_errors();
  std::ios::sync_with_stdio(false);
  return noisecalc::run(argc, argv, std::cout, std::cerr);
}

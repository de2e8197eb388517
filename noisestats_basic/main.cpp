// noisestats_basic: reads the answers from the standard input, writes the questions to the standard
// output and the tables to NOISE.LST in the working folder.
#include <iostream>

#include "noisemodel/io.hpp"
#include "noisestats_basic.hpp"

int main() {
  // The answers stay tied to the prompts: a read shows every question before it waits.
  std::ios::sync_with_stdio(false);
  noisemodel::Session session(std::cin, std::cout, std::cerr);
  return noisemodel::run_program(session, noisestats_basic::main_routine);
}

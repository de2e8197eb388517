// noisebw on the console of the host: answers from the standard input, prompts and messages on
// the standard output, error reports on the standard error output, files in the working folder.
#include <iostream>

#include "noisebw.hpp"

int main() {
  std::ios::sync_with_stdio(false);
  noisemodel::Session session(std::cin, std::cout, std::cerr);
  return noisemodel::run_program(session, noisebw::main_routine);
}

// noisecalc: the command line wired to the standard streams.
#include <csignal>
#include <iostream>

#include "calc.hpp"

int main(int argc, char** argv) {
  // A write into a closed pipe fails and is reported like any failed write.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);
  return noisecalc::run(argc, argv, std::cout, std::cerr);
}

// noisecalc: the command line wired to the standard streams.
#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <ostream>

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
  // The standard output and error output through buffers of their own, not through the C
  // library's streams: the streams std::cout and std::cerr become when they are no longer in
  // step with the C library's, without making the other six of them (the input, the log and
  // the wide ones, with their buffers) that the command never uses.
  __gnu_cxx::stdio_filebuf<char> out_buffer(stdout, std::ios::out);
  __gnu_cxx::stdio_filebuf<char> err_buffer(stderr, std::ios::out);
  std::ostream out(&out_buffer);
  std::ostream err(&err_buffer);
  err.setf(std::ios::unitbuf);
  return noisecalc::run(argc, argv, out, err);
}

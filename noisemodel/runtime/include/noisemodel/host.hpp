// The one entry of the three programs on the host: the console streams, the signal
// dispositions and the run of the main routine through its stops.
#pragma once

#include "noisemodel/io.hpp"

namespace noisemodel {

// Runs a program's main routine on the console of the host (answers from the standard input,
// prompts and messages on the standard output, error reports on the standard error output,
// files in the working folder) and returns its exit status. A write into a closed pipe or past
// a file-size limit fails and is reported like any failed write (SIGPIPE and SIGXFSZ are
// ignored); SIGINT, SIGTERM and SIGHUP keep the action the program was started with. The
// program takes no arguments and reads no environment.
int host_main(void (*main_routine)(Session&));

}  // namespace noisemodel

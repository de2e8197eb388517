// The suite's output files for Python: the one write policy of the tools, registered into
// noisemodel._core.
#pragma once

#include <pybind11/pybind11.h>

namespace noisemodel::python {

// Adds the class OutputFile to the module.
void bind_output(pybind11::module_& module);

}  // namespace noisemodel::python

// The request language and the output schema of the API for Python: the readers, the schema
// and the point writers, registered into noisemodel._core.
#pragma once

#include <pybind11/pybind11.h>

namespace noisemodel::python {

// Adds the bindings to the module; its exception classes must be registered before.
void bind_language(pybind11::module_& module);

}  // namespace noisemodel::python

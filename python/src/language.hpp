// The request language and the output schema of the API for Python: the readers, the schema
// and the point writers, registered into noisemodel._core.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace noisemodel::python {

// The name of a request option (the batch command's, "receiver-nf") as the Python functions
// name their keyword ("receiver_nf"; the quantities asked are "quantities").
std::string python_name(std::string_view option);
inline std::string python_names(std::string_view option) {
  return python_name(option);
}

// Adds the bindings to the module; its exception classes must be registered before.
void bind_language(pybind11::module_& module);
// The site survey (survey.cpp).
void bind_survey(pybind11::module_& module);

}  // namespace noisemodel::python

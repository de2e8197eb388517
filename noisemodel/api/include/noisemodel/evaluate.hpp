/// \file
/// The point evaluation: every quantity of a request from a data base, or only those asked.
#pragma once

#include <span>

#include "noisemodel/database.hpp"
#include "noisemodel/request.hpp"
#include "noisemodel/schema.hpp"

namespace noisemodel {

/// Evaluates the model at one point. Throws ArgumentError for an argument out of range,
/// DatabaseError for a bandwidth without a usable Vd set, ComputationError from the model.
Result evaluate(const Database& database, const Request& request);
/// The same computing only what the quantities asked for need: each of them is bit for bit the
/// value of the full evaluation, every other quantity NaN. A mathematical function without a
/// finite result in a stage that none of them needs is no error. Throws ArgumentError as well
/// for no quantity, or one that needs a bandwidth or a receiver noise figure not given.
Result evaluate(const Database& database, const Request& request,
                std::span<const Quantity> quantities);
/// The check of the quantities asked of requests with such options, as evaluate makes it: an
/// ArgumentError for none, or for one that needs a bandwidth or a receiver noise figure that the
/// options lack, naming the quantity.
void check_quantities(std::span<const Quantity> quantities, const Options& options);

}  // namespace noisemodel

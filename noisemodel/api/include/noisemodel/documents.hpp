/// \file
/// The batch command's documents of option texts: the request builder's records of the options,
/// evaluated on several threads, written by the writers (CSV, JSON) with the provenance of the
/// request's words.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "noisemodel/database.hpp"
#include "noisemodel/errors.hpp"
#include "noisemodel/request.hpp"
#include "noisemodel/writers.hpp"

namespace noisemodel {

/// The JSON document the batch command writes with --format json for the same options (its
/// request, the provenance of the request's words and history, the units, the records
/// evaluated on several threads), with members added after the records (see json_tail).
/// Options of several sites (lines) make the records of each in turn under the one request.
///@{
std::string points_json(const Database& database, const std::map<std::string, std::string>& options,
                        std::string_view history, const ArgumentNames& names = {});
std::string points_json(const Database& database,
                        std::span<const std::map<std::string, std::string>> lines,
                        const std::map<std::string, std::string>& request, std::string_view history,
                        std::string_view members = {}, const ArgumentNames& names = {});
/// The same document in pieces: the records of a line made when they are written. An option
/// the request language refuses is an ArgumentError here, before any record is evaluated.
JsonPieces points_json_pieces(const Database& database,
                              std::vector<std::map<std::string, std::string>> lines,
                              const std::map<std::string, std::string>& request,
                              std::string_view history, std::string_view members = {},
                              const ArgumentNames& names = {});
///@}

/// The records of a grid as the point JSON document has them, one per point (latitude-major)
/// of every record of options, whose lat and lon are the axes (axis_of): the same shape as
/// points_json, the provenance's request "grid ...". The values are the grid evaluation's (bit
/// for bit the point evaluation's), a block of rows at a time; the pieces are of at most about
/// 96 KiB, so that a client reads one while the next is written.
///@{
std::string grid_json(const Database& database, const std::map<std::string, std::string>& options,
                      std::string_view history, const ArgumentNames& names = {});
JsonPieces grid_json_pieces(const Database& database,
                            const std::map<std::string, std::string>& options,
                            std::string_view history, const ArgumentNames& names = {});
///@}

/// The CSV the batch command writes for the same options (with unit and quantity as well):
/// the records evaluated, only the quantities asked computed.
std::string points_csv(const Database& database, const std::map<std::string, std::string>& options,
                       const ArgumentNames& names = {});

}  // namespace noisemodel

// Evaluating and writing the maps of a grid.
#include "grid_output.hpp"

#include <sys/stat.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <variant>

#include "atomic_file.hpp"
#include "geotiff_loader.hpp"
#include "library_output.hpp"
#include "netcdf_loader.hpp"
#include "noisemodel/signals_held.hpp"
#include "noisemodel/text.hpp"
#include "noisemodel/writers.hpp"

namespace noisecalc {

using noisemodel::Period;
using noisemodel::Time;

// Turns a grid request over several periods, times and frequencies into CSV text or a netCDF file.
// Both writers count k from 0 to maps() - 1, let request(k) pick one period, time and frequency by
// division and remainder, and hand the result to evaluate_grid. With 2 periods, 3 times and 4
// frequencies, k = 17 gives frequency 1, then 17 / 4 = 4 gives time 1 and period 1. The CSV path
// evaluates and writes map by map, while the netCDF path holds every map and passes pointers into
// them to netcdf_file, which relies on this same order of k.
noisemodel::GridRequest GridMaps::request(std::size_t k) const {
  noisemodel::GridRequest r = base;
  r.freq = freqs[k % freqs.size()];
  k /= freqs.size();
  r.time = times[k % times.size()];
  r.period = periods[k / times.size()];
  return r;
}

namespace {

// The names of the period and time coordinates, as the point command's CSV names them.
const char* period_column(const GridMaps& maps) {
  // The first period speaks for the whole list, so the list must not be empty and must hold one
  // kind.
  return maps.periods.front().kind() == Period::Kind::season ? "season" : "month";
}
const char* time_column(const GridMaps& maps) {
  switch (maps.times.front().kind()) {
    case Time::Kind::lmt:
      return "lmt_h";
    case Time::Kind::utc:
      return "utc_h";
    default:
      return "block";
  }
}

// A block is printed as a whole number; the other two kinds are printed as hours in the model's
// own text form for REALs.
std::string time_text(const Time& t) {
  if (t.kind() == Time::Kind::block) return std::to_string(t.block());
  return noisemodel::real_text(t.hours());
}

// The blocks of a map that are evaluated and written at once: a band of whole rows, or a part
// of a band where its rows are too long, each a multiple of a chunk (chunk_rows x chunk_cols)
// and at most about budget points (at least one chunk), in the order of the rows. Given a
// first_budget, the bands grow from it, so that the first is written soon, and shrink to it at
// the end.
struct Block {
  std::size_t row, rows, col, cols;
};

template <typename Body>
void for_each_block(std::size_t nlat, std::size_t nlon, std::size_t chunk_rows,
                    std::size_t chunk_cols, std::size_t budget, Body&& body,
                    std::size_t first_budget = 0) {
  // The bands of whole rows that fit a budget.
  const auto band = [&](std::size_t points) {
    return chunk_rows * std::max<std::size_t>(1, points / (chunk_rows * nlon));
  };
  std::size_t rows = chunk_rows, cols = nlon;
  if (chunk_rows * nlon <= budget) {
    rows = band(budget);
  } else {
    cols =
        std::min(nlon, chunk_cols * std::max<std::size_t>(1, budget / (chunk_rows * chunk_cols)));
  }
  // From a first band of first_budget points, each band twice the one before up to the budget,
  // and at the end half of the rows left down to the first band, so that the last block, whose
  // writing overlaps no evaluation, is small too.
  const bool growing = first_budget != 0 && cols == nlon;
  const std::size_t first = growing ? std::min(rows, band(first_budget)) : rows;
  for (std::size_t row = 0, these = first; row < nlat; these = std::min(rows, 2 * these)) {
    if (growing) these = std::min(these, std::max(first, (nlat - row + 1) / 2));
    these = std::min(these, nlat - row);
    for (std::size_t col = 0; col < nlon; col += cols) {
      body(Block{row, these, col, std::min(cols, nlon - col)});
    }
    row += these;
  }
}

// The most columns of one evaluation: the model's set-up of a grid holds a few kilobytes per
// column and thread, so a block of longer rows is evaluated in parts of its columns.
constexpr std::size_t EVALUATED_COLUMNS = 8192;

// The request of map k restricted to a block, and its values in arrays of the caller.
struct BlockValues {
  std::vector<std::vector<float>> values;  // by quantity, rows x cols of the block
  std::vector<std::vector<float>> part;    // a part of the columns, where they are many

  void evaluate(const noisemodel::Database& database, const GridMaps& maps, std::size_t k,
                const Block& block) {
    noisemodel::GridRequest request = maps.request(k);
    const auto slice = [](const std::vector<double>& axis, std::size_t first, std::size_t n) {
      return std::vector<double>(axis.begin() + static_cast<std::ptrdiff_t>(first),
                                 axis.begin() + static_cast<std::ptrdiff_t>(first + n));
    };
    request.lat = slice(maps.base.lat, block.row, block.rows);
    values.resize(request.quantities.size());
    for (std::vector<float>& v : values) v.resize(block.rows * block.cols);
    if (block.cols <= EVALUATED_COLUMNS) {
      request.lon = slice(maps.base.lon, block.col, block.cols);
      noisemodel::evaluate_grid(database, request,
                                std::vector<std::span<float>>(values.begin(), values.end()));
      return;
    }
    part.resize(values.size());
    for (std::size_t col = 0; col < block.cols; col += EVALUATED_COLUMNS) {
      const std::size_t cols = std::min(EVALUATED_COLUMNS, block.cols - col);
      request.lon = slice(maps.base.lon, block.col + col, cols);
      for (std::vector<float>& v : part) v.resize(block.rows * cols);
      noisemodel::evaluate_grid(database, request,
                                std::vector<std::span<float>>(part.begin(), part.end()));
      for (std::size_t q = 0; q < values.size(); ++q) {
        for (std::size_t r = 0; r < block.rows; ++r) {
          std::copy_n(part[q].begin() + static_cast<std::ptrdiff_t>(r * cols), cols,
                      values[q].begin() + static_cast<std::ptrdiff_t>(r * block.cols + col));
        }
      }
    }
  }
};

// The texts of coordinates as the model takes them (REALs), one after another.
struct Labels {
  std::string text;
  std::vector<std::size_t> ends;

  std::size_t widest = 0;

  void make(const std::vector<double>& axis, std::size_t first, std::size_t n) {
    text.clear();
    ends.clear();
    widest = 0;
    for (std::size_t i = first; i < first + n; ++i) {
      const std::size_t before = text.size();
      text += noisemodel::real_text(static_cast<noisemodel::REAL>(axis[i]));
      ends.push_back(text.size());
      widest = std::max(widest, text.size() - before);
    }
  }
  std::string_view operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text).substr(begin, ends[i] - begin);
  }
};

// The values of a block of netCDF (its floats and its chunks encoded, 16 MiB at most each).
constexpr std::size_t NETCDF_BLOCK_VALUES = std::size_t{1} << 22;

// The smallest block evaluated while the one before is written (a thread started for it; not
// on one thread, where the caller's thread does all the work).
constexpr std::size_t OVERLAPPED_POINTS = 65536;

// Points per chunk of CSV text, formatted by one worker.
constexpr std::size_t CHUNK_POINTS = 8192;

// The points of a block of CSV, evaluated at once (8 MiB of floats; two blocks live at once,
// one evaluated while the other is written), and of a batch of its text, formatted at once: a
// row takes at most 16 bytes a field, and two batches live at once (one formatted while the
// other is written), 32 MiB at most.
std::size_t csv_block_points(std::size_t quantities) {
  return std::max<std::size_t>(CHUNK_POINTS, (std::size_t{1} << 21) / quantities);
}
std::size_t csv_batch_points(std::size_t quantities) {
  return std::max<std::size_t>(CHUNK_POINTS, (std::size_t{1} << 20) / (5 + quantities));
}

// A chunk of CSV text: its bytes, in room made for its widest rows.
struct Text {
  std::unique_ptr<char[]> bytes;
  std::size_t room = 0, size = 0;

  // Room for n bytes, the text emptied.
  char* start(std::size_t n) {
    if (n > room) {
      bytes = std::make_unique_for_overwrite<char[]>(n);
      room = n;
    }
    size = 0;
    return bytes.get();
  }
  std::string_view view() const { return {bytes.get(), size}; }
};

char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// The batches of text written in order by a thread of their own while the next is made: one
// waits at most to be written, so that formatting overlaps writing in bounded memory.
class BlockWriter {
 public:
  explicit BlockWriter(std::function<void(std::string_view)> write)
      : write_(std::move(write)), thread_([this] { run(); }) {}
  ~BlockWriter() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // The block to fill next (not the one being written).
  std::vector<Text>& free_block() { return blocks_[next_]; }
  // Hands the free block over once the one before is written; throws what its writing threw.
  void submit(std::size_t chunks) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !waiting_ || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    waiting_ = true;
    waiting_block_ = next_;
    waiting_chunks_ = chunks;
    next_ = 1 - next_;
    lock.unlock();
    changed_.notify_all();
    // The block now free is the one written before the last: wait until it is.
    lock.lock();
    changed_.wait(lock, [&] { return writing_ != next_ || failure_; });
    if (failure_) std::rethrow_exception(failure_);
  }
  // Waits until every block is written; throws what their writing threw.
  void drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return (!waiting_ && writing_ == NONE) || failure_; });
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  static constexpr std::size_t NONE = 2;
  std::function<void(std::string_view)> write_;
  std::vector<Text> blocks_[2];
  std::size_t next_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false, waiting_ = false;
  std::size_t waiting_block_ = 0, waiting_chunks_ = 0, writing_ = NONE;
  std::exception_ptr failure_;
  std::thread thread_;

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      // Once let go, what waits is left unwritten: the command failed.
      changed_.wait(lock, [&] { return waiting_ || done_; });
      if (done_) return;
      writing_ = waiting_block_;
      const std::size_t chunks = waiting_chunks_;
      waiting_ = false;
      lock.unlock();
      changed_.notify_all();
      std::exception_ptr failure;
      try {
        for (std::size_t c = 0; c < chunks; ++c) write_(blocks_[writing_][c].view());
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      writing_ = NONE;
      if (failure) failure_ = failure;
      changed_.notify_all();
      if (failure) return;
    }
  }
};

}  // namespace

namespace {

// Where the grid's CSV text goes: write takes it in order; held says whether the terminal's
// signals are held back while it is written (an output file), and let_held_act lets those that
// came meanwhile act (between blocks, the temporary file then removed).
struct CsvSink {
  std::function<void(std::string_view)> write;
  bool held = false;
  std::function<void()> let_held_act;
};

void write_csv(const noisemodel::Database& database, const GridMaps& maps, noisemodel::Unit unit,
               const CsvSink& sink) {
  std::string header = "lat_deg,lon_deg,";
  header += period_column(maps);
  header += ',';
  header += time_column(maps);
  header += ",freq_mhz";
  for (const noisemodel::Quantity q : maps.base.quantities) {
    header += ',';
    header += noisemodel::csv_column(q, unit);
  }
  header += "\r\n";

  const std::size_t nlat = maps.base.lat.size(), nlon = maps.base.lon.size();
  const std::size_t nq = maps.base.quantities.size();
  const std::size_t batch = csv_batch_points(nq) / CHUNK_POINTS;
  tbb::task_arena arena(maps.base.threads == 0 ? tbb::task_arena::automatic
                                               : static_cast<int>(maps.base.threads));
  // Two blocks' values: the next evaluated while the last is formatted and written.
  BlockValues block_values[2];
  Labels lat_text, lon_text;
  bool whole_rows_known = false;
  bool started = false;
  const bool held = sink.held;
  BlockWriter writer(sink.write);
  // The block evaluated last, to be written: its values, its block and its map's coordinates.
  struct Pending {
    std::size_t values;
    Block block;
    std::string shared;
  };
  std::optional<Pending> pending;

  const auto write_block = [&](const Pending& done) {
    const Block& block = done.block;
    const BlockValues& values = block_values[done.values];
    lat_text.make(maps.base.lat, block.row, block.rows);
    // The longitudes of whole rows once for the grid.
    if (block.cols != nlon || !whole_rows_known) {
      lon_text.make(maps.base.lon, block.col, block.cols);
      whole_rows_known = block.cols == nlon;
    }
    const std::size_t points = block.rows * block.cols;
    const std::size_t nchunks = (points + CHUNK_POINTS - 1) / CHUNK_POINTS;
    for (std::size_t first = 0; first < nchunks; first += batch) {
      const std::size_t count = std::min(batch, nchunks - first);
      std::vector<Text>& chunks = writer.free_block();
      if (chunks.size() < count + 1) chunks.resize(count + 1);
      // The header once the first values are made, so that a request the model refuses
      // writes nothing.
      chunks[0].size = 0;
      if (!started) put(chunks[0].start(header.size()), header);
      chunks[0].size = started ? 0 : header.size();
      started = true;
      // The most bytes of a row.
      const std::size_t row_bytes = lat_text.widest + 1 + lon_text.widest + done.shared.size() +
                                    nq * (1 + noisemodel::CSV_REAL_BYTES) + 2;
      arena.execute([&] {
        tbb::parallel_for(std::size_t{0}, count, [&](std::size_t c) {
          const std::size_t begin = (first + c) * CHUNK_POINTS;
          const std::size_t end = std::min(points, begin + CHUNK_POINTS);
          Text& text = chunks[c + 1];
          char* const start = text.start((end - begin) * row_bytes);
          char* out = start;
          for (std::size_t p = begin; p < end; ++p) {
            out = put(out, lat_text[p / block.cols]);
            *out++ = ',';
            out = put(out, lon_text[p % block.cols]);
            out = put(out, done.shared);
            for (const std::vector<float>& quantity : values.values) {
              *out++ = ',';
              out = noisemodel::write_csv_real(out, quantity[p]);
            }
            *out++ = '\r';
            *out++ = '\n';
          }
          text.size = static_cast<std::size_t>(out - start);
        });
      });
      writer.submit(count + 1);
    }
  };

  for (std::size_t k = 0; k < maps.maps(); ++k) {
    const noisemodel::GridRequest request = maps.request(k);
    // The coordinates this map shares with every row.
    std::string shared = ",";
    shared += std::to_string(request.period.value());
    shared += ',';
    shared += time_text(request.time);
    shared += ',';
    if (!std::isnan(request.freq)) shared += noisemodel::real_text(request.freq);
    // The first map from a small block, so that writing starts soon; the last to one.
    const std::size_t budget = csv_block_points(nq);
    for_each_block(
        nlat, nlon, 1, 1, budget,
        [&](const Block& block) {
          if (held && terminal_signal_pending()) {
            writer.drain();
            sink.let_held_act();
          }
          const std::size_t next = pending ? 1 - pending->values : 0;
          const auto evaluate = [&] { block_values[next].evaluate(database, maps, k, block); };
          if (pending && maps.base.threads != 1 && block.rows * block.cols >= OVERLAPPED_POINTS) {
            // The block evaluated on a thread of its own while the last one is written.
            std::future<void> evaluated = std::async(std::launch::async, evaluate);
            write_block(*pending);
            evaluated.get();
          } else {
            evaluate();
            if (pending) write_block(*pending);
          }
          pending = Pending{next, block, shared};
        },
        k == 0 || k + 1 == maps.maps() ? budget / 32 : 0);
  }
  if (pending) write_block(*pending);
  writer.drain();
}

}  // namespace

void write_grid_csv(const noisemodel::Database& database, const GridMaps& maps,
                    noisemodel::Unit unit, Output& output) {
  // Whether the terminal's signals are held back while the file is written (asked here, as the
  // writing thread may close the output on a failure).
  const bool held = !output.direct();
  write_csv(database, maps, unit,
            {[&](std::string_view text) { output.write(text); }, held,
             [&] { output.let_held_signals_act(); }});
}

void write_grid_csv(const noisemodel::Database& database, const GridMaps& maps,
                    noisemodel::Unit unit, const std::function<void(std::string_view)>& write) {
  write_csv(database, maps, unit, {write, false, [] {}});
}

namespace {

// The attributes of a variable or of the file, held so that their texts outlive the call.
struct Attributes {
  std::vector<noisemodel::GridAttribute> held;
  std::vector<noisecalc_nc_attribute> list;

  void add(noisemodel::GridAttribute attribute) { held.push_back(std::move(attribute)); }
  const std::vector<noisecalc_nc_attribute>& made() {
    list.clear();
    for (const noisemodel::GridAttribute& a : held) {
      noisecalc_nc_attribute out{a.name.c_str(), nullptr, nullptr, nullptr, 0};
      if (const auto* text = std::get_if<std::string>(&a.value)) {
        out.text = text->c_str();
      } else if (const auto* integers = std::get_if<std::vector<std::int32_t>>(&a.value)) {
        out.integers = integers->data();
        out.count = integers->size();
      } else {
        const auto& reals = std::get<std::vector<double>>(a.value);
        out.reals = reals.data();
        out.count = reals.size();
      }
      list.push_back(out);
    }
    return list;
  }
};

int nc_type_of(noisemodel::ValueType type) {
  switch (type) {
    case noisemodel::ValueType::int32:
      return NOISECALC_NC_INT;
    case noisemodel::ValueType::float64:
      return NOISECALC_NC_DOUBLE;
    default:
      return NOISECALC_NC_STRING;
  }
}

// Writes the netCDF file of a data set to the output, its chunks by write_chunks(file,
// interrupted), which calls interrupted() between blocks: a regular file by the library under
// the output's temporary name, renamed onto the path when complete; a pipe or a device, which
// the library cannot write, through a temporary file in the temporary folder, copied to it. While a
// temporary file lives the terminal's signals are held back: one that comes meanwhile acts once the
// file is removed, at the next interrupted(). A failed write of the file is named as for every
// other output.
template <typename Chunks>
void write_netcdf_output(const noisecalc_nc_dataset& dataset,
                         const std::optional<std::string>& path, std::ostream& out,
                         Chunks&& write_chunks) {
  const std::filesystem::path where = path.value_or("");
  try {
    Output output(path, out);
    if (output.direct()) {
      // A named temporary file, which the library can create; removed once copied, its
      // removal not cut short by the terminal's signals.
      std::optional<noisemodel::TerminalSignalsHeld> held(std::in_place);
      const Spool spooled(where);
      const std::string& spool = spooled.path();
      {
        NetcdfFile file(dataset, spool);
        write_chunks(file, [&] {
          if (!terminal_signal_pending()) return;
          ::unlink(spool.c_str());
          held.reset();  // the signal acts
          throw OutputError(noisetools::write_failure(where, "the command was interrupted"));
        });
        file.close();
      }
      copy_spool(spool, output, where);
      return;
    }
    const std::string& temporary = output.temporary();
    {
      const OwnerWritable writable(temporary);
      NetcdfFile file(dataset, temporary);
      write_chunks(file, [&] { output.let_held_signals_act(); });
      file.close();
    }
    output.finish();
  } catch (const WriterError& error) {
    if (error.error == 0) throw;
    throw OutputError(noisetools::write_failure(where, noisetools::errno_text(error.error)));
  }
}

// The chunk of a map in the file: a few rows of up to 4096 columns, about 64 Ki values, so
// that the workers compress many chunks at once and a reader of a region decodes little more.
std::pair<std::size_t, std::size_t> netcdf_chunk(std::size_t nlat, std::size_t nlon) {
  const std::size_t pieces = (nlon + 4095) / 4096;
  const std::size_t cols = (nlon + pieces - 1) / pieces;
  return {std::min(nlat, std::max<std::size_t>(1, 65536 / cols)), cols};
}

}  // namespace

void write_grid_netcdf(const noisemodel::Database& database, const GridMaps& maps,
                       noisemodel::Unit unit, const std::vector<noisemodel::Attribute>& attributes,
                       const std::optional<std::string>& path, std::ostream& out) {
  noisemodel::GridAxes axes;
  axes.periods = maps.periods;
  axes.times = maps.times;
  axes.freqs = maps.freqs;
  axes.lat = maps.base.lat;
  axes.lon = maps.base.lon;
  axes.manmade = maps.base.manmade;
  axes.options = maps.base.options;
  const noisemodel::GridLayout layout = noisemodel::grid_layout(axes);

  std::vector<std::string> dim_names;
  std::vector<std::size_t> dim_lengths;
  for (const auto& [name, length] : layout.dimensions) {
    dim_names.push_back(name);
    dim_lengths.push_back(length);
  }
  std::vector<const char*> dim_pointers;
  for (const std::string& name : dim_names) dim_pointers.push_back(name.c_str());
  const auto dims_of = [&](const std::vector<std::string>& names) {
    std::vector<int> numbers;
    for (const std::string& name : names) {
      numbers.push_back(static_cast<int>(std::find(dim_names.begin(), dim_names.end(), name) -
                                         dim_names.begin()));
    }
    return numbers;
  };

  // The coordinates first, then the quantities, each named, typed and described by the schema.
  const std::size_t ncoordinates = layout.coordinates.size();
  const std::size_t nquantities = maps.base.quantities.size();
  std::vector<Attributes> var_attributes(ncoordinates + nquantities);
  std::vector<std::vector<int>> var_dims(ncoordinates + 1);
  std::vector<const void*> coordinate_values(ncoordinates);
  std::vector<const char*> texts(ncoordinates);
  std::vector<noisecalc_nc_variable> variables;
  for (std::size_t v = 0; v < ncoordinates; ++v) {
    const noisemodel::GridCoordinate& c = layout.coordinates[v];
    for (const noisemodel::GridAttribute& a : c.attributes) var_attributes[v].add(a);
    var_dims[v] = dims_of(c.dims);
    switch (c.type) {
      case noisemodel::ValueType::int32:
        coordinate_values[v] = c.integers.data();
        break;
      case noisemodel::ValueType::float64:
        coordinate_values[v] = c.reals.data();
        break;
      default:
        texts[v] = c.text.c_str();
        coordinate_values[v] = &texts[v];
    }
    // Each coordinate in one slab.
    variables.push_back({c.name.c_str(), nc_type_of(c.type), static_cast<int>(var_dims[v].size()),
                         var_dims[v].data(), static_cast<int>(var_dims[v].size()),
                         &coordinate_values[v], nullptr, 0, nullptr});
  }
  var_dims[ncoordinates] = dims_of(layout.data_dims);
  const std::vector<int>& data_dims = var_dims[ncoordinates];
  const std::vector<noisemodel::Variable> described =
      noisemodel::variables(maps.base.quantities, unit);
  const std::size_t nlat = maps.base.lat.size(), nlon = maps.base.lon.size();
  const std::pair<std::size_t, std::size_t> chunk_shape = netcdf_chunk(nlat, nlon);
  const std::size_t chunk_rows = chunk_shape.first, chunk_cols = chunk_shape.second;
  std::vector<std::size_t> chunk(data_dims.size(), 1);
  chunk[chunk.size() - 2] = chunk_rows;
  chunk.back() = chunk_cols;
  for (std::size_t q = 0; q < nquantities; ++q) {
    Attributes& a = var_attributes[ncoordinates + q];
    a.add({"long_name", described[q].long_name});
    a.add({"units", described[q].units});
    for (const noisemodel::GridAttribute& attribute : layout.data_attributes) a.add(attribute);
    // Its values written chunk by chunk.
    variables.push_back({described[q].name.c_str(), NOISECALC_NC_FLOAT,
                         static_cast<int>(data_dims.size()), data_dims.data(), 2, nullptr,
                         chunk.data(), 0, nullptr});
  }
  for (std::size_t v = 0; v < variables.size(); ++v) {
    const auto& list = var_attributes[v].made();
    variables[v].nattributes = list.size();
    variables[v].attributes = list.data();
  }

  Attributes global;
  for (const auto& [name, text] : noisemodel::file_attributes()) global.add({name, text});
  std::vector<std::int32_t> integers;
  for (const noisemodel::Attribute& attribute : attributes) {
    if (const auto* text = std::get_if<std::string>(&attribute.value)) {
      global.add({attribute.name, *text});
    } else {
      global.add({attribute.name, std::vector<std::int32_t>{static_cast<std::int32_t>(
                                      std::get<std::int64_t>(attribute.value))}});
    }
  }
  const auto& global_list = global.made();

  const noisecalc_nc_dataset dataset{
      static_cast<int>(dim_names.size()),
      dim_pointers.data(),
      dim_lengths.data(),
      static_cast<int>(variables.size()),
      variables.data(),
      global_list.size(),
      global_list.data(),
  };
  // The maps in the order of the leading dimensions, each evaluated block by block; each block's
  // chunks encoded by the workers, then written in order.
  tbb::task_arena arena(maps.base.threads == 0 ? tbb::task_arena::automatic
                                               : static_cast<int>(maps.base.threads));
  const std::size_t budget = std::max(chunk_rows * chunk_cols, NETCDF_BLOCK_VALUES / nquantities);
  const auto write_chunks = [&](NetcdfFile& file, const auto& interrupted) {
    BlockValues block_values;
    std::vector<std::size_t> offset(data_dims.size(), 0);
    struct Encoded {
      std::vector<unsigned char> bytes;
      unsigned mask = 0;
    };
    std::vector<Encoded> encoded;
    for (std::size_t k = 0; k < maps.maps(); ++k) {
      // The leading indexes of map k, row-major.
      std::size_t rest = k;
      for (std::size_t d = data_dims.size() - 2; d-- > 0;) {
        const std::size_t n = dim_lengths[static_cast<std::size_t>(data_dims[d])];
        offset[d] = rest % n;
        rest /= n;
      }
      for_each_block(nlat, nlon, chunk_rows, chunk_cols, budget, [&](const Block& block) {
        interrupted();
        block_values.evaluate(database, maps, k, block);
        const std::size_t down = (block.rows + chunk_rows - 1) / chunk_rows;
        const std::size_t across = (block.cols + chunk_cols - 1) / chunk_cols;
        const std::size_t per_quantity = down * across;
        encoded.resize(nquantities * per_quantity);
        arena.execute([&] {
          tbb::parallel_for(std::size_t{0}, encoded.size(), [&](std::size_t t) {
            const std::size_t q = t / per_quantity;
            const std::size_t r0 = (t % per_quantity) / across * chunk_rows;
            const std::size_t c0 = (t % per_quantity) % across * chunk_cols;
            // The chunk's values, NaN (the fill value) past the edges of the map.
            std::vector<float> values(chunk_rows * chunk_cols,
                                      std::numeric_limits<float>::quiet_NaN());
            const std::vector<float>& from = block_values.values[q];
            const std::size_t cols = std::min(chunk_cols, block.cols - c0);
            for (std::size_t r = 0; r < chunk_rows && r0 + r < block.rows; ++r) {
              const float* row = from.data() + (r0 + r) * block.cols + c0;
              std::copy(row, row + cols,
                        values.begin() + static_cast<std::ptrdiff_t>(r * chunk_cols));
            }
            Encoded& e = encoded[t];
            e.mask = file.encode(static_cast<int>(ncoordinates + q), values.data(), e.bytes);
          });
        });
        for (std::size_t t = 0; t < encoded.size(); ++t) {
          const std::size_t q = t / per_quantity;
          offset[offset.size() - 2] = block.row + (t % per_quantity) / across * chunk_rows;
          offset.back() = block.col + (t % per_quantity) % across * chunk_cols;
          file.put_chunk(static_cast<int>(ncoordinates + q), offset.data(), encoded[t].mask,
                         encoded[t].bytes);
        }
      });
    }
  };
  write_netcdf_output(dataset, path, out, write_chunks);
}

void write_grid_geotiff(const noisemodel::Database& database, const GridMaps& maps,
                        noisemodel::Unit unit, const std::vector<noisemodel::Attribute>& attributes,
                        const std::optional<std::string>& path, std::ostream& out) {
  const noisemodel::GridResult grid = noisemodel::evaluate_grid(database, maps.request(0));
  const std::vector<double>& lat = maps.base.lat;
  const std::vector<double>& lon = maps.base.lon;
  const std::size_t nlat = lat.size(), nlon = lon.size();
  // The coordinates as their decimals in the CSV, the pixels centred on them.
  const auto decimal = [](double v) {
    return noisemodel::decimal_value(static_cast<noisemodel::REAL>(v));
  };
  const double lat_first = decimal(lat.front()), lat_last = decimal(lat.back());
  const double lon_first = decimal(lon.front()), lon_last = decimal(lon.back());
  const double dlat = (lat_last - lat_first) / static_cast<double>(nlat - 1);
  const double dlon = (lon_last - lon_first) / static_cast<double>(nlon - 1);

  // Each band's rows north to south: the map's rows (south first) in reverse.
  const std::vector<noisemodel::Variable> described =
      noisemodel::variables(maps.base.quantities, unit);
  std::vector<std::vector<float>> rows(described.size(), std::vector<float>(nlat * nlon));
  for (std::size_t q = 0; q < described.size(); ++q) {
    for (std::size_t i = 0; i < nlat; ++i) {
      std::copy_n(grid.values[q].begin() + static_cast<std::ptrdiff_t>((nlat - 1 - i) * nlon), nlon,
                  rows[q].begin() + static_cast<std::ptrdiff_t>(i * nlon));
    }
  }
  std::vector<std::vector<noisecalc_gt_item>> band_items(described.size());
  std::vector<noisecalc_gt_band> bands;
  for (std::size_t q = 0; q < described.size(); ++q) {
    band_items[q] = {{"units", described[q].units.c_str()},
                     {"long_name", described[q].long_name.c_str()}};
    bands.push_back(
        {described[q].name.c_str(), band_items[q].size(), band_items[q].data(), rows[q].data()});
  }

  // The file's attributes, then the provenance; an integer as its decimal text.
  std::vector<std::pair<std::string, std::string>> texts = noisemodel::file_attributes();
  for (const noisemodel::Attribute& attribute : attributes) {
    const auto* text = std::get_if<std::string>(&attribute.value);
    texts.emplace_back(attribute.name,
                       text ? *text : std::to_string(std::get<std::int64_t>(attribute.value)));
  }
  std::vector<noisecalc_gt_item> items{{"AREA_OR_POINT", "Area"}};
  for (const auto& [key, value] : texts) items.push_back({key.c_str(), value.c_str()});

  const std::string wkt(noisemodel::WGS84_WKT);
  const noisecalc_gt_raster raster{
      static_cast<int>(nlon),
      static_cast<int>(nlat),
      {lon_first - dlon / 2, dlon, 0.0, lat_last + dlat / 2, 0.0, -dlat},
      wkt.c_str(),
      items.size(),
      items.data(),
      static_cast<int>(bands.size()),
      bands.data(),
  };
  write_library_output([&](const std::string& file) { write_geotiff(raster, file); }, path, out);
}

}  // namespace noisecalc

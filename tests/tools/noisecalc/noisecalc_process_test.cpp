// noisecalc as a child process: the netCDF grid through the writer module (its maps along the
// period, time and frequency coordinates, bit for bit the API's grid), the executable mapping
// no netCDF library and the writer missing or broken an error for netCDF output only, output
// to the standard output by its names, and the faults of writing: a closed pipe and a
// file-size limit end the run with a message and status 1, never a signal, and leave the output
// file whole or absent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netcdf.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "noisemodel/api.hpp"
#include "test_database.hpp"

namespace {

namespace fs = std::filesystem;
const std::string DEMO = NOISE_DEMO_DIR;
const std::string NOISECALC = NOISECALC_EXE;
const std::string ON_DEMAND_PROBE = ON_DEMAND_PROBE_EXE;

// How a child ended and what it wrote. A normal exit sets status and leaves signal at 0; death by
// a signal sets signal and leaves status at -1. Status 127 is also what spawn's child returns when
// the executable cannot be started.
struct Ran {
  int status = -1;  // -1: ended by a signal
  int signal = 0;
  std::string out, err;
};

// The surroundings of a child. With the defaults its standard output is a pipe read by the test
// and no limit is set by spawn; the three helpers below each change one field.
struct How {
  bool closed_output = false;           // the standard output a pipe whose reader is gone
  std::optional<std::string> out_file;  // the standard output this file
  // In bytes, for any single file the child writes; set as both the soft and the hard limit.
  std::optional<rlim_t> file_size_limit;
};

How closed_pipe() {
  How how;
  how.closed_output = true;
  return how;
}
How into_file(const std::string& file) {
  How how;
  how.out_file = file;
  return how;
}
How file_size_limit(rlim_t bytes) {
  How how;
  how.file_size_limit = bytes;
  return how;
}

// Reads until end of file or an error, then closes the descriptor, which the caller must not use
// again. End of file comes only when no process holds the write end, so the parent has to close
// its own copy first or this loop would never finish.
std::string drain(int fd) {
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(fd);
  return text;
}

// Runs an executable with its arguments, every signal at its default action.
Ran spawn(const std::string& exe, const std::vector<std::string>& args, const How& how = {}) {
  // Element 0 of a pipe is the end to read, element 1 the end to write.
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
  // The read end is closed before the fork, so that the child does not inherit a copy. With such a
  // copy the pipe would still have a reader, and the child's writes would fill it and block
  // instead of failing.
  if (how.closed_output) {
    ::close(out[0]);
    // Marks the end as gone, so that it is not drained after the fork.
    out[0] = -1;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // An ignored signal stays ignored across exec. Resetting them makes SIGPIPE and SIGXFSZ fatal
    // again unless noisecalc itself handles them, which is what the tests of failed writes check.
    // For signals whose action cannot be changed, such as SIGKILL, the call merely fails.
    for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
    // The mask of blocked signals is inherited across exec too, so it is emptied as well.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Set in the child after the fork, so the limit never applies to the test process.
    if (how.file_size_limit) {
      const rlimit limit{*how.file_size_limit, *how.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Opened and truncated before noisecalc starts, as a shell does for a redirection. The pipe
    // for the standard output then receives nothing, and the parent reads an empty text from it
    // once the child has ended.
    if (how.out_file) {
      const int fd = ::open(how.out_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
    } else {
      ::dup2(out[1], 1);
    }
    ::dup2(err[1], 2);
    // The pointers refer to the strings of exe and args, which live until execv replaces the
    // process. The first entry is the program's path by convention, and the list must end with a
    // null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // The pipes are read before waitpid: a child with more output than a pipe holds would block in
  // its write and never end if the parent waited for it first.
  Ran ran;
  if (out[0] >= 0) ran.out = drain(out[0]);
  ran.err = drain(err[0]);
  // Collects the ended child, so that no zombie stays behind, and gives the status word decoded
  // below.
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    ran.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    ran.signal = WTERMSIG(status);
  }
  return ran;
}

// The bytes of a file, unchanged. A file that cannot be opened gives an empty text, the same as an
// empty file, so a comparison with a known text also proves that the file exists.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The dimensions of a variable of an open netCDF file with their lengths: "lat 3, lon 5".
std::string dimensions(int ncid, int var) {
  // NC_MAX_VAR_DIMS is the library's bound on the dimensions of a variable, so the fixed array
  // holds the ids of any variable.
  int ndims = 0;
  int dims[NC_MAX_VAR_DIMS];
  nc_inq_varndims(ncid, var, &ndims);
  nc_inq_vardimid(ncid, var, dims);
  std::string text;
  for (int d = 0; d < ndims; ++d) {
    // NC_MAX_NAME does not count the terminating null, hence the extra byte.
    char name[NC_MAX_NAME + 1];
    std::size_t length = 0;
    nc_inq_dim(ncid, dims[d], name, &length);
    // The dimensions come in storage order, the slowest varying first, so the text checks the
    // layout as well as the lengths.
    text += (d ? ", " : "") + std::string(name) + " " + std::to_string(length);
  }
  return text;
}

TEST(NoisecalcNetcdf, MapsAlongTheirCoordinatesHoldTheApiGrid) {
  testdb::TempFolder folder;
  const fs::path file = folder.path() / "g.nc";
  const Ran ran =
      spawn(NOISECALC, {"grid", "--db", DEMO, "--lat", "-60:60:60", "--lon", "-180:180:90",
                        "--month", "1,7", "--utc", "0,12", "--freq", "5,10,20", "--manmade",
                        "rural", "--quantity", "overall,dl", "-o", file.string()});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "");
  int ncid = 0;
  ASSERT_EQ(nc_open(file.c_str(), NC_NOWRITE, &ncid), NC_NOERR);
  const auto text = [&](int var, const char* name) {
    std::size_t length = 0;
    if (nc_inq_attlen(ncid, var, name, &length) != NC_NOERR) return std::string("(none)");
    std::string value(length, '\0');
    nc_get_att_text(ncid, var, name, value.data());
    return value;
  };
  EXPECT_EQ(text(NC_GLOBAL, "Conventions"), "CF-1.8");
  EXPECT_EQ(text(NC_GLOBAL, "database_folder"), fs::canonical(DEMO).string());
  EXPECT_EQ(text(NC_GLOBAL, "database_sha256_ISCOF3"),
            noisemodel::Database(DEMO).files()[2].sha256);
  int demo = 0;
  EXPECT_EQ(nc_get_att_int(ncid, NC_GLOBAL, "database_is_demo", &demo), NC_NOERR);
  EXPECT_EQ(demo, 1);
  EXPECT_NE(ran.err.find("demo data base"), std::string::npos);
  // The dimensions of a quantity: the months and hours as one climatological time, month-major
  // (hours since 2001-01-01 at day 15 of the month: January 15 is hour 336, July 15 hour
  // 4680), then freq, lat, lon; the climatology from the first of the month to the first of
  // the next at the hour; month and utc on the time axis.
  int overall = 0, dl = 0;
  ASSERT_EQ(nc_inq_varid(ncid, "overall", &overall), NC_NOERR);
  ASSERT_EQ(nc_inq_varid(ncid, "dl", &dl), NC_NOERR);
  EXPECT_EQ(dimensions(ncid, overall), "time 4, freq 3, lat 3, lon 5");
  const auto doubles = [&](const char* name, std::size_t n) {
    int var = 0;
    std::vector<double> values(n);
    EXPECT_EQ(nc_inq_varid(ncid, name, &var), NC_NOERR) << name;
    nc_get_var_double(ncid, var, values.data());
    return values;
  };
  EXPECT_EQ(doubles("time", 4), (std::vector<double>{336, 348, 4680, 4692}));
  EXPECT_EQ(doubles("climatology_bounds", 8),
            (std::vector<double>{0, 744, 12, 756, 4344, 5088, 4356, 5100}));
  EXPECT_EQ(doubles("month", 4), (std::vector<double>{1, 1, 7, 7}));
  EXPECT_EQ(doubles("utc", 4), (std::vector<double>{0, 12, 0, 12}));
  int time_var = 0;
  ASSERT_EQ(nc_inq_varid(ncid, "time", &time_var), NC_NOERR);
  EXPECT_EQ(text(time_var, "units"), "hours since 2001-01-01 00:00:00");
  EXPECT_EQ(text(time_var, "climatology"), "climatology_bounds");
  EXPECT_EQ(text(overall, "cell_methods"), "time: point within days time: median over days");
  EXPECT_EQ(text(overall, "grid_mapping"), "crs");
  int freq_var = 0;
  ASSERT_EQ(nc_inq_varid(ncid, "freq", &freq_var), NC_NOERR);
  std::vector<double> freqs(3);
  nc_get_var_double(ncid, freq_var, freqs.data());
  EXPECT_EQ(freqs, (std::vector<double>{5.0, 10.0, 20.0}));

  std::vector<float> all_overall(2 * 2 * 3 * 15), all_dl(all_overall.size());
  nc_get_var_float(ncid, overall, all_overall.data());
  nc_get_var_float(ncid, dl, all_dl.data());
  nc_close(ncid);
  // Each map is the API's grid of its month, time and frequency.
  const noisemodel::Database database(DEMO);
  std::size_t at = 0;
  for (const int month : {1, 7}) {
    for (const float utc : {0.0F, 12.0F}) {
      for (const float freq : {5.0F, 10.0F, 20.0F}) {
        noisemodel::GridRequest request;
        request.lat = noisemodel::regular_axis(-60.0, 60.0, 3);
        request.lon = noisemodel::regular_axis(-180.0, 90.0, 5);
        request.period = noisemodel::Period::calendar_month(month);
        request.time = noisemodel::Time::universal(utc);
        request.freq = freq;
        request.manmade = noisemodel::ManMade::category(noisemodel::ManMadeCategory::rural);
        request.quantities = {noisemodel::Quantity::overall, noisemodel::Quantity::dl};
        const noisemodel::GridResult grid = noisemodel::evaluate_grid(database, request);
        for (std::size_t p = 0; p < 15; ++p, ++at) {
          EXPECT_EQ(all_overall[at], grid.values[0][p]);
          EXPECT_EQ(all_dl[at], grid.values[1][p]);
        }
      }
    }
  }
}

// Four seasons and two blocks give 8 maps of 3 x 2 points.
TEST(NoisecalcNetcdf, AGridWithoutAFrequencyHasNoFrequencyAxis) {
  // fam depends on no frequency: asked alone without one, its maps have no freq coordinate
  // (which would hold a missing value).
  testdb::TempFolder folder;
  const fs::path file = folder.path() / "fam.nc";
  const Ran ran =
      spawn(NOISECALC, {"grid", "--db", DEMO, "--lat", "-60:60:60", "--lon", "0:90:90", "--season",
                        "all", "--block", "1,3", "--quantity", "fam", "-o", file.string()});
  ASSERT_EQ(ran.status, 0) << ran.err;
  int ncid = 0, fam = 0, unused = 0;
  ASSERT_EQ(nc_open(file.c_str(), NC_NOWRITE, &ncid), NC_NOERR);
  // The variable and the dimension are looked up separately, as a netCDF file can hold a dimension
  // without a variable of its name.
  EXPECT_EQ(nc_inq_varid(ncid, "freq", &unused), NC_ENOTVAR);
  EXPECT_EQ(nc_inq_dimid(ncid, "freq", &unused), NC_EBADDIM);
  ASSERT_EQ(nc_inq_varid(ncid, "fam", &fam), NC_NOERR);
  EXPECT_EQ(dimensions(ncid, fam), "season 4, block 2, lat 3, lon 2");
  std::vector<float> values(4 * 2 * 6);
  nc_get_var_float(ncid, fam, values.data());
  nc_close(ncid);
  const noisemodel::Database database(DEMO);
  // Season changes slowest, then block: season 2 with block 3 is map 1 x 2 + 1 = 3 and starts at
  // value 18.
  std::size_t at = 0;
  for (const int season : {1, 2, 3, 4}) {
    for (const int block : {1, 3}) {
      // No frequency or man-made setting is given to the API either.
      noisemodel::GridRequest request;
      request.lat = noisemodel::regular_axis(-60.0, 60.0, 3);
      request.lon = noisemodel::regular_axis(0.0, 90.0, 2);
      request.period = noisemodel::Period::local_season(season);
      request.time = noisemodel::Time::time_block(block);
      request.quantities = {noisemodel::Quantity::fam};
      const noisemodel::GridResult grid = noisemodel::evaluate_grid(database, request);
      for (std::size_t p = 0; p < 6; ++p, ++at) EXPECT_EQ(values[at], grid.values[0][p]);
    }
  }
}

// A grid is evaluated and written in blocks: bands of rows, or parts of rows where a row is
// too long, several maps one after another, and in netCDF chunks of a few rows that the last
// row or column fills only in part. Every value of the CSV and of the netCDF file is the API's
// grid of the whole map, whatever block it fell in; the netCDF variables are chunked and
// compressed (shuffle and zlib), read back through the library's own filters.
TEST(NoisecalcGrid, BlocksOfRowsAndOfColumnsHoldTheApiGrid) {
  struct Case {
    const char* what;
    double lat_first, lat_step;
    std::size_t nlat;
    double lon_first, lon_step;
    std::size_t nlon;
    std::vector<float> utc;
  } const cases[] = {
      // 81 x 1201 points of every quantity: in CSV bands of rows growing from one, in netCDF
      // chunks of 54 rows, the second filled by 27.
      {"bands of rows", -60.0, 1.5, 81, -180.0, 0.3, 1201, {0.0F, 12.0F}},
      // 2 x 72001: rows longer than a block, each in parts (three in CSV, two in netCDF), each
      // evaluated in parts of its columns; in netCDF chunks of 4001 columns, the last filled by
      // 3984.
      {"parts of rows", -30.0, 60.0, 2, -180.0, 0.005, 72001, {6.0F}},
  };
  std::string quantities;
  std::vector<noisemodel::Quantity> asked;
  for (const noisemodel::QuantityInfo& q : noisemodel::QUANTITIES) {
    if (!quantities.empty()) quantities += ',';
    quantities += q.name;
    asked.push_back(q.quantity);
  }
  const noisemodel::Database database(DEMO);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto axis = [](double first, double step, std::size_t n) {
      char text[64];
      std::snprintf(text, sizeof text, "%g:%g:%g", first, first + step * static_cast<double>(n - 1),
                    step);
      return std::string(text);
    };
    std::string utc;
    for (const float h : c.utc) {
      if (!utc.empty()) utc += ',';
      utc += std::to_string(static_cast<int>(h));
    }
    testdb::TempFolder folder;
    std::vector<std::string> args = {"grid",
                                     "--db",
                                     DEMO,
                                     "--lat",
                                     axis(c.lat_first, c.lat_step, c.nlat),
                                     "--lon",
                                     axis(c.lon_first, c.lon_step, c.nlon),
                                     "--month",
                                     "4",
                                     "--utc",
                                     utc,
                                     "--freq",
                                     "7.5",
                                     "--manmade",
                                     "residential",
                                     "--bandwidth",
                                     "2700",
                                     "--receiver-nf",
                                     "10",
                                     "--quantity",
                                     quantities,
                                     "--threads",
                                     "4"};
    const fs::path csv = folder.path() / "g.csv", nc = folder.path() / "g.nc";
    std::vector<std::string> csv_args = args, nc_args = args;
    csv_args.insert(csv_args.end(), {"-o", csv.string()});
    nc_args.insert(nc_args.end(), {"-o", nc.string()});
    const Ran csv_ran = spawn(NOISECALC, csv_args);
    ASSERT_EQ(csv_ran.status, 0) << csv_ran.err;
    const Ran nc_ran = spawn(NOISECALC, nc_args);
    ASSERT_EQ(nc_ran.status, 0) << nc_ran.err;

    int ncid = 0;
    ASSERT_EQ(nc_open(nc.c_str(), NC_NOWRITE, &ncid), NC_NOERR);
    const std::size_t points = c.nlat * c.nlon;
    std::vector<std::vector<float>> stored(asked.size(), std::vector<float>(c.utc.size() * points));
    for (std::size_t q = 0; q < asked.size(); ++q) {
      int var = 0;
      const std::string name(noisemodel::QUANTITIES[q].name);
      ASSERT_EQ(nc_inq_varid(ncid, name.c_str(), &var), NC_NOERR) << name;
      int storage = 0, shuffle = 0, deflate = 0, level = 0;
      std::size_t chunk[4] = {};
      ASSERT_EQ(nc_inq_var_chunking(ncid, var, &storage, chunk), NC_NOERR);
      EXPECT_EQ(storage, NC_CHUNKED);
      ASSERT_EQ(nc_inq_var_deflate(ncid, var, &shuffle, &deflate, &level), NC_NOERR);
      EXPECT_TRUE(shuffle && deflate) << name;
      ASSERT_EQ(nc_get_var_float(ncid, var, stored[q].data()), NC_NOERR) << name;
    }
    nc_close(ncid);

    // The CSV: a header, then one row per point of each map in turn, the values after the five
    // coordinates.
    const std::string text = read_file(csv);
    std::size_t at = text.find("\r\n") + 2;
    for (std::size_t k = 0; k < c.utc.size(); ++k) {
      noisemodel::GridRequest request;
      request.lat = noisemodel::regular_axis(c.lat_first, c.lat_step, c.nlat);
      request.lon = noisemodel::regular_axis(c.lon_first, c.lon_step, c.nlon);
      request.period = noisemodel::Period::calendar_month(4);
      request.time = noisemodel::Time::universal(c.utc[k]);
      request.freq = 7.5F;
      request.manmade = noisemodel::ManMade::category(noisemodel::ManMadeCategory::residential);
      request.options.bandwidth = 2700.0F;
      request.options.receiver = noisemodel::Receiver{10.0F, 0.0F};
      request.quantities = asked;
      const noisemodel::GridResult grid = noisemodel::evaluate_grid(database, request);
      std::size_t wrong_csv = 0, wrong_nc = 0;
      for (std::size_t p = 0; p < points; ++p) {
        const std::size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "map " << k << " ends at point " << p;
        const char* field = text.c_str() + at;
        char* next = nullptr;
        // The coordinates as the model took them.
        if (std::strtof(field, &next) != static_cast<float>(request.lat[p / c.nlon]) ||
            std::strtof(next + 1, &next) != static_cast<float>(request.lon[p % c.nlon])) {
          ++wrong_csv;
        }
        for (int skip = 0; skip < 5; ++skip) field = std::strchr(field, ',') + 1;
        for (std::size_t q = 0; q < asked.size(); ++q) {
          const float value = std::strtof(field, &next);
          const float expected = grid.values[q][p];
          if (!(value == expected || (std::isnan(value) && std::isnan(expected)))) ++wrong_csv;
          const float kept = stored[q][k * points + p];
          if (!(kept == expected || (std::isnan(kept) && std::isnan(expected)))) ++wrong_nc;
          field = next + 1;
        }
        at = end + 2;
      }
      EXPECT_EQ(wrong_csv, 0U) << "map " << k;
      EXPECT_EQ(wrong_nc, 0U) << "map " << k;
    }
    EXPECT_EQ(at, text.size());
  }
}

TEST(NoisecalcNetcdf, TheWriterIsLoadedOnlyForNetcdf) {
  // The executable needs no netCDF, HDF5 or network library.
  std::FILE* ldd = ::popen(("ldd " + NOISECALC).c_str(), "r");
  ASSERT_NE(ldd, nullptr);
  std::string libraries;
  char line[512];
  while (std::fgets(line, sizeof line, ldd)) libraries += line;
  ::pclose(ldd);
  // Shows that ldd listed something; with an empty list the checks for absent libraries would pass
  // without proving anything.
  EXPECT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
  for (const char* library : {"netcdf", "hdf5", "curl"}) {
    EXPECT_EQ(libraries.find(library), std::string::npos) << libraries;
  }

  // A copy of noisecalc without its writer, and one beside a broken writer.
  testdb::TempFolder folder;
  const fs::path alone = folder.path() / "alone";
  const fs::path broken = folder.path() / "broken";
  for (const fs::path& dir : {alone, broken}) {
    fs::create_directory(dir);
    fs::copy_file(NOISECALC, dir / "noisecalc");
  }
  // The temporary stream is closed at the end of the statement, so the file is complete before a
  // child looks for it.
  std::ofstream(broken / "noisecalc-netcdf.so") << "not a module";
  const std::vector<std::string> grid = {"grid",  "--db",   DEMO,       "--lat",     "0",
                                         "--lon", "0",      "--season", "winter",    "--lmt",
                                         "2",     "--freq", "5",        "--manmade", "rural"};
  struct Case {
    fs::path folder;
    const char* message;
  } const cases[] = {{alone, "netCDF output: the writer is not installed"},
                     {broken, "cannot be loaded"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.string());
    const std::string exe = (c.folder / "noisecalc").string();
    // The same copy must first succeed with CSV, which ties the failure that follows to the netCDF
    // writer and not to the copying.
    const Ran csv = spawn(exe, grid);
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out.substr(0, 8), "lat_deg,");
    // The .nc extension alone selects netCDF here, as no --format is given.
    std::vector<std::string> nc = grid;
    nc.insert(nc.end(), {"-o", (c.folder / "g.nc").string()});
    const Ran failed = spawn(exe, nc);
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find(c.message), std::string::npos) << failed.err;
    EXPECT_FALSE(fs::exists(c.folder / "g.nc"));
  }
}

// noisecalc opens the unwinder at its first exception and the thread library at its first work
// on threads; an exception thrown on a worker crosses the thread library's frames. A program
// linked the same way throws on its own thread and in a loop's body, in either order.
TEST(NoisecalcStart, TheUnwinderAndTheThreadLibraryAreOpenedAtTheirFirstUse) {
  struct Case {
    const char* order;
    const char* out;
  } const cases[] = {
      {"here-first",
       "loaders linked\n"
       "at the start: unwinder not mapped, thread library not mapped\n"
       "caught thrown on this thread\n"
       "then: unwinder mapped, thread library not mapped\n"
       "caught thrown in a loop's body\n"
       "then: unwinder mapped, thread library mapped\n"},
      {"threads-first",
       "loaders linked\n"
       "at the start: unwinder not mapped, thread library not mapped\n"
       "caught thrown in a loop's body\n"
       "then: unwinder mapped, thread library mapped\n"
       "caught thrown on this thread\n"
       "then: unwinder mapped, thread library mapped\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    const Ran ran = spawn(ON_DEMAND_PROBE, {c.order});
    ASSERT_EQ(ran.status, 0) << ran.err;
    if (ran.out.starts_with("loaders not linked")) {
      GTEST_SKIP() << "a build with sanitizers links the libraries at the start";
    }
    EXPECT_EQ(ran.out, c.out);
  }
}

// The first exceptions of the run are thrown on several worker threads at once: every run of
// 256 lines of the requests file holds a line whose latitude is no number, and the first of
// them in the order of the lines is named.
TEST(NoisecalcStart, ExceptionsOnTheWorkersAreTheFirstOfTheRun) {
  testdb::TempFolder folder;
  const fs::path requests = folder.path() / "requests.csv";
  {
    std::ofstream file(requests);
    file << "lat,lon,season,lmt,freq,manmade\n";
    // File line n + 2 holds row n: the bad rows are on lines 301, 601, ..., 3901.
    for (int n = 0; n < 4000; ++n) {
      file << (n % 300 == 299 ? "x" : std::to_string(n % 170 - 85)) << "," << n % 350 - 175
           << ",winter," << n % 24 << "," << 1 + n % 29 << ",rural\n";
    }
  }
  const std::string message = "noisecalc: " + requests.string() +
                              " line 301, column lat: 'x' is not a number\n"
                              "Run noisecalc --help for the options.\n";
  for (int round = 0; round < 3; ++round) {
    const Ran ran =
        spawn(NOISECALC, {"--db", DEMO, "--requests", requests.string(), "--format", "csv"});
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.out, "");
    EXPECT_TRUE(ran.err.ends_with(message)) << ran.err;
  }
}

TEST(NoisecalcOutput, TheStandardOutputByItsNames) {
  testdb::TempFolder folder;
  const std::vector<std::string> point = {"--db",      DEMO,     "--lat",    "1",  "--lon",  "2",
                                          "--season",  "winter", "--lmt",    "3",  "--freq", "4",
                                          "--manmade", "rural",  "--format", "csv"};
  // The standard output redirected to a file and written through /dev/stdout: the file is the
  // one the shell opened, not replaced by another.
  const fs::path file = folder.path() / "out.csv";
  std::vector<std::string> args = point;
  args.insert(args.end(), {"-o", "/dev/stdout"});
  const Ran ran = spawn(NOISECALC, args, into_file(file.string()));
  ASSERT_EQ(ran.status, 0) << ran.err;
  const std::string text = read_file(file);
  EXPECT_EQ(text.substr(0, 5), "name,");
  // The same bytes by -o - and by no -o.
  std::vector<std::string> dash = point;
  dash.insert(dash.end(), {"-o", "-"});
  // Needs output that is the same from run to run: a time stamp in the CSV would break these
  // comparisons.
  EXPECT_EQ(spawn(NOISECALC, dash).out, text);
  EXPECT_EQ(spawn(NOISECALC, point).out, text);
  // The child shares the test's working folder, where a file named "-" would appear if the dash
  // were taken for a file name.
  EXPECT_FALSE(fs::exists("-"));
}

TEST(NoisecalcOutput, AFailedWriteIsAMessageAndStatusOne) {
  testdb::TempFolder folder;
  // 4 seasons x 24 hours x 11 built-in frequencies are 1056 records, well past 4096 bytes as JSON.
  const std::vector<std::string> point = {"--db",   DEMO,       "--lat",     "1",     "--lon",
                                          "2",      "--season", "all",       "--lmt", "0:23:1",
                                          "--freq", "std",      "--manmade", "rural"};
  // 181 x 361 points are 65341 rows, so the CSV text is far longer than the 65536 bytes allowed
  // below.
  const std::vector<std::string> grid = {"grid",  "--db",       DEMO,       "--lat",     "-90:90:1",
                                         "--lon", "-180:180:1", "--season", "winter",    "--lmt",
                                         "2",     "--freq",     "5",        "--manmade", "rural"};
  // Takes args by value, so point and grid stay unchanged for the other cases.
  const auto with = [](std::vector<std::string> args, std::vector<std::string> more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const fs::path file = folder.path() / "out";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    How how;
    const char* message;
  } const cases[] = {
      {"points as CSV into a closed pipe", with(point, {"--format", "csv"}), closed_pipe(),
       "the reader closed the pipe"},
      {"a grid as CSV into a closed pipe", grid, closed_pipe(), "the reader closed the pipe"},
      {"points as JSON past the file-size limit",
       with(point, {"--format", "json", "-o", file.string() + ".json"}), file_size_limit(4096),
       "the file-size limit is reached"},
      {"a grid as CSV past the file-size limit", with(grid, {"-o", file.string() + ".csv"}),
       file_size_limit(65536), "the file-size limit is reached"},
      {"a grid as netCDF past the file-size limit", with(grid, {"-o", file.string() + ".nc"}),
       file_size_limit(4096), "the file-size limit is reached"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An output file of before stays as it was.
    for (const char* extension : {".json", ".csv", ".nc"}) {
      // Written anew for each case, also for those that use the pipe, so that the three files can
      // be checked in the same way every time.
      std::ofstream(file.string() + extension) << "old";
    }
    const Ran ran = spawn(NOISECALC, c.args, c.how);
    // Together with status 1 this shows that the run outlived SIGPIPE or SIGXFSZ, which spawn had
    // put back to their fatal default.
    EXPECT_EQ(ran.signal, 0);
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find(c.message), std::string::npos) << ran.err;
    // The prefix has 11 characters and must open the text, so nothing may be printed before the
    // message.
    EXPECT_EQ(ran.err.substr(0, 11), "noisecalc: ");
    for (const char* extension : {".json", ".csv", ".nc"}) {
      EXPECT_EQ(read_file(file.string() + extension), "old");
    }
    // Nothing else is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 3);
  }
}

TEST(NoisecalcOutput, AFullDiskIsNamedAndLeavesNothing) {
  testdb::TempFolder folder;
  const fs::path disk = folder.path() / "disk";
  fs::create_directory(disk);
  // A disk of 64 KiB, where the host lets the test mount one.
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  for (const char* name : {"g.nc", "g.csv"}) {
    SCOPED_TRACE(name);
    const Ran ran = spawn(NOISECALC, {"grid", "--db", DEMO, "--lat", "-90:90:1", "--lon",
                                      "-180:180:1", "--season", "winter", "--lmt", "2", "--freq",
                                      "5", "--manmade", "rural", "-o", (disk / name).string()});
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("noisecalc: cannot write " + (disk / name).string() +
                           ": no space left on the device\n"),
              std::string::npos)
        << ran.err;
    // No diagnostics of the library beneath the message.
    EXPECT_EQ(ran.err.find("HDF5"), std::string::npos) << ran.err;
    EXPECT_TRUE(fs::is_empty(disk));
  }
  ::umount(disk.c_str());
}

// The temporary files of an output in a folder (".NAME.tmp-XXXXXX").
std::vector<std::string> temporaries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find(".tmp-") != std::string::npos) names.push_back(name);
  }
  return names;
}

// An interrupt, a termination request or a hang-up while the output file is written (its
// temporary file exists, the grid being evaluated, its worker threads alive) removes the
// temporary file and ends noisecalc by that signal (a shell shows 130, 143, 129); the old file
// stays. A signal once reached a worker thread, which ended the command with the temporary file
// left behind. A signal the command was started with ignored (a shell's background job) stays
// ignored: the file is written.
TEST(NoisecalcOutput, ATerminalSignalRemovesThePartialOutput) {
  struct Case {
    int sig;
    bool ignored;
    const char* format;
    const char* start;  // of the file written
  } const cases[] = {
      {SIGTERM, false, "csv", nullptr},  {SIGINT, false, "csv", nullptr},
      {SIGHUP, false, "csv", nullptr},   {SIGTERM, false, "netcdf", nullptr},
      {SIGINT, true, "csv", "lat_deg,"}, {SIGINT, true, "netcdf", "\x89HDF"},
  };
  for (const Case& c : cases) {
    const int sig = c.sig;
    SCOPED_TRACE(std::to_string(sig) + (c.ignored ? " ignored " : " ") + c.format);
    testdb::TempFolder folder;
    const fs::path file = folder.path() / (std::string("g.") + c.format);
    std::ofstream(file) << "old";
    bool caught = false;
    // The signal is sent while the process is stopped with its temporary file present, so that
    // it acts while the file exists; a run that renamed it first is tried again.
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
      const pid_t pid = ::fork();
      ASSERT_NE(pid, -1);
      if (pid == 0) {
        for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
        if (c.ignored) ::signal(sig, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(NOISECALC.c_str(), NOISECALC.c_str(), "grid", "--db", DEMO.c_str(), "--lat",
                "-90:90:0.5", "--lon", "-180:180:0.5", "--season", "all", "--block", "all",
                "--freq", "1", "--manmade", "rural", "--format", c.format, "-o", file.c_str(),
                nullptr);
        ::_exit(127);
      }
      int status = 0;
      while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (temporaries(folder.path()).empty()) continue;
        ::kill(pid, SIGSTOP);
        ::waitpid(pid, &status, WUNTRACED);
        if (!temporaries(folder.path()).empty()) {
          caught = true;
          ::kill(pid, sig);
        }
        ::kill(pid, SIGCONT);
        break;
      }
      ::waitpid(pid, &status, 0);
      if (caught && c.ignored) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(read_file(file).rfind(c.start, 0), 0U);
      } else if (caught) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(read_file(file), "old");
      }
      EXPECT_TRUE(temporaries(folder.path()).empty());
    }
    EXPECT_TRUE(caught) << "the temporary file was never seen";
  }
}

}  // namespace

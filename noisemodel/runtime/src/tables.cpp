// The location line that begins every table.
#include "noisemodel/tables.hpp"

#include "noisemodel/layout.hpp"

namespace noisemodel {

void write_location_line(Session& session, const Location& location) {
  static const Layout location_line{R"_(/ / / / 2X "LAT = " F6.2 ",  LONG = " F7.2 ",  " A40)_"};
  write_listing(session, location_line, location.latitude, location.longitude, location.name);
}

}  // namespace noisemodel

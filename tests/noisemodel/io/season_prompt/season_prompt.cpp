// A one-off program: asks the season question, reads the answer and stops.
#include <iostream>

#include "noisemodel/io.hpp"

int main() {
  noisemodel::Session session(std::cin, std::cout, std::cerr);
  return noisemodel::run_program(session, [](noisemodel::Session& s) {
    noisemodel::write_console(
        s,
        noisemodel::Layout{
            R"(/ 1X " INPUT SEASON, 1=WINTER, 2=SPRING, 3=SUMMER" / "  4=AUTUMN,   5=ALL SEASONS,  ANYTHING ELSE=END OF RUN")"});
    noisemodel::INT season = 0;
    noisemodel::read(s, season);
    noisemodel::normal_stop();
  });
}

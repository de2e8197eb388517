// A program linked as noisecalc is, with its loaders of the thread library and of the unwinder:
// it throws an exception on its own thread, and one in the body of a loop on the thread
// library's workers that crosses the library's frames, in the order its argument gives
// ("here-first" or "threads-first"), and says after each step whether the unwinder and the
// thread library are mapped and which exception was caught.
#include <oneapi/tbb/parallel_for.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

// Defined where the program is linked with its loaders (not in a build with sanitizers).
#ifndef NOISE_LOADERS
#define NOISE_LOADERS 0
#endif

namespace {

bool mapped(std::string_view library) {
  std::ifstream maps("/proc/self/maps");
  const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  return text.find(library) != std::string::npos;
}

void report(const char* step) {
  std::printf("%s: unwinder %s, thread library %s\n", step,
              mapped("/libgcc_s.so") ? "mapped" : "not mapped",
              mapped("/libtbb.so") ? "mapped" : "not mapped");
}

void throw_here() {
  try {
    throw std::runtime_error("thrown on this thread");
  } catch (const std::runtime_error& e) {
    std::printf("caught %s\n", e.what());
  }
}

void throw_in_a_loop() {
  try {
    tbb::parallel_for(0, 64, [](int i) {
      if (i >= 0) throw std::runtime_error("thrown in a loop's body");
    });
  } catch (const std::runtime_error& e) {
    std::printf("caught %s\n", e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("loaders %s\n", NOISE_LOADERS ? "linked" : "not linked");
  report("at the start");
  const bool here_first = argc > 1 && std::string_view(argv[1]) == "here-first";
  using Step = void (*)();
  const Step here[] = {throw_here, throw_in_a_loop}, threads[] = {throw_in_a_loop, throw_here};
  for (const Step step : here_first ? here : threads) {
    step();
    report("then");
  }
  return 0;
}

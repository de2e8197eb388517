# Compiler settings shared by every target of the suite, set in one place.
include(GNUInstallDirs)
include(CheckLinkerFlag)

if(NOISE_STATIC_PROGRAMS)
  check_linker_flag(CXX -static-pie NOISE_HAS_STATIC_PIE)
  if(NOT NOISE_HAS_STATIC_PIE)
    message(WARNING "the toolchain cannot link static position-independent programs: "
                    "the programs are linked dynamically")
  endif()
endif()

function(noise_target_options target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  if(NOISE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # The listings must hold the same bytes from every build: no fused multiply-add.
  target_compile_options(${target} PRIVATE -ffp-contract=off)
  target_compile_definitions(${target} PRIVATE NOISE_VERSION="${PROJECT_VERSION}")
endfunction()

# A program of the suite: its dialogue as a library <name>_program (callable in-process by tests
# and fuzz targets) built from <name>.cpp, and the executable <name>, which runs
# <name>::main_routine through the runtime's host_main.
function(noise_program name)
  add_library(${name}_program STATIC ${name}.cpp)
  target_include_directories(${name}_program PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_program PUBLIC noisemodel::runtime ${ARGN})
  noise_target_options(${name}_program)

  # The executable is the program's main routine on the host's console, the same for all.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program_main.cpp.in ${name}_main.cpp @ONLY)
  add_executable(${name} ${CMAKE_CURRENT_BINARY_DIR}/${name}_main.cpp)
  target_link_libraries(${name} PRIVATE ${name}_program)
  noise_target_options(${name})
  # Linked whole, the program starts without loading libraries, a cost every piped session pays.
  # A static position-independent link keeps the unwinder's indexed search of the exception
  # tables (a plain static link sorts them all at the first stop).
  if(NOISE_STATIC_PROGRAMS AND NOISE_HAS_STATIC_PIE)
    target_link_options(${name} PRIVATE -static-pie)
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# A program that links the C++ runtime statically and opens the thread library and the unwinder
# only when it first needs them, through the entry points that its loaders (sources of the
# program, see tools/noisecalc/tbb_loader.cpp and unwind_loader.cpp) define: the linker leaves
# out every shared library no symbol needs, so that the program starts with the C library and
# its mathematical library alone, without loading the thread library, the shared C++ runtime or
# the unwinder (whose initialisation asks the processor for its features, which a virtual
# machine traps). The rest of the compiler's support library is linked statically; its own
# unwinder is not, the loader's entry points standing for it. The C library stays shared: the
# thread library and the netCDF, GeoTIFF and xlsx writer modules are opened with dlopen, which
# in a static program loads a second C library beside the program's own (with its own memory
# allocator and thread-local data, which the static program's start does not set up: the thread
# library crashed in its initialisation and the netCDF writer in its first write). The unwinder
# stays the shared one, which an exception crossing the thread library's frames needs. The
# build fails when the program would still load one of these libraries at its start. A build
# with sanitizers links the program as every other, the libraries shared.
function(noise_on_demand_libraries target)
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    return()
  endif()
  target_sources(${target} PRIVATE ${ARGN})
  # The program's sources may tell that it is linked so (a test's probe reports it).
  target_compile_definitions(${target} PRIVATE NOISE_LOADERS=1)
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc LINKER:--as-needed
                                           LINKER:-z,pack-relative-relocs LINKER:--gc-sections)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}>
            -P ${PROJECT_SOURCE_DIR}/cmake/check_start_libraries.cmake
    VERBATIM)
endfunction()

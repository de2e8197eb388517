# Compiler settings shared by every target of the suite, set in one place.
include(GNUInstallDirs)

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
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

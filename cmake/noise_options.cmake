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
# and fuzz targets) built from <name>.cpp, and the executable <name> from main.cpp.
function(noise_program name)
  add_library(${name}_program STATIC ${name}.cpp)
  target_include_directories(${name}_program PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_program PUBLIC noisemodel::runtime ${ARGN})
  noise_target_options(${name}_program)

  add_executable(${name} main.cpp)
  target_link_libraries(${name} PRIVATE ${name}_program)
  noise_target_options(${name})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# Compiler settings shared by every target of the suite, set in one place.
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

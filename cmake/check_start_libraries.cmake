# Fails when PROGRAM would load the thread library or the shared C++ runtime at its start.
execute_process(COMMAND readelf --dynamic ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf cannot read ${PROGRAM}")
endif()
foreach(library libtbb libstdc\\+\\+)
  if(dynamic MATCHES "NEEDED[^\n]*${library}")
    message(FATAL_ERROR "${PROGRAM} needs ${library} at its start: an entry point of the thread "
                        "library is missing from its loader, or the C++ runtime is linked shared")
  endif()
endforeach()

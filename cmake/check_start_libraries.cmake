# Fails when PROGRAM would load the thread library, the shared C++ runtime or the unwinder at its
# start, or holds an unwinder of its own.
execute_process(COMMAND readelf --dynamic ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf cannot read ${PROGRAM}")
endif()
foreach(library libtbb libstdc\\+\\+ libgcc_s)
  if(dynamic MATCHES "NEEDED[^\n]*${library}")
    message(FATAL_ERROR "${PROGRAM} needs ${library} at its start: an entry point of the thread "
                        "library or of the unwinder is missing from its loaders, or the C++ "
                        "runtime is linked shared")
  endif()
endforeach()
# The static unwinder's search of the frames: a second unwinder beside the shared one.
execute_process(COMMAND nm ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(status EQUAL 0 AND symbols MATCHES "[ \n]_Unwind_Find_FDE\n")
  message(FATAL_ERROR "${PROGRAM} holds an unwinder of its own: an entry point of the unwinder "
                      "is missing from its loader")
endif()

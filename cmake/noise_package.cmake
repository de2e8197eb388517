# The installable library and the Debian package.
#
# The library: the core and the value API as the exported, namespaced targets noisemodel::core
# and noisemodel::api, with their headers, a CMake package (noisemodelConfig.cmake and its
# version file, for find_package(noisemodel)) and a pkg-config file (noisemodel.pc).
#
# The package: `cpack -G DEB` in the build tree makes a Debian package of everything installed
# (the programs, the tools, the library and its headers, the Python module, the demo data base,
# the licence) with a manual page for every program and tool: written for the three interactive
# programs, made from --help by help2man for noisecoef and noisecalc.
include(CMakePackageConfigHelpers)

set(NOISE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/noisemodel)

set_target_properties(noisemodel_core PROPERTIES EXPORT_NAME core)
set_target_properties(noisemodel_api PROPERTIES EXPORT_NAME api)
install(TARGETS noisemodel_core noisemodel_api EXPORT noisemodelTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The headers of the core and of the API; the process helpers (noisemodel/process) stay in the
# build tree.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/noisemodel/include/noisemodel
                  ${PROJECT_SOURCE_DIR}/noisemodel/api/include/noisemodel
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT library)
install(EXPORT noisemodelTargets NAMESPACE noisemodel:: DESTINATION ${NOISE_CMAKE_DIR}
        COMPONENT library)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/noisemodelConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/noisemodelConfig.cmake
                              INSTALL_DESTINATION ${NOISE_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/noisemodelConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/noisemodelConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/noisemodelConfigVersion.cmake
        DESTINATION ${NOISE_CMAKE_DIR} COMPONENT library)

# The prefix as seen from the folder of the pkg-config file, so that any install prefix works.
file(RELATIVE_PATH NOISE_PC_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" NOISE_PC_PREFIX "${NOISE_PC_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/noisemodel.pc.in
               ${CMAKE_CURRENT_BINARY_DIR}/noisemodel.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/noisemodel.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT library)

# The licence, where a Debian package keeps it.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME copyright)

# Manual pages: the written ones, and those help2man makes from the tools' --help; installed
# compressed by gzip -9n, as Debian keeps them.
set(man_pages)
set(written_pages)
foreach(program noisestats noisestats_basic noisebw)
  list(APPEND written_pages ${PROJECT_SOURCE_DIR}/docs/man/${program}.1)
endforeach()
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(noisecoef_summary "the coefficient data base toolkit of the noise programs")
  set(noisecalc_summary "radio noise at a site or over a grid, for scripts and spreadsheets")
  foreach(tool noisecoef noisecalc)
    set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${tool}.1)
    set(include ${PROJECT_SOURCE_DIR}/docs/man/${tool}.h2m)
    add_custom_command(
      OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
      COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1
              --name=${${tool}_summary} --include=${include} --output=${page}
              $<TARGET_FILE:${tool}>
      DEPENDS ${tool} ${include}
      COMMENT "Writing the manual page of ${tool}"
      VERBATIM)
    list(APPEND written_pages ${page})
  endforeach()
else()
  message(STATUS "help2man not found: no manual pages for noisecoef and noisecalc")
endif()
# The pages name the demo folder as installed under /usr; they are rewritten at install time for
# the prefix they are installed under (cmake --install --prefix, CPack's /usr) and compressed.
# noisecalc and noisecoef name the same folder in their messages: share/noisesuite/demo beside
# the folder they are installed in (tools/common/CMakeLists.txt), whatever the prefix.
set(NOISE_MAN_DEMO_FOLDER /usr/share/${PROJECT_NAME}/demo)
set(NOISE_MAN_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/man/install_page.cmake)
file(WRITE ${NOISE_MAN_SCRIPT} [=[
# Writes PAGE to DESTINATION (a .gz file) with the demo folder of PREFIX, compressed by gzip -9n.
file(READ "${PAGE}" text)
string(REPLACE "${DEMO_AS_WRITTEN}" "${DEMO_INSTALLED}" text "${text}")
get_filename_component(folder "${DESTINATION}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
get_filename_component(name "${DESTINATION}" NAME_WE)
set(plain "${folder}/.${name}.1.page")
file(WRITE "${plain}" "${text}")
execute_process(COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh "${plain}" "${DESTINATION}"
                RESULT_VARIABLE status)
file(REMOVE "${plain}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot compress the manual page ${DESTINATION}")
endif()
message(STATUS "Installing: ${DESTINATION}")
]=])
foreach(page ${written_pages})
  get_filename_component(name ${page} NAME)
  list(APPEND man_pages ${page})
  install(CODE "
    if(IS_ABSOLUTE \"${CMAKE_INSTALL_DATADIR}\")
      set(noise_demo \"${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/demo\")
    else()
      set(noise_demo \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/demo\")
    endif()
    if(IS_ABSOLUTE \"${CMAKE_INSTALL_MANDIR}\")
      set(noise_man \"${CMAKE_INSTALL_MANDIR}/man1\")
    else()
      set(noise_man \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
    endif()
    execute_process(COMMAND \"${CMAKE_COMMAND}\" -DPAGE=${page}
                            -DDEMO_AS_WRITTEN=${NOISE_MAN_DEMO_FOLDER}
                            \"-DDEMO_INSTALLED=\${noise_demo}\"
                            \"-DDESTINATION=\$ENV{DESTDIR}\${noise_man}/${name}.gz\"
                            -P ${NOISE_MAN_SCRIPT}
                    RESULT_VARIABLE noise_status)
    if(NOT noise_status EQUAL 0)
      message(FATAL_ERROR \"cannot install the manual page ${name}\")
    endif()
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${noise_man}/${name}.gz\")")
endforeach()
add_custom_target(noise_man_pages ALL DEPENDS ${man_pages})


set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME noisesuite)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "noisesuite maintainers <maintainers@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "radio noise at a receiving site, 0.01 to 30 MHz: programs, tools and a C++ library")
set(CPACK_PACKAGE_DESCRIPTION
    "The noise programs noisestats, noisestats_basic and noisebw, the data base toolkit \
noisecoef, the batch command noisecalc, the noisemodel C++ library with its headers, CMake and \
pkg-config files, the Python module and a demo data base.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the shared libraries that dpkg-shlibdeps finds: the Python module's interpreter and
# imports, and what a program built against the library links (the API's threads are TBB's;
# the CMake package finds TBB and the pkg-config file links -ltbb).
get_property(python_depends GLOBAL PROPERTY NOISE_DEBIAN_PYTHON_DEPENDS)
get_property(python_recommends GLOBAL PROPERTY NOISE_DEBIAN_PYTHON_RECOMMENDS)
get_property(python_suggests GLOBAL PROPERTY NOISE_DEBIAN_PYTHON_SUGGESTS)
# noisecalc opens the thread library only when it works on threads (dlopen), which
# dpkg-shlibdeps cannot see: its package is named here.
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS libtbb12 ${python_depends})
string(JOIN ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS libtbb-dev ${python_recommends})
string(JOIN ", " CPACK_DEBIAN_PACKAGE_SUGGESTS g++ pkg-config ${python_suggests})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

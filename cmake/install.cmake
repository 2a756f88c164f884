# The program keeps its data next to its executable, so it installs as one
# folder the user owns: cmake --install <build> --prefix <folder>. The folder
# holds the program, its help page, its licences, its icon, a launcher
# (caldrissync.desktop) and the script that rewrites the launcher after the
# folder has moved. CPack
# packs the same folder as a .tar.gz; once unpacked, install-launcher.sh
# writes the launcher for the place it was unpacked to.
install(TARGETS caldrissync RUNTIME DESTINATION .)
if(NOT WIN32)
  # The help window's module, loaded from beside the executable.
  install(TARGETS caldrissync_help LIBRARY DESTINATION .)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/info/help.html DESTINATION info)
# The licences: the program's own and the third-party notices (written after
# each link by cmake/linux-notices.cmake: the shared libraries the program and
# its help module were linked against and what is built into them).
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
if(NOT WIN32)
  set(_caldris_notices ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
  add_custom_command(OUTPUT ${_caldris_notices}
    COMMAND ${CMAKE_COMMAND} "-DPROGRAM=$<TARGET_FILE:caldrissync>;$<TARGET_FILE:caldrissync_help>"
      -DCATALOG=${CALDRIS_WX_RUSSIAN_CATALOG}
      -DOUTPUT=${_caldris_notices} -P ${PROJECT_SOURCE_DIR}/cmake/linux-notices.cmake
    DEPENDS caldrissync caldrissync_help ${PROJECT_SOURCE_DIR}/cmake/linux-notices.cmake
    COMMENT "Writing the third-party notices" VERBATIM)
  add_custom_target(caldris_notices ALL DEPENDS ${_caldris_notices})
  install(FILES ${_caldris_notices} DESTINATION .)
endif()
if(NOT WIN32)
  # The desktop launcher, its icon and the script that rewrites it.
  install(FILES ${PROJECT_SOURCE_DIR}/dist/caldrissync.png ${PROJECT_SOURCE_DIR}/dist/caldrissync.svg
    DESTINATION .)
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/dist/install-launcher.sh DESTINATION .)
  install(CODE [[
    # A launcher names absolute paths. CPack installs into a staging folder,
    # whose paths would be wrong wherever the archive is unpacked.
    if(NOT CMAKE_INSTALL_PREFIX MATCHES "/_CPack_Packages/")
      get_filename_component(_caldris_folder "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
      execute_process(
        COMMAND sh "$ENV{DESTDIR}${_caldris_folder}/install-launcher.sh"
          --folder "${_caldris_folder}" --into "$ENV{DESTDIR}${_caldris_folder}"
        RESULT_VARIABLE _caldris_rc)
      if(NOT _caldris_rc EQUAL 0)
        message(FATAL_ERROR "writing the launcher failed")
      endif()
    endif()
  ]])
endif()

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" _caldris_platform)
set(CPACK_PACKAGE_NAME caldrissync)
set(CPACK_PACKAGE_VENDOR "CaldrisSync")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Sets and checks the clocks of networked controller boards")
set(CPACK_PACKAGE_FILE_NAME "caldrissync-${PROJECT_VERSION}-${_caldris_platform}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

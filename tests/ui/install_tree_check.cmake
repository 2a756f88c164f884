# Installs the program into a fresh folder and packs it, then checks what the
# folder and the archive hold. Run by ctest:
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -P install_tree_check.cmake
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

function(check condition)
  if(NOT (${ARGV}))
    string(REPLACE ";" " " text "${ARGV}")
    message(FATAL_ERROR "failed: ${text}")
  endif()
endfunction()

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " text "${ARGV}")
    message(FATAL_ERROR "${text} failed (${rc}):\n${out}")
  endif()
endfunction()

# The launcher of a folder: a program path in quotes and an icon path.
function(check_launcher folder)
  file(READ "${folder}/caldrissync.desktop" launcher)
  string(FIND "${launcher}" "\nExec=\"${folder}/caldrissync\"\n" at)
  check(NOT at EQUAL -1)
  string(FIND "${launcher}" "\nIcon=${folder}/caldrissync.png\n" at)
  check(NOT at EQUAL -1)
  find_program(validate desktop-file-validate)
  if(validate)
    run(${validate} "${folder}/caldrissync.desktop")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# cmake --install: the whole folder, launcher included, under a name with a blank.
set(prefix "${WORK_DIR}/Caldris Sync")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
foreach(file caldrissync caldrissync-help.so info/help.html caldrissync.png caldrissync.svg
             install-launcher.sh caldrissync.desktop LICENSE.txt THIRD-PARTY-NOTICES.txt)
  check(EXISTS "${prefix}/${file}")
endforeach()
# The program starts without the web view; the help module beside it brings
# it, and every library the module needs is found.
execute_process(COMMAND ldd "${prefix}/caldrissync" OUTPUT_VARIABLE program_libraries)
check(NOT program_libraries MATCHES "webkit|webview")
execute_process(COMMAND ldd "${prefix}/caldrissync-help.so" OUTPUT_VARIABLE module_libraries)
check(module_libraries MATCHES "libwx_gtk3u_webview" AND NOT module_libraries MATCHES "not found")
# The licences: ours, and the notices naming what the program was linked
# against and the licence of what is built into it.
file(READ "${prefix}/LICENSE.txt" licence)
check(licence MATCHES "MIT License" AND licence MATCHES "the CaldrisSync developers")
file(READ "${prefix}/THIRD-PARTY-NOTICES.txt" notices)
foreach(part "libwx_baseu-3.2.so.0" "libcurl.so.4" "libsodium.so" "libwx_gtk3u_webview-3.2.so.0"
             "wxWindows Library Licence"
             "GNU LIBRARY GENERAL PUBLIC LICENSE")
  string(FIND "${notices}" "${part}" at)
  check(NOT at EQUAL -1)
endforeach()
check(NOT EXISTS "${prefix}/data")
file(READ "${SOURCE_DIR}/info/help.html" source_page HEX)
file(READ "${prefix}/info/help.html" installed_page HEX)
check(source_page STREQUAL installed_page)
execute_process(COMMAND test -x "${prefix}/caldrissync" RESULT_VARIABLE rc)
check(rc EQUAL 0)
check_launcher("${prefix}")

# CPack: the same folder as a .tar.gz, without a launcher for a place it is
# not at; once unpacked, the script writes one for where it lies.
run(cpack --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}/package")
file(GLOB archives "${WORK_DIR}/package/*.tar.gz")
list(LENGTH archives count)
check(count EQUAL 1)
file(MAKE_DIRECTORY "${WORK_DIR}/unpacked")
file(ARCHIVE_EXTRACT INPUT "${archives}" DESTINATION "${WORK_DIR}/unpacked")
file(GLOB folders "${WORK_DIR}/unpacked/*")
list(LENGTH folders count)
check(count EQUAL 1)
foreach(file caldrissync caldrissync-help.so info/help.html caldrissync.png caldrissync.svg install-launcher.sh
             LICENSE.txt THIRD-PARTY-NOTICES.txt)
  check(EXISTS "${folders}/${file}")
endforeach()
check(NOT EXISTS "${folders}/caldrissync.desktop")
run(sh "${folders}/install-launcher.sh")
check_launcher("${folders}")

find_program(validate desktop-file-validate)

# The launcher starts the program in folders whose names hold blanks,
# Cyrillic letters and the characters a launcher or a shell treats specially.
find_program(gio gio)
if(gio)
  set(names "Синхронизация часов" "a $HOME \"q\" `x` a\\b" "100% ready")
  # A stub program that writes down how it was started. The folders are made
  # with the system's tools: CMake's own file commands take \\ for a separator.
  file(WRITE "${WORK_DIR}/stub" "#!/bin/sh\nprintf '%s' \"$0\" > \"${WORK_DIR}/launched\"\n")
  foreach(name IN LISTS names)
    set(folder "${WORK_DIR}/launch/${name}")
    run(mkdir -p "${folder}")
    run(cp "${SOURCE_DIR}/dist/install-launcher.sh" "${folder}/install-launcher.sh")
    run(cp "${WORK_DIR}/stub" "${folder}/caldrissync")
    run(chmod +x "${folder}/caldrissync")
    file(REMOVE "${WORK_DIR}/launched")
    run(sh "${folder}/install-launcher.sh")
    if(validate)
      run(${validate} "${folder}/caldrissync.desktop")
    endif()
    run(${gio} launch "${folder}/caldrissync.desktop")
    foreach(i RANGE 50)
      if(EXISTS "${WORK_DIR}/launched")
        break()
      endif()
      execute_process(COMMAND sleep 0.1)
    endforeach()
    check(EXISTS "${WORK_DIR}/launched")
    file(READ "${WORK_DIR}/launched" started)
    check(started STREQUAL "${folder}/caldrissync")
  endforeach()
endif()

file(REMOVE_RECURSE "${WORK_DIR}")

# Writes the third-party notices of the Linux program:
#   cmake -DPROGRAM=<executable>[;<module>...] -DCATALOG=<wxstd .mo> -DOUTPUT=<file> -P linux-notices.cmake
# The Linux program links the system's shared libraries: the notices name the
# ones it was linked against with the Debian packages that hold them (their
# licences come with those packages). What is built into the program, wxWidgets'
# Russian message catalog, is named with its licence in full. Fails when that
# licence text cannot be found.
foreach(var PROGRAM CATALOG OUTPUT)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

# The libraries each binary (the program, its help module) names, in order,
# each once; path_<soname>: where the dynamic linker finds it.
set(needed "")
foreach(binary IN LISTS PROGRAM)
  execute_process(COMMAND readelf -d "${binary}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf could not read ${binary}")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" entries "${dynamic}")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" soname "${entry}")
    list(APPEND needed "${soname}")
  endforeach()
  execute_process(COMMAND ldd "${binary}" OUTPUT_VARIABLE resolved)
  string(REGEX MATCHALL "[^ \t\n]+ => /[^ \t\n]+" pairs "${resolved}")
  foreach(pair IN LISTS pairs)
    string(REGEX REPLACE " => .*" "" name "${pair}")
    string(REGEX REPLACE ".* => " "" path "${pair}")
    set("path_${name}" "${path}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES needed)

# The Debian package that holds a file; empty when none does.
function(package_of file result)
  set(package "")
  get_filename_component(real "${file}" REALPATH)
  foreach(candidate "${file}" "${real}")
    if(NOT package)
      execute_process(COMMAND dpkg-query -S "${candidate}" OUTPUT_VARIABLE owner ERROR_QUIET
        RESULT_VARIABLE rc)
      if(rc EQUAL 0)
        string(REGEX REPLACE "^([^:,]+).*" "\\1" package "${owner}")
      endif()
    endif()
  endforeach()
  set(${result} "${package}" PARENT_SCOPE)
endfunction()

set(libraries "")
foreach(soname IN LISTS needed)
  set(line "  ${soname}")
  if(DEFINED "path_${soname}")
    package_of("${path_${soname}}" package)
    if(package)
      string(APPEND line " (Debian package ${package})")
    endif()
  endif()
  string(APPEND libraries "${line}\n")
endforeach()

# The catalog's licence: the wxWindows Library Licence, as the copyright file
# of its Debian package states it, and the GNU Library General Public License
# it builds on.
package_of("${CATALOG}" catalog_package)
set(copyright "/usr/share/doc/${catalog_package}/copyright")
if(NOT catalog_package OR NOT EXISTS "${copyright}")
  message(FATAL_ERROR "no licence found for ${CATALOG} (no Debian copyright file)")
endif()
file(STRINGS "${copyright}" lines)
set(licence "")
set(in_licence FALSE)
foreach(line IN LISTS lines)
  if(line STREQUAL "License: wxWindows")
    set(in_licence TRUE)
    set(paragraph "")
  elseif(in_licence AND line MATCHES "^ ")
    string(REGEX REPLACE "^  ?" "" text "${line}")
    if(text STREQUAL ".")
      set(text "")
    endif()
    string(APPEND paragraph "${text}\n")
  elseif(in_licence)
    set(in_licence FALSE)
    string(LENGTH "${paragraph}" length)
    string(LENGTH "${licence}" longest)
    if(length GREATER longest)
      set(licence "${paragraph}")
    endif()
  endif()
endforeach()
if(in_licence)
  string(LENGTH "${paragraph}" length)
  string(LENGTH "${licence}" longest)
  if(length GREATER longest)
    set(licence "${paragraph}")
  endif()
endif()
if(NOT licence MATCHES "wxWindows Library Licence")
  message(FATAL_ERROR "${copyright} holds no text of the wxWindows Library Licence")
endif()
set(lgpl "/usr/share/common-licenses/LGPL-2")
if(NOT EXISTS "${lgpl}")
  message(FATAL_ERROR "${lgpl} (the GNU Library General Public License) is missing")
endif()
file(READ "${lgpl}" lgpl_text)

set(rule "------------------------------------------------------------------------")
file(WRITE "${OUTPUT}.new"
  "CaldrisSync: third-party software\n"
  "\n"
  "CaldrisSync itself is under the MIT licence (LICENSE.txt).\n"
  "\n"
  "The Linux program and its help module (caldrissync-help.so) use the shared\n"
  "libraries of the system they run on; they are not part of this folder, and\n"
  "their licences come with the system's packages (on Debian in\n"
  "/usr/share/doc/<package>/copyright). They were built\n"
  "against these:\n"
  "\n"
  "${libraries}"
  "\n"
  "Built into the program: wxWidgets' Russian message catalog (wxstd-3.2.mo,\n"
  "Debian package ${catalog_package}), the labels of its standard buttons and\n"
  "message boxes, under the wxWindows Library Licence:\n"
  "\n${rule}\n\n"
  "${licence}"
  "\n${rule}\n"
  "The GNU Library General Public License, version 2, which the wxWindows\n"
  "Library Licence builds on:\n"
  "${rule}\n\n"
  "${lgpl_text}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")

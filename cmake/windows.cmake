# The Windows program, cross-built with MinGW-w64 (cmake/mingw-w64.cmake)
# against the static libraries that scripts/windows/deps.sh builds into
# CALDRIS_WIN_PREFIX.
set(CALDRIS_WIN_PREFIX "" CACHE PATH "Folder of the Windows libraries (include/, lib/, bin/)")
if(CMAKE_CROSSCOMPILING)
  if(NOT CALDRIS_WIN_PREFIX)
    message(FATAL_ERROR "Set CALDRIS_WIN_PREFIX to the folder scripts/windows/deps.sh prints")
  endif()
  list(APPEND CMAKE_FIND_ROOT_PATH "${CALDRIS_WIN_PREFIX}")
  list(APPEND CMAKE_PREFIX_PATH "${CALDRIS_WIN_PREFIX}")
  set(wxWidgets_CONFIG_EXECUTABLE "${CALDRIS_WIN_PREFIX}/bin/wx-config" CACHE FILEPATH "")
endif()

# Windows 7 and later; wide-character Windows API.
add_compile_definitions(_WIN32_WINNT=0x0601 UNICODE _UNICODE)
if(MINGW)
  # One self-contained .exe: the C++ and thread runtimes linked in; the
  # release build without symbols.
  add_link_options(-static -static-libgcc -static-libstdc++ $<$<CONFIG:Release>:-s>)
endif()

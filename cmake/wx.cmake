# wxWidgets as interface targets: wx::base (no windows), wx::gui and, on
# Linux, wx::webview.
# FindwxWidgets has no imported targets in this CMake, and calling it twice
# overwrites its variables, so each result is copied into its own target.
function(caldris_wx_target name)
  find_package(wxWidgets 3.2 REQUIRED COMPONENTS ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${name} SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(${name} INTERFACE ${wxWidgets_DEFINITIONS})
  separate_arguments(_flags UNIX_COMMAND "${wxWidgets_CXX_FLAGS}")
  # C++ only: the Windows resource compiler takes the include folders and
  # definitions, but not compiler options such as -mthreads.
  target_compile_options(${name} INTERFACE $<$<COMPILE_LANGUAGE:CXX>:${_flags}>)
  target_link_libraries(${name} INTERFACE ${wxWidgets_LIBRARIES})
endfunction()

caldris_wx_target(wx::base base)
if(WIN32)
  # Linked statically: the web view is part of the program.
  caldris_wx_target(wx::gui webview adv core base)
else()
  # The web view lives in the help module, loaded when Help is first opened
  # (ui/help_window_gtk.cpp): the program itself does not link it.
  caldris_wx_target(wx::gui adv core base)
  caldris_wx_target(wx::webview webview core base)
endif()

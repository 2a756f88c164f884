# wxWidgets as two interface targets: wx::base (no windows) and wx::gui.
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
caldris_wx_target(wx::gui webview adv core base)

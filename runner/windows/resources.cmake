# The runner's Windows resources: the application icon made from the artwork at build time, the
# manifest and the version block. Used by runner/CMakeLists.txt and by the cross build of
# tests/platform/windows, which compiles the same script into its stand-in for the runner.

set(ULVEK_ICON_SOURCE "${CMAKE_CURRENT_LIST_DIR}/../../assets/icon/ulvek.png" CACHE FILEPATH
    "The application icon's artwork: a PNG of at least 256 pixels, made into the icon group of quendle.exe")

set(ulvek_runner_windows_dir "${CMAKE_CURRENT_LIST_DIR}")

# ulvek_icon_maker(<command variable> <dependency variable>): the build machine's icon maker. A native
# build has it as a target (runner/icon); a cross build builds that folder for the host on its own.
function(ulvek_icon_maker command_var depends_var)
  if(TARGET ulvek_make_icon)
    set(${command_var} "$<TARGET_FILE:ulvek_make_icon>" PARENT_SCOPE)
    set(${depends_var} ulvek_make_icon PARENT_SCOPE)
    return()
  endif()
  include(ExternalProject)
  set(binary_dir ${CMAKE_BINARY_DIR}/host-icon-maker)
  # No toolchain file: the host's compiler and the host's Qt.
  ExternalProject_Add(host_icon_maker
    SOURCE_DIR ${ulvek_runner_windows_dir}/../icon
    BINARY_DIR ${binary_dir}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${binary_dir}/ulvek_make_icon
    BUILD_ALWAYS ON)
  set(${command_var} ${binary_dir}/ulvek_make_icon PARENT_SCOPE)
  # The program's file too, so that a changed icon maker makes the icon again.
  set(${depends_var} host_icon_maker ${binary_dir}/ulvek_make_icon PARENT_SCOPE)
endfunction()

# ulvek_runner_resources(<rc variable> VERSION <a.b.c> BUILD_NUMBER <n> COMPANY <name> PRODUCT <name>)
# configures quendle.rc into the current binary folder and gives its path; the icon it names is made
# before the script is compiled. Add the script to the program's sources.
function(ulvek_runner_resources rc_var)
  cmake_parse_arguments(arg "" "VERSION;BUILD_NUMBER;COMPANY;PRODUCT" "" ${ARGN})
  if(NOT arg_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "ulvek_runner_resources: VERSION must be three numbers, not \"${arg_VERSION}\"")
  endif()
  if(NOT arg_BUILD_NUMBER MATCHES "^[0-9]+$")
    message(FATAL_ERROR "ulvek_runner_resources: BUILD_NUMBER must be a number, not \"${arg_BUILD_NUMBER}\"")
  endif()
  ulvek_icon_maker(maker maker_target)

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/quendle-resources)
  set(icon ${dir}/quendle.ico)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${maker} ${ULVEK_ICON_SOURCE} ${icon}
    DEPENDS ${ULVEK_ICON_SOURCE} ${maker_target}
    COMMENT "Making the application icon from ${ULVEK_ICON_SOURCE}"
    VERBATIM)

  # Texts of the version block; a quote inside a resource string is written twice.
  string(REPLACE "\"" "\"\"" RC_COMPANY_NAME "${arg_COMPANY}")
  string(REPLACE "\"" "\"\"" RC_PRODUCT_NAME "${arg_PRODUCT}")
  set(RC_VERSION_TEXT "${arg_VERSION}+${arg_BUILD_NUMBER}")
  string(REPLACE "." "," RC_VERSION_NUMBERS "${arg_VERSION},${arg_BUILD_NUMBER}")
  set(RC_ICON_FILE ${icon})
  set(RC_MANIFEST_FILE ${ulvek_runner_windows_dir}/quendle.manifest)
  set(RC_INCLUDE_DIR ${ulvek_runner_windows_dir})
  configure_file(${ulvek_runner_windows_dir}/quendle.rc.in ${dir}/quendle.rc @ONLY)
  set_source_files_properties(${dir}/quendle.rc PROPERTIES
    OBJECT_DEPENDS "${icon};${RC_MANIFEST_FILE};${ulvek_runner_windows_dir}/resource.h")
  set(${rc_var} ${dir}/quendle.rc PARENT_SCOPE)
endfunction()

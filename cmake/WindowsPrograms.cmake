# Programs built for Windows with mingw-w64: the helper that runs in the Windows runner's private
# prefix and the test programs that stand in for the chip makers' programs. Without the
# cross-compiler they are left out with a message, and so are the tests that need them.
find_program(KR_MINGW_CXX x86_64-w64-mingw32-g++)
if(KR_MINGW_CXX)
  set(KR_HAVE_WINDOWS_PROGRAMS ON)
  message(STATUS "Windows programs are cross-built with ${KR_MINGW_CXX}")
else()
  set(KR_HAVE_WINDOWS_PROGRAMS OFF)
  message(STATUS "x86_64-w64-mingw32-g++ not found: the Windows helper and the Windows test programs are not "
                 "built, and the tool cannot run the chip makers' programs (scripts/setup installs mingw-w64)")
endif()
set(KR_WINDOWS_PROGRAM_DIR ${PROJECT_BINARY_DIR}/windows)

# kr_windows_program(NAME SOURCES... [GUI] [LIBS lib...]) builds ${KR_WINDOWS_PROGRAM_DIR}/NAME.exe
# (a console program, or a window program with GUI) as the target NAME.exe-build; the path is in
# the variable NAME_EXE afterwards. Static, so that the prefix needs no mingw libraries.
function(kr_windows_program name)
  cmake_parse_arguments(W "GUI" "" "SOURCES;LIBS" ${ARGN})
  if(NOT KR_HAVE_WINDOWS_PROGRAMS)
    return()
  endif()
  set(sources ${W_SOURCES} ${W_UNPARSED_ARGUMENTS})
  set(output ${KR_WINDOWS_PROGRAM_DIR}/${name}.exe)
  set(flags -std=c++20 -O2 -Wall -Wextra -static -s)
  if(KR_WERROR)
    list(APPEND flags -Werror)
  endif()
  if(W_GUI)
    list(APPEND flags -mwindows)
  endif()
  set(libs "")
  foreach(lib ${W_LIBS})
    list(APPEND libs -l${lib})
  endforeach()
  set(absolute "")
  foreach(source ${sources})
    get_filename_component(path ${source} ABSOLUTE)
    list(APPEND absolute ${path})
  endforeach()
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${KR_WINDOWS_PROGRAM_DIR}
                     COMMAND ${KR_MINGW_CXX} ${flags} -o ${output} ${absolute} ${libs}
                     DEPENDS ${absolute}
                     COMMENT "Cross-building ${name}.exe for Windows"
                     VERBATIM)
  add_custom_target(${name}.exe-build ALL DEPENDS ${output})
  set(${name}_EXE ${output} PARENT_SCOPE)
endfunction()

# Tests that run Windows programs share one private prefix per test run, in the build tree: the
# fixture "windows_prefix" (tests/platform) makes it afresh once (some seconds) and ends what
# still runs in it at the end. Such a test takes ${KR_WINDOWS_TEST_PROPERTIES} as its properties
# (kr_test(... PROPERTIES ${KR_WINDOWS_TEST_PROPERTIES})), and finds the test programs built
# with kr_windows_program in ${KR_WINDOWS_PROGRAM_DIR}.
set(KR_WINDOWS_TEST_HOME ${PROJECT_BINARY_DIR}/windows-test-home)
set(KR_WINDOWS_TEST_PROPERTIES FIXTURES_REQUIRED windows_prefix ENVIRONMENT "XDG_DATA_HOME=${KR_WINDOWS_TEST_HOME}")

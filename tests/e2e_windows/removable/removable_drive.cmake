# A prefix of its own with a removable drive R: (wine's drive type "floppy") whose folder stands as
# the medium, and in it the removable-drive check: made afresh, its server ended at the end, so
# that the pass's other tests never see the drive.
#   cmake -DWORK_DIR= -DWINE= -DCHECK= -P removable_drive.cmake
foreach(name WORK_DIR WINE CHECK)
  if(NOT ${name})
    message(FATAL_ERROR "${name} is not given")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/medium)
set(ENV{WINEPREFIX} ${WORK_DIR}/prefix)
get_filename_component(wine_dir ${WINE} DIRECTORY)
find_program(WINESERVER NAMES wineserver PATHS ${wine_dir} REQUIRED)

function(wine_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    execute_process(COMMAND ${WINESERVER} -k)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

wine_step("making the prefix" ${WINE} wineboot -i)
wine_step("the graphics driver" ${WINE} reg add "HKCU\\Software\\Wine\\Drivers" /v Graphics /d null /f)
wine_step("the drive type" ${WINE} reg add "HKLM\\Software\\Wine\\Drives" /v r: /d floppy /f)
file(CREATE_LINK ${WORK_DIR}/medium ${WORK_DIR}/prefix/dosdevices/r: SYMBOLIC)
# The drives are read when the server starts.
execute_process(COMMAND ${WINESERVER} -k)
execute_process(COMMAND ${WINESERVER} -w)
set(ENV{VELTRIX_TEST_REMOVABLE_DRIVE} "R:")
wine_step("the removable-drive check" ${WINE} ${CHECK})
execute_process(COMMAND ${WINESERVER} -k)
message("${step_output}")
if(NOT step_output MATCHES "\\[  PASSED  \\] 1 test")
  message(FATAL_ERROR "the check did not pass")
endif()

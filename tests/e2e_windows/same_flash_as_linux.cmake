# The sample package that the Linux tool packs from samples/ (as scripts/demo does), written into
# a blank simulated HID device once by the Linux veltrix-cli and once by veltrix-cli.exe under
# wine: the Windows run must end in the success line and leave the same flash, byte for byte.
#   cmake -DSOURCE_DIR= -DWORK_DIR= -DLINUX_CLI= -DWINDOWS_CLI= -DWINE= -P same_flash_as_linux.cmake
foreach(name SOURCE_DIR WORK_DIR LINUX_CLI WINDOWS_CLI WINE)
  if(NOT ${name})
    message(FATAL_ERROR "${name} is not given")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

run_step("the sample data" python3 ${SOURCE_DIR}/samples/make_demo_data.py ${WORK_DIR})
run_step("the Linux tool's version" ${LINUX_CLI} version)
string(REGEX REPLACE " .*" "" client "${step_output}")
string(STRIP "${client}" client)
file(READ ${SOURCE_DIR}/samples/demo-package.json manifest)
string(REPLACE "@CLIENT@" "${client}" manifest "${manifest}")
file(WRITE ${WORK_DIR}/demo-package.json "${manifest}")
run_step("the Linux pack" ${LINUX_CLI} pack ${WORK_DIR}/demo-package.json -o ${WORK_DIR}/demo.dkr)

run_step("the Linux update" ${LINUX_CLI} update --package ${WORK_DIR}/demo.dkr --simulate --sim-flash
         ${WORK_DIR}/linux-flash.bin)
# The Windows program sees the build machine's files through wine's drive Z:.
run_step("the Windows update" ${WINE} ${WINDOWS_CLI} update --package Z:${WORK_DIR}/demo.dkr --simulate
         --sim-flash Z:${WORK_DIR}/windows-flash.bin)
set(windows_output "${step_output}")
string(STRIP "${windows_output}" trimmed)
string(REGEX MATCH "[^\n]*$" last_line "${trimmed}")
if(NOT last_line STREQUAL "更新成功！")
  message(FATAL_ERROR "the Windows run ends in \"${last_line}\", not the success line:\n${windows_output}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/linux-flash.bin ${WORK_DIR}/windows-flash.bin
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "the flash images of the Linux and the Windows run differ")
endif()
file(SIZE ${WORK_DIR}/windows-flash.bin size)
message(STATUS "the same ${size}-byte flash from both runs")

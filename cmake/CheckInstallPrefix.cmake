# Installs the build with a scratch prefix into a staging folder (DESTDIR) and lists every file
# written. All of them must lie below the prefix inside the stage: a destination that ignores the
# prefix lands beside it (the stage's own /etc, /usr, ...), where a real install would have
# written into the running system. The udev rule must be in its rules folder.
#   cmake -DBUILD_DIR=... -DSTAGE=... -DRULES_DIR=... [-DCHOSEN_RULES_DIR=...] -P CheckInstallPrefix.cmake
set(prefix /kr-scratch-prefix)
set(inside ${STAGE}${prefix})
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGE} ${CMAKE_COMMAND} --install ${BUILD_DIR}
                        --prefix ${prefix}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

if(IS_ABSOLUTE "${RULES_DIR}")
  set(rule ${STAGE}${RULES_DIR}/70-veltrix.rules)
else()
  set(rule ${inside}/${RULES_DIR}/70-veltrix.rules)
endif()

file(GLOB_RECURSE written LIST_DIRECTORIES false ${STAGE}/*)
set(outside "")
foreach(file ${written})
  file(RELATIVE_PATH shown ${STAGE} ${file})
  message(STATUS "written: /${shown}")
  string(FIND "${file}" "${inside}/" at)
  # A rules folder that the builder chose as an absolute path (CHOSEN_RULES_DIR, not the default)
  # is the one place outside the prefix that may be written.
  if(NOT at EQUAL 0 AND NOT (CHOSEN_RULES_DIR AND file STREQUAL rule))
    list(APPEND outside "/${shown}")
  endif()
endforeach()
if(NOT written)
  message(FATAL_ERROR "cmake --install wrote nothing into ${STAGE}")
endif()
if(outside)
  list(JOIN outside ", " shown)
  message(FATAL_ERROR "written outside the prefix ${prefix}: ${shown}")
endif()
if(NOT EXISTS ${rule})
  file(RELATIVE_PATH shown ${STAGE} ${rule})
  message(FATAL_ERROR "the udev rule is not at /${shown}")
endif()
file(REMOVE_RECURSE ${STAGE})

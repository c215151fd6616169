# Installs the build into a staging folder and checks that the Windows helper lands beside
# veltrix-cli and that the installed veltrix-cli reads the trust list installed with it.
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGE} ${CMAKE_COMMAND} --install ${BUILD_DIR}
                        --prefix /usr
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(file ${STAGE}/usr/bin/veltrix-cli ${STAGE}/usr/bin/veltrix-wine-helper.exe
             ${STAGE}/usr/share/veltrix/trusted-programs.txt)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=VELTRIX_TRUSTED_PROGRAMS XDG_CONFIG_HOME=${STAGE}/config
                        ${STAGE}/usr/bin/veltrix-cli trust list
                OUTPUT_VARIABLE listed RESULT_VARIABLE status)
file(REMOVE_RECURSE ${STAGE})
string(FIND "${listed}" "Installed with the tool (${STAGE}/usr/bin/../share/veltrix/trusted-programs.txt)" at)
if(NOT status EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "the installed veltrix-cli does not read its installed trust list:\n${listed}")
endif()

# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE): the newest changelog entry must be
# the version being packed, so that the installed changelog never describes another release.
file(STRINGS ${CPACK_KR_DEBIAN_CHANGELOG} newest_entry LIMIT_COUNT 1)
if(NOT newest_entry MATCHES "^${CPACK_PACKAGE_NAME} \\(([^)]+)\\)")
  message(FATAL_ERROR "${CPACK_KR_DEBIAN_CHANGELOG}: the first line is no changelog entry: ${newest_entry}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "${CPACK_KR_DEBIAN_CHANGELOG}: the newest entry is ${CMAKE_MATCH_1}, the package is "
                      "${CPACK_PACKAGE_VERSION}: add an entry for ${CPACK_PACKAGE_VERSION}")
endif()

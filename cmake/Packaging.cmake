# The Debian package, made by CPack's DEB generator from this build tree (`cpack -G DEB`, or
# ./scripts/package). CPack packs what the install rules put in place, so the package holds
# exactly what `cmake --install` installs, from the build that was tested, without a second
# build or a second list of files to keep in step.
include(GNUInstallDirs)

set(KR_PACKAGE_MAINTAINER "Veltrix maintainers <maintainers@veltrix.example>"
    CACHE STRING "The Maintainer field of the Debian package")
set(debian_dir ${PROJECT_SOURCE_DIR}/packaging/debian)
set(generated_debian_dir ${PROJECT_BINARY_DIR}/packaging/debian)

# What Debian expects beside the programs: the README, the copyright file and the changelog,
# compressed as Debian's tools do it (-n: the same bytes on every build).
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${debian_dir}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
find_program(KR_GZIP gzip REQUIRED)
file(MAKE_DIRECTORY ${generated_debian_dir})
execute_process(COMMAND ${KR_GZIP} -9 -n -c ${debian_dir}/changelog OUTPUT_FILE ${generated_debian_dir}/changelog.gz
                RESULT_VARIABLE gzip_status)
if(NOT gzip_status EQUAL 0)
  message(FATAL_ERROR "gzip of ${debian_dir}/changelog failed: ${gzip_status}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${debian_dir}/changelog)
install(FILES ${generated_debian_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The maintainer scripts share the udev step; it is pasted into each so that both stay self-
# contained shell scripts, as dpkg runs them.
file(READ ${debian_dir}/apply-udev-rules.sh KR_APPLY_UDEV_RULES)
foreach(script postinst postrm)
  configure_file(${debian_dir}/${script}.in ${generated_debian_dir}/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                  WORLD_EXECUTE)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KR_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "update tool for GPS speed-camera warning devices")
# The extended description as Debian shows it: lines of at most 80 characters.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
              "Veltrix finds a speed-camera warning device plugged in over USB, shows the\n"
              "data version it holds beside the newest one on the maker's update server,\n"
              "and installs an update package: boot and program images, camera data,\n"
              "voices, radar-mute and display data.\n\n"
              "This package holds the desktop program veltrix, the command-line program\n"
              "veltrix-cli, the udev rule that lets the user at the seat open the device,\n"
              "and the helper that drives the chip makers' Windows flashing programs under\n"
              "wine.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the libraries the programs link, read off the binaries by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Only the chip makers' programs need wine; HID devices and the package tool work without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS wine)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${generated_debian_dir}/postinst ${generated_debian_dir}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The package's changelog names its version; a version bump without an entry stops cpack.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackagingChecks.cmake)
set(CPACK_KR_DEBIAN_CHANGELOG ${debian_dir}/changelog)
include(CPack)

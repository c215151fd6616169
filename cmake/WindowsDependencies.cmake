# The libraries of the Windows tree, from the prefix of scripts/windows-deps (KR_WINDOWS_DEPS):
# the same libraries as the Linux build, under the same target names, so that the subsystems'
# CMakeLists.txt files need no second form.
if(NOT KR_WINDOWS_DEPS)
  message(FATAL_ERROR "KR_WINDOWS_DEPS: the prefix that scripts/windows-deps printed")
endif()
set(KR_BUILD_GUI OFF CACHE BOOL "" FORCE)
set(KR_BUILD_BENCH OFF CACHE BOOL "" FORCE)

find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng16)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
pkg_check_modules(HIDAPI REQUIRED IMPORTED_TARGET hidapi)
find_package(Threads REQUIRED)
# minizip and libpng are static here: zlib comes along behind each, named so that the linker
# sees it again after them (the same target would be listed once only, before libpng).
target_link_directories(PkgConfig::MINIZIP INTERFACE ${KR_WINDOWS_DEPS}/lib)
target_link_libraries(PkgConfig::MINIZIP INTERFACE -lz)
target_link_directories(PkgConfig::PNG INTERFACE ${KR_WINDOWS_DEPS}/lib)
target_link_libraries(PkgConfig::PNG INTERFACE -lz)

# The header-only libraries: their installed headers, copied into the prefix.
foreach(header_only nlohmann_json::nlohmann_json CLI11::CLI11)
  add_library(${header_only} INTERFACE IMPORTED)
  target_include_directories(${header_only} INTERFACE ${KR_WINDOWS_DEPS}/include)
endforeach()

# The test folders of the Windows tree.
set(KR_WINDOWS_TEST_DIRS foundation package net device disk sim ui platform_windows e2e_windows)

# The subsystem folders above platform, in dependency order: each one links only the ones before it.
# A folder without a CMakeLists.txt is not built yet. The top CMakeLists.txt adds them and
# kr_link_subsystems links them, so a new subsystem is named here only.
set(KR_SUBSYSTEMS foundation net package picture device disk ui sim)

# kr_subsystem(NAME DEPS...) makes the static library kr_NAME from the .cpp files of the
# calling folder. Every subsystem includes from the top of the tree ("foundation/memory.h")
# and sees the generated settings header.
function(kr_subsystem name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(kr_${name} STATIC ${sources})
  target_include_directories(kr_${name} PUBLIC ${PROJECT_SOURCE_DIR} ${KR_GENERATED_DIR})
  target_link_libraries(kr_${name} PUBLIC ${ARGN})
endfunction()

# kr_test(NAME SOURCES... LIBS ... [PROPERTIES ...]) builds one GoogleTest program and registers
# its cases, each with the test properties given.
function(kr_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(WIN32)
    foreach(linux_only ${KR_LINUX_ONLY_TEST_FILES})
      list(FILTER T_SOURCES EXCLUDE REGEX "/tests/${linux_only}$")
    endforeach()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  # Under wine the test servers come from the Linux side's bridge (tests/CMakeLists.txt).
  if(WIN32)
    target_compile_definitions(${name} PRIVATE KR_LOOPBACK_BRIDGE_PORT_FILE="Z:${KR_LOOPBACK_BRIDGE_PORT_FILE}")
    list(APPEND T_PROPERTIES FIXTURES_REQUIRED loopback_bridge)
  endif()
  # KR_TEST_PROGRAM_NAME: the test program's own base name, as the running program reports it.
  target_compile_definitions(${name} PRIVATE KR_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
                                              KR_BINARY_DIR="${PROJECT_BINARY_DIR}"
                                              KR_TEST_PROGRAM_NAME="$<TARGET_FILE_BASE_NAME:${name}>")
  if(T_PROPERTIES)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${T_PROPERTIES})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# kr_link_subsystems(TARGET EXTRA...) links a program with every subsystem library the tree builds,
# and with the extra targets given. Call it after the subsystem folders were added.
function(kr_link_subsystems target)
  set(libraries "")
  foreach(sub ${KR_SUBSYSTEMS})
    if(TARGET kr_${sub})
      list(APPEND libraries kr_${sub})
    endif()
  endforeach()
  target_link_libraries(${target} PRIVATE ${libraries} ${ARGN})
endfunction()

# Every test program is a Windows executable run under Wine through the
# toolchain's emulator; test cases are discovered when the tests run.
enable_testing()
include(GoogleTest)

# pellora_add_gtest(<name> SOURCES ... LIBS ... [PROPERTIES <test property> <value> ...])
function(pellora_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300 ${ARG_PROPERTIES})
endfunction()

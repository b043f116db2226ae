# Every test program is a Windows executable run under Wine through the
# toolchain's emulator; test cases are discovered when the tests run.
enable_testing()
include(GoogleTest)

# pellora_add_gtest(<name> SOURCES ... LIBS ... [PROPERTIES <test properties>...])
function(pellora_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300 ${ARG_PROPERTIES})
endfunction()

# pellora_use_ipc_peer(<test>): copies the stand-alone transport peer
# (ipcpeer.exe) beside the test executable, where test_support::IpcPeer
# starts it, and keeps the copy current.
function(pellora_use_ipc_peer name)
  get_target_property(folder ${name} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT folder)
    set(folder ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(copy "${folder}/ipcpeer.exe")
  add_custom_command(OUTPUT "${copy}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:ipcpeer>" "${copy}"
    DEPENDS ipcpeer
    COMMENT "Copying ipcpeer.exe beside ${name}")
  add_custom_target(${name}_ipcpeer DEPENDS "${copy}")
  add_dependencies(${name} ${name}_ipcpeer)
endfunction()

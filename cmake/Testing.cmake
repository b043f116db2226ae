# Every test program is a Windows executable run under Wine through the
# toolchain's emulator; test cases are discovered when the tests run.
enable_testing()
include(GoogleTest)

# pellora_add_gtest(<name> SOURCES ... LIBS ... [LOCKS <lock>...]
#                   [PROPERTIES <test properties>...])
# LOCKS gives each test of the program every named ctest resource lock; use it
# for more than one lock, since a list value does not pass through PROPERTIES.
function(pellora_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LOCKS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300 ${ARG_PROPERTIES})
  if(ARG_LOCKS)
    # Runs after the discovery script, which lists the tests in <name>_TESTS.
    set(locks_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_locks.cmake")
    file(WRITE "${locks_script}"
      "foreach(test IN LISTS ${name}_TESTS)\n"
      "  set_tests_properties(\"\${test}\" PROPERTIES RESOURCE_LOCK \"${ARG_LOCKS}\")\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${locks_script}")
  endif()
endfunction()

# pellora_lock_tests(<name> <lock> <test>...): gives the named tests of the
# gtest program <name> a ctest resource lock, for a few tests that share a
# machine-wide object with another program's tests.
function(pellora_lock_tests name lock)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_${lock}_lock.cmake")
  set(text "")
  foreach(test IN LISTS ARGN)
    string(APPEND text "set_tests_properties(\"${test}\" PROPERTIES RESOURCE_LOCK \"${lock}\")\n")
  endforeach()
  file(WRITE "${script}" "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# pellora_use_ipc_peer(<test> [AS <file name>...]): copies the stand-alone
# transport peer (ipcpeer.exe) beside the test executable, where
# test_support::IpcPeer starts it, and keeps the copy current; AS adds copies
# under other names, for tests where the peer stands for a program that is
# found by its process name.
function(pellora_use_ipc_peer name)
  cmake_parse_arguments(ARG "" "" "AS" ${ARGN})
  get_target_property(folder ${name} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT folder)
    set(folder ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(copies)
  foreach(file_name ipcpeer.exe ${ARG_AS})
    set(copy "${folder}/${file_name}")
    add_custom_command(OUTPUT "${copy}"
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "$<TARGET_FILE:ipcpeer>" "${copy}"
      DEPENDS ipcpeer
      COMMENT "Copying ipcpeer.exe beside ${name} as ${file_name}")
    list(APPEND copies "${copy}")
  endforeach()
  add_custom_target(${name}_ipcpeer DEPENDS ${copies})
  add_dependencies(${name} ${name}_ipcpeer)
endfunction()

# pellora_check_known_imports(<test name> <image>): the image imports at start
# only DLLs that Windows loads from its system folder (cmake/known_dlls.txt);
# any other system DLL must be delay-loaded.
find_program(PELLORA_OBJDUMP NAMES ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-objdump objdump REQUIRED)
function(pellora_check_known_imports name image)
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${PELLORA_OBJDUMP} -DIMAGE=${image}
                   -DKNOWN=${PROJECT_SOURCE_DIR}/cmake/known_dlls.txt
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_known_dll_imports.cmake)
endfunction()

# Delay-import libraries for the system DLLs outside Windows' KnownDLLs list.
# Windows loads such a DLL from the program's own folder first, and the
# installer runs elevated from a downloads folder where anyone can put a DLL
# of that name. Linked through one of these libraries, a DLL is loaded on its
# first call instead, after the program restricted the DLL search to the
# system folder (src/system_dll_search.cpp). Each library is made at build time
# from delay_imports/<name>.def, which lists the functions used; link
# delay_import::<name> in place of <name>.
find_program(PELLORA_DLLTOOL NAMES ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-dlltool dlltool REQUIRED)
set(delay_import_folder ${CMAKE_BINARY_DIR}/delay_imports)

# pellora_add_delay_import(<target> <def file> <dll name>): the library
# delay_import::<target> made from the list of functions in the .def file.
function(pellora_add_delay_import target def dll)
  set(library ${delay_import_folder}/lib${target}_delay.a)
  add_custom_command(OUTPUT ${library}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${delay_import_folder}
    COMMAND ${PELLORA_DLLTOOL} --input-def ${def} --output-delaylib ${library} --dllname ${dll}
    DEPENDS ${def}
    COMMENT "Making the delay-import library ${target} of ${dll}")
  add_custom_target(delay_import_${target}_library DEPENDS ${library})
  add_library(delay_import_${target} INTERFACE)
  target_link_libraries(delay_import_${target} INTERFACE ${library} delayimp)
  add_dependencies(delay_import_${target} delay_import_${target}_library)
  add_library(delay_import::${target} ALIAS delay_import_${target})
endfunction()

foreach(name bcrypt crypt32 netapi32 secur32 wevtapi winhttp wlanapi wtsapi32)
  pellora_add_delay_import(${name} ${CMAKE_CURRENT_LIST_DIR}/delay_imports/${name}.def ${name}.dll)
endforeach()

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

foreach(name bcrypt crypt32 netapi32 secur32 wevtapi winhttp wlanapi wtsapi32)
  set(def ${CMAKE_CURRENT_LIST_DIR}/delay_imports/${name}.def)
  set(library ${delay_import_folder}/lib${name}_delay.a)
  add_custom_command(OUTPUT ${library}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${delay_import_folder}
    COMMAND ${PELLORA_DLLTOOL} --input-def ${def} --output-delaylib ${library} --dllname ${name}.dll
    DEPENDS ${def}
    COMMENT "Making the delay-import library of ${name}.dll")
  add_custom_target(delay_import_${name}_library DEPENDS ${library})
  add_library(delay_import_${name} INTERFACE)
  target_link_libraries(delay_import_${name} INTERFACE ${library} delayimp)
  add_dependencies(delay_import_${name} delay_import_${name}_library)
  add_library(delay_import::${name} ALIAS delay_import_${name})
endforeach()

# Third-party libraries, built for MinGW by scripts/bootstrap-deps.sh into
# PELLORA_DEPS_PREFIX; each one is an imported target so the build graph
# shows which library of ours needs what.
set(PELLORA_DEPS_PREFIX "$ENV{HOME}/.cache/pellora-deps-2/prefix" CACHE PATH "Prefix of the MinGW dependency builds")
list(PREPEND CMAKE_FIND_ROOT_PATH "${PELLORA_DEPS_PREFIX}")
list(PREPEND CMAKE_PREFIX_PATH "${PELLORA_DEPS_PREFIX}")

function(pellora_import_static target library)
  find_library(_lib_${target} NAMES ${library} PATHS "${PELLORA_DEPS_PREFIX}/lib" NO_DEFAULT_PATH REQUIRED)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${_lib_${target}}"
    INTERFACE_INCLUDE_DIRECTORIES "${PELLORA_DEPS_PREFIX}/include")
endfunction()

# {fmt} (no <format> in this compiler), compiled once as a library.
find_package(fmt REQUIRED)
add_library(deps::fmt ALIAS fmt::fmt)

add_library(deps_json INTERFACE)
target_include_directories(deps_json SYSTEM INTERFACE "${PELLORA_DEPS_PREFIX}/include")
add_library(deps::json ALIAS deps_json)

add_library(deps_stb INTERFACE)
target_include_directories(deps_stb SYSTEM INTERFACE "${PELLORA_DEPS_PREFIX}/include/stb")
add_library(deps::stb ALIAS deps_stb)

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

pellora_import_static(deps_crypto crypto)
set_property(TARGET deps_crypto PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 delay_import::crypt32 delay_import::bcrypt)
add_library(deps::crypto ALIAS deps_crypto)

pellora_import_static(deps_curl curl)
set_property(TARGET deps_curl PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
set_property(TARGET deps_curl PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB ws2_32 delay_import::crypt32 delay_import::bcrypt
  delay_import::secur32)
add_library(deps::curl ALIAS deps_curl)

find_package(SQLiteCpp REQUIRED)
add_library(deps::sqlitecpp ALIAS SQLiteCpp)

find_package(GTest REQUIRED)

# XML parser of the window layouts.
find_package(tinyxml2 REQUIRED)
add_library(deps::tinyxml2 ALIAS tinyxml2::tinyxml2)

# Compiler settings shared by every target of the project, and small helpers.

add_library(zorn_warnings INTERFACE)
target_compile_options(zorn_warnings INTERFACE
    $<$<COMPILE_LANGUAGE:CXX,C>:-Wall -Wextra>
    $<$<BOOL:${ZORN_WERROR}>:-Werror>)
# g++ 12 warns falsely of overlapping copies where "text" + a temporary string is inlined (its
# bug 105329), in the mingw builds at -O2.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(zorn_warnings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()

if(WIN32)
    # Windows headers: no min/max macros, the ANSI (single-byte) API is the default.
    target_compile_definitions(zorn_warnings INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX)
    # The driver ships as i686 but its tests run as x86_64: a pointer made from, or kept in, an
    # integer of another width is an error in both builds, whatever ZORN_WERROR says.
    target_compile_options(zorn_warnings INTERFACE
        -Werror=int-to-pointer-cast $<$<COMPILE_LANGUAGE:C>:-Werror=pointer-to-int-cast>)
endif()

# zorn_add_library(NAME SOURCES... [DEPENDS libs...])
# A static library of the project; its folder is the public include root.
function(zorn_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE zorn_warnings)
endfunction()

# CLI11 is header-only. The mingw build must not see the host's /usr/include, so the CLI folder
# is exposed alone through a link in the build tree.
find_path(ZORN_CLI11_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
if(ZORN_CLI11_DIR)
    set(cli11_root ${CMAKE_BINARY_DIR}/third_party/cli11)
    file(MAKE_DIRECTORY ${cli11_root})
    file(CREATE_LINK ${ZORN_CLI11_DIR}/CLI ${cli11_root}/CLI SYMBOLIC)
    add_library(zorn_cli11 INTERFACE)
    target_include_directories(zorn_cli11 SYSTEM INTERFACE ${cli11_root})
endif()

# nlohmann::json is header-only too, exposed the same way.
find_path(ZORN_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
if(ZORN_NLOHMANN_JSON_DIR)
    set(json_root ${CMAKE_BINARY_DIR}/third_party/nlohmann_json)
    file(MAKE_DIRECTORY ${json_root})
    file(CREATE_LINK ${ZORN_NLOHMANN_JSON_DIR}/nlohmann ${json_root}/nlohmann SYMBOLIC)
    add_library(zorn_json INTERFACE)
    target_include_directories(zorn_json SYSTEM INTERFACE ${json_root})
endif()

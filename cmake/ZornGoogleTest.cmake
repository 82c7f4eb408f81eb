# GoogleTest is built from the Debian source package for whichever toolchain is active, so the
# same tests run natively and as i686 Windows executables under wine.
set(ZORN_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${ZORN_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/third_party/googletest EXCLUDE_FROM_ALL)

# zorn_add_test(NAME [SHARDS n] SOURCES... [DEPENDS libs...] [LABELS labels...])
# One test executable, registered with CTest as one test, or with SHARDS as n tests NAME_0 to
# NAME_<n-1> that each run their share of the cases, side by side under ctest -j. Under the
# Windows presets CTest runs it through CMAKE_CROSSCOMPILING_EMULATOR (wine).
function(zorn_add_test name)
    cmake_parse_arguments(ARG "" "SHARDS" "SOURCES;DEPENDS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gmock GTest::gtest_main zorn_warnings)
    set(environment "ZORN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    if(NOT ARG_SHARDS)
        add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
        set_tests_properties(${name} PROPERTIES
            WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
            ENVIRONMENT "${environment}"
            LABELS "${ARG_LABELS}")
        return()
    endif()
    math(EXPR last_shard "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last_shard})
        add_test(NAME ${name}_${shard} COMMAND ${name} --gtest_color=no)
        set_tests_properties(${name}_${shard} PROPERTIES
            WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
            ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}"
            LABELS "${ARG_LABELS}")
    endforeach()
endfunction()

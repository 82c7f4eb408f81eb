# One version for every binary and package: the project version, followed by the git revision
# when the tree is a git checkout ("0.1.0+g1a2b3c4d5e").

set(ZORN_VERSION ${PROJECT_VERSION})
find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=10 HEAD
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE zorn_git_revision OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE zorn_git_result ERROR_QUIET)
    if(zorn_git_result EQUAL 0 AND zorn_git_revision)
        set(ZORN_VERSION "${PROJECT_VERSION}+g${zorn_git_revision}")
        # A new commit configures again, so the revision in the binaries stays current.
        execute_process(COMMAND ${GIT_EXECUTABLE} symbolic-ref -q HEAD
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE zorn_git_ref OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        set(zorn_git_watch HEAD ${zorn_git_ref})
        foreach(ref IN LISTS zorn_git_watch)
            execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-path ${ref}
                WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                OUTPUT_VARIABLE zorn_git_file OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
            get_filename_component(zorn_git_file ${zorn_git_file} ABSOLUTE BASE_DIR
                ${PROJECT_SOURCE_DIR})
            if(EXISTS ${zorn_git_file})
                set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY
                    CMAKE_CONFIGURE_DEPENDS ${zorn_git_file})
            endif()
        endforeach()
    endif()
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/ZornVersion.hpp.in
    ${CMAKE_BINARY_DIR}/generated/ZornVersion.hpp @ONLY)
add_library(zorn_version INTERFACE)
target_include_directories(zorn_version INTERFACE ${CMAKE_BINARY_DIR}/generated)

# zorn_add_version_resource(TARGET DESCRIPTION)
# Gives a Windows binary its VERSIONINFO resource, so Explorer shows the version in the file's
# properties.
function(zorn_add_version_resource target description)
    if(NOT WIN32)
        return()
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
        set(file_type 2) # a DLL
        set(suffix .dll)
    else()
        set(file_type 1) # an application
        set(suffix .exe)
    endif()
    get_target_property(prefix ${target} PREFIX)
    if(NOT prefix)
        set(prefix "")
    endif()
    set(file_name ${prefix}${target}${suffix})
    configure_file(${PROJECT_SOURCE_DIR}/cmake/Version.rc.in
        ${CMAKE_CURRENT_BINARY_DIR}/${target}Version.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}Version.rc)
endfunction()

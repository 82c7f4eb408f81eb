# zorn_embed_sdcc_program(NAME SOURCE SYMBOLS HEADER_VAR DIR_VAR)
# Builds an 8051 program with sdcc on the build host (for every toolchain) and embeds its HEX
# image and the addresses of SYMBOLS (a ;-list such as "_tick;_main") into a generated C++
# header NAMEProgram.hpp, so the tests that use it run wherever they do. Sets HEADER_VAR to the
# header's path and DIR_VAR to its folder. Leaves HEADER_VAR empty when sdcc is missing.
find_program(ZORN_SDCC_PROGRAM sdcc)
set(ZORN_EMBED_PROGRAM_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedProgram.cmake)

function(zorn_embed_sdcc_program name source symbols header_var dir_var)
    set(${header_var} "" PARENT_SCOPE)
    if(NOT ZORN_SDCC_PROGRAM)
        message(STATUS "sdcc not found: ${name} is not built")
        return()
    endif()
    string(SUBSTRING ${name} 0 1 first)
    string(TOUPPER ${first} first)
    string(SUBSTRING ${name} 1 -1 rest)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name})
    set(header ${dir}/${first}${rest}Program.hpp)
    add_custom_command(
        OUTPUT ${header}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${ZORN_SDCC_PROGRAM} -mmcs51 -o ${dir}/${name}.ihx ${source}
        COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DHEX=${dir}/${name}.ihx -DMAP=${dir}/${name}.map
                "-DSYMBOLS=${symbols}" -DOUT=${header} -P ${ZORN_EMBED_PROGRAM_SCRIPT}
        DEPENDS ${source} ${ZORN_EMBED_PROGRAM_SCRIPT}
        COMMENT "sdcc ${name}"
        VERBATIM)
    set(${header_var} ${header} PARENT_SCOPE)
    set(${dir_var} ${dir} PARENT_SCOPE)
endfunction()

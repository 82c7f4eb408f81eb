# cmake -DNAME=prog -DHEX=prog.ihx -DMAP=prog.map -DSYMBOLS="_a;_b" -DOUT=prog.hpp -P EmbedProgram.cmake
# Writes a header holding the program's Intel HEX text and the code addresses of the symbols,
# so tests can load the program and set breakpoints on its functions on any host. The names
# live in a namespace named after the program (and are pulled into the global one), so that
# one source can use two programs.
file(READ ${HEX} hex_text)
file(READ ${MAP} map_text)
set(body "#pragma once\n// Generated from ${HEX}.\n#include <cstdint>\n\nnamespace ${NAME} {\n")
string(APPEND body "constexpr const char* kProgramHex = R\"HEX(${hex_text})HEX\";\n")
foreach(symbol IN LISTS SYMBOLS)
    string(REGEX MATCH "C:[ ]+0000([0-9A-Fa-f]+)[ ]+${symbol}[ \r\n]" found "${map_text}")
    if(NOT found)
        message(FATAL_ERROR "symbol ${symbol} not found in ${MAP}")
    endif()
    string(REPLACE "_" "" name ${symbol})
    string(APPEND body "constexpr uint16_t kAddress_${name} = 0x${CMAKE_MATCH_1};\n")
endforeach()
string(APPEND body "} // namespace ${NAME}\nusing namespace ${NAME};\n")
file(WRITE ${OUT} "${body}")

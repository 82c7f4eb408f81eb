#pragma once
// The Debug Adapter Protocol's wire form: each message is a JSON text preceded by a header block
// ("Content-Length: N", CR LF, then an empty line), as on a language server's stdio.

#include <cstddef>
#include <istream>
#include <string>

namespace zorn::dap {

// The largest body accepted; a header naming more is malformed rather than an allocation.
constexpr std::size_t kMaxBodyBytes = 16u << 20;

enum class ReadStatus {
    Message,   // a body was read
    End,       // the stream ended before a header (the client went away)
    Malformed, // the header block or the body is broken; the stream cannot be followed further
};

// Reads one body from `in`. On Malformed, `szError` says what was wrong.
ReadStatus ReadFrame(std::istream& in, std::string& szBody, std::string& szError);

// The header block and the body, ready to write.
std::string Frame(const std::string& szBody);

} // namespace zorn::dap

/*
 * Tests zorn::dap::ReadFrame and zorn::dap::Frame. Each ReadFrame call pulls one Content-Length
 * framed body from a stream and reports Message, End or Malformed, and Frame writes such a frame.
 * A table of inputs lists the bodies each input must yield and the status that follows them. A
 * round trip checks that two framed copies of a body read back unchanged.
 */
#include "DapFraming.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

using zorn::dap::ReadFrame;
using zorn::dap::ReadStatus;

// One input stream, the bodies ReadFrame must return from it, and the status of the call after the
// last body.
struct FrameCase {
    const char* szName;
    std::string szInput;
    std::vector<std::string> bodies; // read in order before the final status
    ReadStatus final;
};

// The cases show the header rules ReadFrame keeps. Header names match in any case, spaces around
// the colon and the value are allowed, and other headers are skipped. Bare line feeds and leading
// blank lines are accepted. The length must be plain decimal digits below a limit. A good message
// before a broken one is still delivered first.
std::vector<FrameCase> Cases() {
    return {
        {"one message", "Content-Length: 2\r\n\r\n{}", {"{}"}, ReadStatus::End},
        {"two back to back",
         "Content-Length: 1\r\n\r\naContent-Length: 2\r\n\r\nbc",
         {"a", "bc"},
         ReadStatus::End},
        {"other headers, any case, spaces",
         "Content-Type: application/vscode-jsonrpc\r\ncontent-LENGTH :  3 \r\n\r\nabc",
         {"abc"},
         ReadStatus::End},
        {"bare line feeds", "Content-Length: 2\n\n{}", {"{}"}, ReadStatus::End},
        {"blank lines between messages",
         "\r\n\r\nContent-Length: 1\r\n\r\nx",
         {"x"},
         ReadStatus::End},
        {"empty body", "Content-Length: 0\r\n\r\n", {""}, ReadStatus::End},
        {"nothing at all", "", {}, ReadStatus::End},
        {"body cut short", "Content-Length: 5\r\n\r\n{}", {}, ReadStatus::Malformed},
        {"header cut short", "Content-Length: 2\r\n", {}, ReadStatus::Malformed},
        {"header without line end", "Content-Length: 2", {}, ReadStatus::Malformed},
        {"length not a number", "Content-Length: two\r\n\r\n{}", {}, ReadStatus::Malformed},
        {"negative length", "Content-Length: -1\r\n\r\n{}", {}, ReadStatus::Malformed},
        {"trailing junk in length", "Content-Length: 2x\r\n\r\n{}", {}, ReadStatus::Malformed},
        {"empty length", "Content-Length:\r\n\r\n{}", {}, ReadStatus::Malformed},
        {"length beyond the limit",
         "Content-Length: 99999999999\r\n\r\n",
         {},
         ReadStatus::Malformed},
        {"no length", "Content-Type: x\r\n\r\n{}", {}, ReadStatus::Malformed},
        {"no colon", "hello\r\n\r\n", {}, ReadStatus::Malformed},
        {"endless header line", std::string(100000, 'a') + "\r\n\r\n", {}, ReadStatus::Malformed},
        {"good then broken",
         "Content-Length: 1\r\n\r\nxjunk\r\n\r\n",
         {"x"},
         ReadStatus::Malformed},
    };
}

TEST(DapFraming, ReadsBodiesAndRejectsBrokenHeaders) {
    for (const FrameCase& c : Cases()) {
        SCOPED_TRACE(c.szName);
        std::istringstream in(c.szInput);
        std::string szBody;
        std::string szError;
        for (const std::string& szExpected : c.bodies) {
            ASSERT_EQ(ReadFrame(in, szBody, szError), ReadStatus::Message) << szError;
            EXPECT_EQ(szBody, szExpected);
        }
        EXPECT_EQ(ReadFrame(in, szBody, szError), c.final);
        // The error text is filled exactly when the final status is Malformed, so an empty stream
        // ends with End and no error.
        EXPECT_EQ(szError.empty(), c.final != ReadStatus::Malformed) << szError;
    }
}

TEST(DapFraming, FrameIsReadBack) {
    const std::string szBody = "{\"seq\":1,\"text\":\"caf\xc3\xa9\"}";
    const std::string szFramed = zorn::dap::Frame(szBody);
    // rfind from position 0 can only match at the start, so this checks that the frame begins with
    // the header and that the header's length is the body's size in bytes.
    EXPECT_EQ(szFramed.rfind("Content-Length: " + std::to_string(szBody.size()) + "\r\n\r\n", 0),
              0u);
    // Two frames back to back check that each read stops exactly at the end of its body.
    std::istringstream in(szFramed + szFramed);
    std::string szRead;
    std::string szError;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(ReadFrame(in, szRead, szError), ReadStatus::Message);
        EXPECT_EQ(szRead, szBody);
    }
}

} // namespace

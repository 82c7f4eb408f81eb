/*
 * Checks reading an input file whole or opening it as a stream, both under a byte limit. A file of
 * exactly the limit is accepted, while one byte more is refused. Every refusal gives an
 * InputFileFailure message of the form "path: reason" and leaves the output string empty. The same
 * input makes OpenInputFile return nullptr. Folders, pipes, devices (reached directly or through a
 * symbolic link) and an empty name are refused by kind. A missing file or a socket gives the
 * system's reason instead.
 */
#include "InputFile.hpp"

#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

using zorn::test::TempDir;

// One input that must be refused: a path, a byte limit and the reason expected after "path: ".
struct Refusal {
    std::string szPath;
    uint64_t nLimit;
    std::string szReason;
};

void expectRefused(const Refusal& refusal) {
    SCOPED_TRACE(refusal.szPath);
    // Preset so the check below shows that a refusal clears the output.
    std::string contents = "left over";
    InputFileFailure failure;
    EXPECT_FALSE(ReadInputFile(refusal.szPath, refusal.nLimit, contents, failure));
    // An empty path is named "(no file name)" in the message.
    const std::string szNamed = refusal.szPath.empty() ? "(no file name)" : refusal.szPath;
    EXPECT_EQ(failure.szMessage, szNamed + ": " + refusal.szReason);
    EXPECT_TRUE(contents.empty());
    // Preset to non-zero. Only the null return is checked for the stream variant.
    uint64_t nSize = 1;
    EXPECT_EQ(OpenInputFile(refusal.szPath, refusal.nLimit, nSize, failure), nullptr);
}

TEST(InputFile, ReadsARegularFileWhole) {
    TempDir temp;
    // Includes a NUL and CRLF to show that the bytes are read as binary and not cut short. The
    // limit passed below equals the size exactly.
    const std::string bytes = std::string("text\0with NUL\r\n", 15) + std::string(100000, 'x');
    const std::string szPath = temp.write("in.hex", bytes);
    std::string contents;
    InputFileFailure failure;
    ASSERT_TRUE(ReadInputFile(szPath, bytes.size(), contents, failure)) << failure.szMessage;
    EXPECT_EQ(contents, bytes);
    EXPECT_TRUE(failure.szMessage.empty());

    uint64_t nSize = 0;
    // The stream starts at the first byte and the size comes back in nSize. The caller closes the
    // stream.
    std::FILE* pFile = OpenInputFile(szPath, kTextInputLimit, nSize, failure);
    ASSERT_NE(pFile, nullptr);
    EXPECT_EQ(nSize, bytes.size());
    char first[4] = {};
    EXPECT_EQ(std::fread(first, 1, 4, pFile), 4u);
    EXPECT_EQ(std::string(first, 4), "text");
    std::fclose(pFile);
}

TEST(InputFile, EmptyFileIsReadAsEmpty) {
    TempDir temp;
    std::string contents = "x";
    InputFileFailure failure;
    // A limit of 10 is ample, and the preset "x" must be replaced by the empty contents.
    EXPECT_TRUE(ReadInputFile(temp.write("empty", ""), 10, contents, failure));
    EXPECT_TRUE(contents.empty());
}

TEST(InputFile, RefusesWhatIsNoRegularFileOrTooLarge) {
    TempDir temp;
    // 11 bytes read with a limit of 10 is one byte over.
    const std::string szBig = temp.write("big", std::string(11, 'a'));
    const Refusal refusals[] = {
        {temp.path(), kTextInputLimit, "is a folder, not a file"},
        {szBig, 10, "is too large (11 bytes; at most 10 are read)"},
        {"", kTextInputLimit, "no file named"},
    };
    for (const Refusal& refusal : refusals) {
        expectRefused(refusal);
    }
}

TEST(InputFile, MissingFileGivesTheSystemReason) {
    TempDir temp;
    std::string contents;
    InputFileFailure failure;
    EXPECT_FALSE(ReadInputFile(temp.file("none.hex"), kTextInputLimit, contents, failure));
    // The operating system's error code is kept alongside the message.
    EXPECT_NE(failure.nOsError, 0);
    // rfind with position 0 tests that the message starts with the path and ": ".
    EXPECT_EQ(failure.szMessage.rfind(temp.file("none.hex") + ": ", 0), 0u);
}

#ifndef _WIN32
// A pipe without a writer would block a plain open for ever; a device never ends.
TEST(InputFile, RefusesPipesDevicesAndSocketsWithoutWaiting) {
    TempDir temp;
    const std::string szFifo = temp.file("fifo.hex");
    // A FIFO with no writer, which must be refused by kind before any read waits on it.
    ASSERT_EQ(mkfifo(szFifo.c_str(), 0600), 0);
    const std::string szLink = temp.file("link.hex");
    // The link must be followed, because it is reported as a device like /dev/zero itself.
    std::filesystem::create_symlink("/dev/zero", szLink);

    const std::string szSocket = temp.file("sock");
    // A Unix socket bound to a path creates a socket file there.
    const int nSocket = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most sun_path minus one characters are copied, and address was zeroed, so the path stays
    // NUL-terminated.
    szSocket.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(nSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const Refusal refusals[] = {
        {szFifo, kTextInputLimit, "is a pipe, not a file"},
        {"/dev/zero", kTextInputLimit, "is a device, not a file"},
        {szLink, kTextInputLimit, "is a device, not a file"},
    };
    for (const Refusal& refusal : refusals) {
        expectRefused(refusal);
    }
    // A socket cannot even be opened: the system says why.
    std::string contents;
    InputFileFailure failure;
    EXPECT_FALSE(ReadInputFile(szSocket, kTextInputLimit, contents, failure));
    EXPECT_EQ(failure.szMessage.rfind(szSocket + ": ", 0), 0u);
    // Closed only after the checks, so the socket file exists throughout.
    close(nSocket);
}

// The descriptor is back in blocking mode, as every reader of the stream expects.
TEST(InputFile, StreamIsBlockingAgain) {
    TempDir temp;
    uint64_t nSize = 0;
    InputFileFailure failure;
    std::FILE* pFile = OpenInputFile(temp.write("a", "abc"), 10, nSize, failure);
    ASSERT_NE(pFile, nullptr);
    // O_NONBLOCK must be clear on the returned stream's descriptor.
    EXPECT_EQ(fcntl(fileno(pFile), F_GETFL) & O_NONBLOCK, 0);
    std::fclose(pFile);
}
#endif

} // namespace

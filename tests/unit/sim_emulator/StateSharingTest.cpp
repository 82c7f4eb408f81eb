// The state file as a resource shared by processes: every operation works on the file's current
// state under its lock, a hold makes several operations one read-modify-write, a running target
// keeps the file, a second holder waits and then reports who is in the way, and a save that fails
// is an error. Two emulators on one file in one process stand for two processes: the lock belongs
// to an open file, not to the process.

#include "FakeCpu.hpp"
#include "StateFile.hpp"
#include "StateLock.hpp"
#include "SystemError.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#ifdef _WIN32
#include <process.h>
// Windows names this call _getpid. The tests need this process's id to match the busy message and
// the name of the save's temporary file.
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace zorn::sim::test {
namespace {

constexpr const char* kRun = "FD 00 00 00 00 00 00 02";
constexpr const char* kHalt = "FD 00 00 00 00 00 00 01";
constexpr const char* kStep = "FD 00 00 00 00 00 00 04";

// Builds a text command with the operation in the second byte and the address high byte first. For
// example, operation 0x05 at address 0x0123 gives "FD 05 00 00 01 23 13 00 01 13".
std::string XdataBlock(uint8_t nOperation, uint16_t wAddress) {
    char szBlock[64];
    std::snprintf(szBlock, sizeof szBlock, "FD %02X 00 00 %02X %02X 13 00 01 13", nOperation,
                  wAddress >> 8, wAddress & 0xFF);
    return szBlock;
}

// Operation 0x04 asks for one byte in; the read value is the first byte of the reply's data.
uint8_t ReadXdata(VirtualEmulator& emulator, uint16_t wAddress) {
    return SendIn(emulator, XdataBlock(0x04, wAddress), 1).data[0];
}

// Operation 0x05 sends the value as a one-byte data-out phase. Only the reply is returned, so
// callers can check bAnswered and dwOsError.
EmuReply WriteXdata(VirtualEmulator& emulator, uint16_t wAddress, uint8_t nValue) {
    return Send(emulator, XdataBlock(0x05, wAddress), true, {nValue}).reply;
}

class StateSharing : public ::testing::Test {
protected:
    void SetUp() override {
        std::string szName = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The file is named after the test, so no two tests share a state file or its lock.
        szPath = ::testing::TempDir() + "zorn-sim-sharing-" + szName + ".bin";
        // Cleans up first too, so leftovers from an aborted earlier run cannot hold the lock or
        // supply old state.
        Cleanup();
    }
    void TearDown() override { Cleanup(); }
    // Removes the state file, its lock file and the save's temporary file, which carries this
    // process's id. remove_all is used because one test leaves a folder at the temporary name. The
    // error_code overload keeps missing files from throwing.
    void Cleanup() {
        std::error_code error;
        for (const std::string& szFile :
             {szPath, StateLock::LockPath(szPath), szPath + ".tmp" + std::to_string(getpid())}) {
            std::filesystem::remove_all(szFile, error);
        }
    }
    // The default 10-second wait lets emulators that share the file queue behind each other. Tests
    // that expect "busy" pass 50 ms so they fail quickly.
    std::unique_ptr<VirtualEmulator> Open(uint32_t dwWaitMilliseconds = 10000) {
        EmulatorConfig config;
        config.pacing.mode = Pacing::Mode::Budget;
        config.pacing.nBudget = 10;
        config.dwLockWaitMilliseconds = dwWaitMilliseconds;
        auto pEmulator = std::make_unique<VirtualEmulator>(config, FakeCpuFactory());
        std::string szError;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that
        // return void.
        EXPECT_TRUE(pEmulator->AttachStateFile(szPath, szError)) << szError;
        return pEmulator;
    }

    std::string szPath;
};

TEST_F(StateSharing, ASecondHolderWaitsThenNamesTheProcessInTheWay) {
    StateLock first;
    StateLock second;
    std::string szError;
    // A zero wait on a free lock succeeds at once.
    ASSERT_TRUE(first.Lock(szPath, 0, szError)) << szError;
    EXPECT_FALSE(second.Lock(szPath, 50, szError));
    // rfind with position 0 matches only at the start, so this checks a prefix.
    EXPECT_EQ(szError.rfind("emulator busy: ", 0), 0u) << szError;
    // Both locks live in this process, so the holder the message names is this process's id.
    EXPECT_NE(szError.find("process " + std::to_string(getpid())), std::string::npos) << szError;
    EXPECT_NE(szError.find(szPath), std::string::npos) << szError;
    EXPECT_FALSE(second.Locked());

    // The wait ends as soon as the holder lets go.
    std::thread release([&] {
        // The sleep lets second.Lock start waiting before the release. Success then comes well
        // inside its 10-second limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        first.Unlock();
    });
    EXPECT_TRUE(second.Lock(szPath, 10000, szError)) << szError;
    release.join();
}

TEST_F(StateSharing, TheLockNeverWritesAFileThatIsNotALockFile) {
    const std::string szLock = StateLock::LockPath(szPath);
    const std::string szNotes = szPath + ".notes";
    const auto write = [](const std::string& szFile, const std::string& text) {
        std::FILE* pFile = std::fopen(szFile.c_str(), "wb");
        ASSERT_NE(pFile, nullptr);
        std::fwrite(text.data(), 1, text.size(), pFile);
        std::fclose(pFile);
    };
    // Reads at most 64 bytes. A missing or unreadable file reads as an empty string.
    const auto read = [](const std::string& szFile) {
        std::string text(64, '\0');
        std::FILE* pFile = std::fopen(szFile.c_str(), "rb");
        text.resize(pFile ? std::fread(text.data(), 1, text.size(), pFile) : 0);
        if (pFile) {
            std::fclose(pFile);
        }
        return text;
    };
    // Only an empty lock file or one that holds a lone number line may be taken over. Text, extra
    // lines, links and second names are refused.
    const struct {
        const char* szName;
        std::function<void()> make;
        bool bLocks;
    } cases[] = {
        {"an earlier holder's id", [&] { write(szLock, "4711\n"); }, true},
        {"an empty file", [&] { write(szLock, ""); }, true},
        {"a user's text", [&] { write(szLock, "my notes\n"); }, false},
        {"digits and more", [&] { write(szLock, "12\n34\n"); }, false},
#ifndef _WIN32
        {"a link to a user's file", [&] { std::filesystem::create_symlink(szNotes, szLock); },
         false},
        {"a dangling link", [&] { std::filesystem::create_symlink(szPath + ".none", szLock); },
         false},
        {"a second name of a user's file",
         [&] {
             write(szNotes, "4711\n");
             std::filesystem::create_hard_link(szNotes, szLock);
         },
         false},
#endif
    };
    for (const auto& c : cases) {
        // The user's file is rewritten before each case, so each case starts from the same
        // content.
        write(szNotes, "4711\n");
        c.make();
        // This snapshot lets a refused lock be checked for leaving the lock file untouched.
        const std::string before = read(szLock);
        StateLock lock;
        std::string szError;
        EXPECT_EQ(lock.Lock(szPath, 0, szError), c.bLocks) << c.szName << ": " << szError;
        if (!c.bLocks) {
            // A refusal names the lock file. It changes neither that file nor the user's file, and
            // it creates nothing at a dangling link's target.
            EXPECT_NE(szError.find(szLock), std::string::npos) << c.szName << ": " << szError;
            EXPECT_EQ(read(szLock), before) << c.szName;
            EXPECT_EQ(read(szNotes), "4711\n") << c.szName;
            EXPECT_FALSE(std::filesystem::exists(szPath + ".none")) << c.szName;
        }
        // Each case ends with no lock and no files, so the next case's make() starts from an empty
        // place.
        lock.Unlock();
        std::error_code error;
        std::filesystem::remove(szLock, error);
        std::filesystem::remove(szNotes, error);
    }
}

// The two threads write disjoint ranges, 0x100 up and 0x200 up, each with the values 1 to 40.
TEST_F(StateSharing, WritesOfTwoEmulatorsAtOnceAreAllKept) {
    auto pFirst = Open();
    auto pSecond = Open();
    constexpr int kWrites = 40;
    std::thread other([&] {
        for (int n = 0; n < kWrites; ++n) {
            WriteXdata(*pSecond, uint16_t(0x100 + n), uint8_t(n + 1));
        }
    });
    for (int n = 0; n < kWrites; ++n) {
        WriteXdata(*pFirst, uint16_t(0x200 + n), uint8_t(n + 1));
    }
    other.join();
    // A third emulator opened after both writers have finished reads only what reached the file,
    // so any write lost to the other side's save would show here.
    auto pReader = Open();
    for (int n = 0; n < kWrites; ++n) {
        EXPECT_EQ(ReadXdata(*pReader, uint16_t(0x100 + n)), n + 1) << n;
        EXPECT_EQ(ReadXdata(*pReader, uint16_t(0x200 + n)), n + 1) << n;
    }
}

TEST_F(StateSharing, AHoldMakesAReadModifyWriteOneChange) {
    auto pFirst = Open();
    auto pSecond = Open();
    constexpr int kIncrements = 50;
    // Each increment reads and then writes under one hold. Without it both emulators could read
    // the same value, one increment would be lost, and the total would fall below 100.
    const auto increment = [](VirtualEmulator& emulator) {
        for (int n = 0; n < kIncrements; ++n) {
            StateHold hold(emulator);
            std::string szError;
            ASSERT_TRUE(hold.Acquire(szError)) << szError;
            WriteXdata(emulator, 0x10, uint8_t(ReadXdata(emulator, 0x10) + 1));
            ASSERT_TRUE(hold.Release(szError)) << szError;
        }
    };
    std::thread other([&] { increment(*pSecond); });
    increment(*pFirst);
    other.join();
    // Two emulators times 50 increments each should leave 100.
    EXPECT_EQ(ReadXdata(*Open(), 0x10), 2 * kIncrements);
}

TEST_F(StateSharing, HeldCommandsSaveOnceAtTheEnd) {
    auto pEmulator = Open();
    // This baseline absorbs any saves made while opening.
    const uint64_t nSaves = pEmulator->Counters().nSaves;
    {
        StateHold hold(*pEmulator);
        std::string szError;
        ASSERT_TRUE(hold.Acquire(szError)) << szError;
        for (int n = 0; n < 100; ++n) {
            Send(*pEmulator, kStep, true, {});
        }
        // No command saves while the hold is active.
        EXPECT_EQ(pEmulator->Counters().nSaves, nSaves);
        ASSERT_TRUE(hold.Release(szError)) << szError;
    }
    EXPECT_EQ(pEmulator->Counters().nSaves, nSaves + 1);
    // A fresh emulator sees the program counter at 100 after the 100 steps, so the single save
    // carried every step.
    EXPECT_EQ(Open()->Status().wPc, 100);
}

TEST_F(StateSharing, ABusyEmulatorFailsItsCommandsAndHolds) {
    auto pOwner = Open();
    auto pOther = Open(50);
    StateHold hold(*pOwner);
    std::string szError;
    ASSERT_TRUE(hold.Acquire(szError)) << szError;
    // With its 50 ms wait running out against the hold, the write is not answered and reports a
    // nonzero OS error.
    const EmuReply reply = WriteXdata(*pOther, 0x10, 1);
    EXPECT_FALSE(reply.bAnswered);
    EXPECT_NE(reply.dwOsError, 0u);
    StateHold otherHold(*pOther);
    EXPECT_FALSE(otherHold.Acquire(szError));
    EXPECT_NE(szError.find("emulator busy"), std::string::npos) << szError;
    ASSERT_TRUE(hold.Release(szError)) << szError;
    // Once the owner releases, the same hold object can acquire.
    EXPECT_TRUE(otherHold.Acquire(szError)) << szError;
}

TEST_F(StateSharing, ARunningTargetKeepsTheFileUntilItStops) {
    auto pRunner = Open();
    auto pOther = Open(50);
    ASSERT_TRUE(Send(*pRunner, kRun, true, {}).reply.bAnswered);
    std::string szError;
    // A running target keeps the file locked, so another emulator cannot hold it.
    EXPECT_FALSE(pOther->Hold(szError));
    EXPECT_NE(szError.find("emulator busy"), std::string::npos) << szError;
    SendIn(*pRunner, "FD 03 00 00 00 00 00 01", 2); // a poll: the target runs on
    ASSERT_TRUE(Send(*pRunner, kHalt, true, {}).reply.bAnswered);
    ASSERT_TRUE(pOther->Hold(szError)) << szError;
    // After the halt the other emulator sees the stopped state, with the program counter moved on
    // from the run.
    EXPECT_FALSE(pOther->Status().bRunning);
    EXPECT_GT(pOther->Status().wPc, 0);
    EXPECT_TRUE(pOther->Release(szError)) << szError;
}

TEST_F(StateSharing, AFailedSaveIsAnErrorAndKeepsTheOldState) {
    auto pEmulator = Open();
    // The value 0x11 is saved while saving still works.
    ASSERT_TRUE(WriteXdata(*pEmulator, 0x10, 0x11).bAnswered);
    // The save's temporary file cannot be created where a folder stands.
    const std::string szTemp = szPath + ".tmp" + std::to_string(getpid());
    std::filesystem::create_directory(szTemp);

    // This save cannot create its temporary file, so the write reports failure with an OS error.
    const EmuReply reply = WriteXdata(*pEmulator, 0x10, 0x22);
    EXPECT_FALSE(reply.bAnswered);
    EXPECT_NE(reply.dwOsError, 0u);
    StateHold hold(*pEmulator);
    std::string szError;
    ASSERT_TRUE(hold.Acquire(szError)) << szError;
    // The emulator rereads the file under the hold and still finds 0x11, so the failed write did
    // not replace the saved state.
    EXPECT_EQ(ReadXdata(*pEmulator, 0x10), 0x11);
    // Under the hold this write is kept until release, and the save at release fails.
    WriteXdata(*pEmulator, 0x10, 0x33);
    EXPECT_FALSE(hold.Release(szError));
    // The message starts with the state file's path and does not use the generic "system error"
    // wording.
    EXPECT_EQ(szError.rfind("cannot write " + szPath + ": ", 0), 0u) << szError;
    EXPECT_EQ(szError.find("system error"), std::string::npos) << szError;

    std::filesystem::remove(szTemp);
    // With the folder gone, the value read is still 0x11, so the held write that failed to save
    // was not kept.
    EXPECT_EQ(ReadXdata(*pEmulator, 0x10), 0x11);
}

} // namespace
} // namespace zorn::sim::test

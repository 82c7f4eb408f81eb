// A host program in µVision's place: loads ZornLink.dll, hands it a message-only window and a
// callback, and drives a debugging session against the virtual emulator (ZORN_EMULATOR=sim,
// with the program banks.c in the state file's flash).

#include "AgdiHost.hpp"
#include "BanksProgram.hpp"
#include "CoreCpu.hpp"
#include "HexLoader.hpp"
#include "VirtualEmulator.hpp"
#include "ZornVersion.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zorn::agdi;

// Message number given to the driver in StartDebugging and in the Load test. HostWindowProc
// records only messages with this number and passes every other one to DefWindowProcA.
constexpr UINT kHostMsg = WM_USER + 77;

using InitFn = uint32_t (*)(uint32_t, void*);
using MemAccFn = uint32_t (*)(uint32_t, uint8_t*, MemoryRange*, uint32_t);
using RegAccFn = uint32_t (*)(uint32_t, uint32_t, void*);
using GoStepFn = uint32_t (*)(uint32_t, uint32_t, uint32_t*);
using BpInfoFn = uint32_t (*)(uint32_t, uint32_t*);
using BreakFuncFn = BreakpointRecord* (*)(uint32_t, uint32_t, uint32_t*, BreakpointRecord*);

// One message the driver delivered to the host window. For the two text kinds it also holds a copy
// of the string that lParam points at; every other kind keeps an empty text.
struct Received {
    WPARAM wParam;
    std::string szText;
};
// Filled by HostWindowProc and cleared in SetUp. A window procedure runs on the thread that
// created the window, so texts from the Go test's run thread are also appended on the main thread.
std::vector<Received> received;
// Each call of HostCallbackFn, in order, as its code and, for kCallbackCommand, the command text.
std::vector<std::pair<int, std::string>> callbacks;

LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg != kHostMsg) {
        return DefWindowProcA(hwnd, uMsg, wParam, lParam);
    }
    // lParam is read as a C string only for these two wParam values. For any other value, such as
    // kMsgLinkLost, it is not touched.
    const bool bText = wParam == kMsgTextConnected || wParam == kMsgTextDisconnected;
    received.push_back({wParam, bText ? reinterpret_cast<const char*>(lParam) : ""});
    return 0;
}

// The program blocks a Load hands over (callback 15), the last one with count 0.
std::vector<FlashBlockRecord> flashBlocks;

// For kCallbackFlashBlock this serves flashBlocks in order, and it records every call. Every other
// code gets 0, and so does a flash request when flashBlocks is empty.
uintptr_t HostCallbackFn(int nCode, void* pArg) {
    callbacks.emplace_back(nCode, nCode == kCallbackCommand ? static_cast<const char*>(pArg) : "");
    if (nCode == kCallbackFlashBlock && !flashBlocks.empty()) {
        const auto* pCurrent = static_cast<FlashBlockRecord*>(pArg);
        // A null pArg asks for the first block, and a pointer to a block asks for the next one.
        // The index is clamped to the last entry. With two blocks, null gives [0], &[0] gives [1],
        // and &[1] gives [1] again, so the count-0 terminator repeats.
        const size_t nNext = pCurrent ? size_t(pCurrent - flashBlocks.data()) + 1 : 0;
        return reinterpret_cast<uintptr_t>(&flashBlocks[std::min(nNext, flashBlocks.size() - 1)]);
    }
    return 0;
}

// Dispatches whatever is already queued for this thread and returns without waiting. A message the
// driver posts therefore reaches received only after this call, while a sent one is there at once.
// The tests rely on that difference.
void PumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&msg);
    }
}

// The names in the export directory of a loaded module.
std::vector<std::string> ExportNames(HMODULE hModule) {
    const auto* pBase = reinterpret_cast<const uint8_t*>(hModule);
    const auto* pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pBase);
    // e_lfanew is the offset of the NT headers from the module base. Every RVA below is also added
    // to that base, which works because a loaded module is mapped in its image layout.
    const auto* pNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(pBase + pDos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const auto* pExports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(pBase + dir.VirtualAddress);
    // AddressOfNames is an array of NumberOfNames RVAs, each pointing to a NUL-terminated name.
    // The PE format keeps this table in lexical order, which is why the expected list in the first
    // test is alphabetical.
    const auto* pNames = reinterpret_cast<const DWORD*>(pBase + pExports->AddressOfNames);
    std::vector<std::string> names;
    for (DWORD n = 0; n < pExports->NumberOfNames; ++n) {
        names.emplace_back(reinterpret_cast<const char*>(pBase + pNames[n]));
    }
    return names;
}

// Each test gets a fresh state file holding the banks program, a message-only window and a loaded
// ZornLink.dll with its entry points looked up.
class ZornLinkHost : public ::testing::Test {
protected:
    void SetUp() override {
        // What the host received belongs to one test.
        callbacks.clear();
        received.clear();
        char szTemp[MAX_PATH];
        GetTempPathA(MAX_PATH, szTemp);
        // The path is the same on every run, so it is deleted first to drop anything left over
        // from an earlier run.
        szState = std::string(szTemp) + "zornlink-host-test.bin";
        DeleteFileA(szState.c_str());
        // Bytes that the HEX data leaves out keep 0xFF.
        image.assign(0x1000, 0xFF);
        ASSERT_TRUE(zorn::sim::loadIntelHex(kProgramHex, image).ok);
        {
            // This emulator's scope ends before LoadLibraryA. The program is already saved in the
            // file, and this emulator is gone, by the time the driver opens the same file.
            zorn::sim::VirtualEmulator emulator({}, zorn::sim::CoreCpuFactory());
            std::string szError;
            ASSERT_TRUE(emulator.AttachStateFile(szState, szError)) << szError;
            ASSERT_TRUE(emulator.LoadProgram(image, szError)) << szError;
            ASSERT_TRUE(emulator.Save(szError)) << szError;
        }
        // The Win32 environment block and the C runtime's copy of the environment are separate.
        // Both are set so the driver sees the values whichever of the two it reads.
        SetEnvironmentVariableA("ZORN_EMULATOR", "sim");
        SetEnvironmentVariableA("ZORN_SIM_STATE", szState.c_str());
        _putenv_s("ZORN_EMULATOR", "sim");
        _putenv_s("ZORN_SIM_STATE", szState.c_str());

        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = HostWindowProc;
        windowClass.lpszClassName = "ZornLinkTestHost";
        // From the second test on, registration fails because the class already exists. The class
        // stays registered, so CreateWindowExA still finds it.
        RegisterClassA(&windowClass);
        // With HWND_MESSAGE as parent the window is message-only: it receives sent and posted
        // messages but is never shown.
        hwnd = CreateWindowExA(0, "ZornLinkTestHost", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        hDll = LoadLibraryA("ZornLink.dll");
        ASSERT_NE(hDll, nullptr);
        init = Export<InitFn>("AG_Init");
        memAcc = Export<MemAccFn>("AG_MemAcc");
        regAcc = Export<RegAccFn>("AG_RegAcc");
        goStep = Export<GoStepFn>("AG_GoStep");
        bpInfo = Export<BpInfoFn>("AG_BpInfo");
        breakFunc = Export<BreakFuncFn>("AG_BreakFunc");
    }
    void TearDown() override {
        // hDll may already be null, because the Load test frees the library itself so it can read
        // the state file.
        if (hDll) {
            FreeLibrary(hDll);
        }
        if (hwnd) {
            DestroyWindow(hwnd);
        }
        DeleteFileA(szState.c_str());
    }
    template <typename F> F Export(const char* szName) {
        // The type F must match the export's real signature, since nothing checks it. A name the
        // DLL does not export gives nullptr.
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(hDll, szName)));
    }
    // Hands over the window, message number, callback, breakpoint list and PC variable, then
    // starts debugging.
    uint32_t StartDebugging() {
        // The window and the message number must be handed over before the start call, because the
        // start call's version line is delivered through them.
        init(0x030A, hwnd);
        init(0x0311, reinterpret_cast<void*>(uintptr_t(kHostMsg)));
        init(0x0312, reinterpret_cast<void*>(&HostCallbackFn));
        // The driver gets the addresses of the fixture's members. A later change to pBpHead is
        // therefore visible to it, and the PC it writes shows up in dwHostPc.
        init(0x030E, &pBpHead);
        init(0x030F, &dwHostPc);
        const uint32_t dwResult = init(0x0100, nullptr);
        // The session opens with the driver's version line, and with nothing else.
        EXPECT_EQ(received.size(), 1u);
        if (!received.empty()) {
            EXPECT_EQ(received[0].szText, std::string("ZornLink ") + zorn::kVersion + "\n");
        }
        // Cleared so each test counts only the messages its own calls cause.
        received.clear();
        return dwResult;
    }
    uint32_t Read(uint32_t dwAddress, std::vector<uint8_t>& bytes, uint32_t dwCount) {
        // The 0xEE fill makes any byte the driver leaves unwritten stand out. Operation 1 is a
        // read, and only the range's start address is set.
        bytes.assign(dwCount, 0xEE);
        MemoryRange range{};
        range.dwAddress = dwAddress;
        return memAcc(1, bytes.data(), &range, dwCount);
    }

    std::string szState;
    std::vector<uint8_t> image;
    // The lower 16 bits are compared with kAddress_spin. After a breakpoint stop, the Go test
    // compares the whole value, including the 0xFF000000 prefix.
    uint32_t dwHostPc = 0;
    BreakpointRecord* pBpHead = nullptr;
    HWND hwnd = nullptr;
    HMODULE hDll = nullptr;
    InitFn init = nullptr;
    MemAccFn memAcc = nullptr;
    RegAccFn regAcc = nullptr;
    GoStepFn goStep = nullptr;
    BpInfoFn bpInfo = nullptr;
    BreakFuncFn breakFunc = nullptr;
};

TEST_F(ZornLinkHost, ExportsExactlyTheDriverEntryPointsUndecorated) {
    // Any decoration such as a leading underscore or an @N suffix would make a name differ from
    // these strings. The count is exactly twelve.
    EXPECT_EQ(ExportNames(hDll),
              (std::vector<std::string>{"AG_AllReg", "AG_BpInfo", "AG_BreakFunc", "AG_GoStep",
                                        "AG_HistFunc", "AG_Init", "AG_MemAcc", "AG_MemAtt",
                                        "AG_RegAcc", "AG_Serial", "DllUv3Cap", "EnumUv351"}));
}

TEST_F(ZornLinkHost, ProjectLoadBuildsTheFlashImage) {
    using CapFn = int32_t (*)(uint32_t, CapabilityRecord*);
    using EnumFn = int32_t (*)(ProjectRecord*, uint32_t);
    const auto dllUv3Cap = Export<CapFn>("DllUv3Cap");
    const auto enumUv351 = Export<EnumFn>("EnumUv351");
    ASSERT_TRUE(dllUv3Cap && enumUv351);
    EXPECT_EQ(dllUv3Cap(2, nullptr), 8051);
    EXPECT_EQ(dllUv3Cap(100, nullptr), 1);

    char szTemp[MAX_PATH];
    GetTempPathA(MAX_PATH, szTemp);
    const std::string szFolder = std::string(szTemp) + "zornlink-project\\";
    CreateDirectoryA(szFolder.c_str(), nullptr);
    // The driver reads its configuration below the host program's folder, as below µVision's.
    char szHost[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, szHost, MAX_PATH);
    std::string szHostConf = szHost;
    // The +1 keeps the separator, so "C:\t\host.exe" gives "C:\t\conf\".
    szHostConf = szHostConf.substr(0, szHostConf.find_last_of("\\/") + 1) + "conf\\";
    // Records whether this test created conf\, so it removes only a folder it made.
    const bool bNewConf = CreateDirectoryA(szHostConf.c_str(), nullptr) != 0;
    const auto write = [](const std::string& szPath, const char* szText) {
        HANDLE hFile = CreateFileA(szPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD dwWritten = 0;
        WriteFile(hFile, szText, DWORD(strlen(szText)), &dwWritten, nullptr);
        CloseHandle(hFile);
    };
    write(szHostConf + "zorn.ini", "[KM40xxUIOpt]\r\nLOCK_ENABLE=1\r\n");
    write(szFolder + "out.hex", ":0100000002FD\r\n:00000001FF\r\n");
    // Deleting this file first lets the later check prove that the driver wrote it.
    DeleteFileA((szFolder + "Km40ProjCfg.ini").c_str());

    auto record = std::make_unique<ProjectRecord>();
    snprintf(record->szDevice1, sizeof record->szDevice1, "xxKM4013");
    snprintf(record->szOptions, sizeof record->szOptions, "-S1 -B115200 -O1792");
    // The record keeps only a pointer into szFolder's buffer, which stays valid for as long as
    // szFolder lives.
    record->szProjectFolder = szFolder.c_str();
    // The stem has no extension. The driver reads out.hex and writes out.bin beside it, as the
    // checks below show.
    snprintf(record->szOutputPath, sizeof record->szOutputPath, "%sout", szFolder.c_str());
    EXPECT_EQ(enumUv351(record.get(), 2), 8051);

    WIN32_FILE_ATTRIBUTE_DATA info{};
    EXPECT_TRUE(
        GetFileAttributesExA((szFolder + "Km40ProjCfg.ini").c_str(), GetFileExInfoStandard, &info));
    ASSERT_TRUE(GetFileAttributesExA((szFolder + "out.bin").c_str(), GetFileExInfoStandard, &info));
    // 0x8000 is 32768 bytes, the full flash image.
    EXPECT_EQ(info.nFileSizeLow, 0x8000u);
    // KM4013 with full code protection: the option block ends in 0xFF.
    std::ifstream bin(szFolder + "out.bin", std::ios::binary);
    // 0x8000 - 4 = 0x7FFC, so these are the image's last four bytes.
    bin.seekg(0x7FFC);
    char block[4] = {};
    bin.read(block, 4);
    EXPECT_EQ(std::string(block, 4), std::string("\0\0\0\xFF", 4));
    bin.close();
    for (const char* szName : {"Km40ProjCfg.ini", "out.bin", "out.hex"}) {
        DeleteFileA((szFolder + szName).c_str());
    }
    RemoveDirectoryA(szFolder.c_str());
    DeleteFileA((szHostConf + "zorn.ini").c_str());
    if (bNewConf) {
        RemoveDirectoryA(szHostConf.c_str());
    }
}

// µVision's Load through the DLL: the emulator starts without firmware, so bring-up runs the boot
// script from conf\ beside the host program before the chip is erased, programmed and verified.
TEST_F(ZornLinkHost, LoadProgramsAndVerifiesFromAnEmulatorWithoutFirmware) {
    using EnumFn = int32_t (*)(ProjectRecord*, uint32_t);
    const auto enumUv351 = Export<EnumFn>("EnumUv351");
    ASSERT_TRUE(enumUv351);
    {
        zorn::sim::EmulatorConfig config;
        config.bFirmware = false;
        // This replaces SetUp's state, which held firmware and a program, with a freshly saved
        // emulator that has no firmware.
        DeleteFileA(szState.c_str());
        zorn::sim::VirtualEmulator emulator(config, zorn::sim::CoreCpuFactory());
        std::string szError;
        ASSERT_TRUE(emulator.AttachStateFile(szState, szError)) << szError;
        ASSERT_TRUE(emulator.Save(szError)) << szError;
    }
    char szExe[MAX_PATH];
    GetModuleFileNameA(nullptr, szExe, MAX_PATH);
    const std::string szHost = std::string(szExe).substr(0, std::string(szExe).rfind('\\') + 1);
    char szTemp[MAX_PATH];
    GetTempPathA(MAX_PATH, szTemp);
    const std::string szProject = std::string(szTemp) + "zornlink-load\\";
    // CreateDirectoryA fails harmlessly on a folder that already exists.
    for (const std::string& szFolder : {szHost + "conf", szHost + "Code", szProject}) {
        CreateDirectoryA(szFolder.c_str(), nullptr);
    }
    const auto write = [](const std::string& szPath, const std::string& szText) {
        std::ofstream(szPath, std::ios::binary) << szText;
    };
    write(szHost + "conf\\zorn.ini", "[USBTOOL]\r\nDEV_NUM=1\r\n[KM40xxUIOpt]\r\nLVR_SEL=1\r\n");
    write(szHost + "conf\\Zorn.conf", "[Version]\r\nVersion = 1.0\r\n[Step 1]\r\nActionType = 1\r\n"
                                      "CodeFile = fw.bin\r\nReadBackVerify = 1\r\n[Step 2]\r\n"
                                      "ActionType = 3\r\n");
    write(szHost + "Code\\fw.bin", std::string(700, 'F'));
    write(szProject + "out.hex", kProgramHex);
    DeleteFileA((szProject + "Km40ProjCfg.ini").c_str());

    auto record = std::make_unique<ProjectRecord>();
    snprintf(record->szDevice1, sizeof record->szDevice1, "xxKM4013");
    snprintf(record->szOptions, sizeof record->szOptions, "-S1 -B115200 -O1792");
    record->szProjectFolder = szProject.c_str();
    snprintf(record->szOutputPath, sizeof record->szOutputPath, "%sout", szProject.c_str());
    ASSERT_EQ(enumUv351(record.get(), 2), 8051);
    std::ifstream bin(szProject + "out.bin", std::ios::binary);
    const std::vector<uint8_t> flashImage((std::istreambuf_iterator<char>(bin)), {});
    bin.close();
    ASSERT_EQ(flashImage.size(), 0x8000u);

    // µVision hands the program over in blocks of the HEX file's bytes.
    std::vector<uint8_t> records(0x1000, 0xFF);
    ASSERT_TRUE(zorn::sim::loadIntelHex(kProgramHex, records).ok);
    uint32_t dwEnd = 0x1000;
    // dwEnd ends one past the last byte that is not 0xFF. If the last program byte is at 0x2A3,
    // then dwEnd is 0x2A4.
    while (dwEnd > 0 && records[dwEnd - 1] == 0xFF) {
        --dwEnd;
    }
    // One block of dwEnd bytes taken from the start of the built flash image, followed by the
    // count-0 terminator.
    flashBlocks = {{0, dwEnd, flashImage.data(), dwEnd}, {0, 0, nullptr, 0}};
    // Only the window, the message number and the callback are handed over, and debugging is not
    // started.
    init(0x030A, hwnd);
    init(0x0311, reinterpret_cast<void*>(uintptr_t(kHostMsg)));
    init(0x0312, reinterpret_cast<void*>(&HostCallbackFn));
    EXPECT_EQ(init(0x0313, nullptr), 0u);
    EXPECT_EQ(init(0x0314, nullptr), 0u);
    // flashBlocks is global and points into flashImage. Clearing it makes later flash callbacks
    // answer 0.
    flashBlocks.clear();
    PumpMessages();
    std::string szTexts;
    for (const Received& message : received) {
        szTexts += message.szText;
    }
    EXPECT_NE(szTexts.find("device is connecting...\n"), std::string::npos) << szTexts;
    // The verified count must equal dwEnd, the length of the single block handed over.
    EXPECT_NE(szTexts.find("Flash Verify Done: " + std::to_string(dwEnd) + " bytes verified OK"),
              std::string::npos)
        << szTexts;

    FreeLibrary(hDll); // the driver let go of the emulator; its state is in the file
    hDll = nullptr;
    // A default emulator attached to the file sees what the driver left there.
    zorn::sim::VirtualEmulator emulator({}, zorn::sim::CoreCpuFactory());
    std::string szError;
    ASSERT_TRUE(emulator.AttachStateFile(szState, szError)) << szError;
    EXPECT_TRUE(emulator.Status().bFirmware);
    const std::vector<uint8_t> flash =
        emulator.WithState([](zorn::sim::EmulatorState& state) { return state.flash.Bytes(); });
    // The whole 0x8000-byte image is compared, not only the dwEnd bytes that were handed over.
    EXPECT_EQ(flash, flashImage);
    for (const std::string& szFile :
         {szProject + "out.hex", szProject + "out.bin", szProject + "Km40ProjCfg.ini"}) {
        DeleteFileA(szFile.c_str());
    }
    RemoveDirectoryA(szProject.c_str());
}

TEST_F(ZornLinkHost, ServesMemoryAndRegistersAndEndsDebuggingWhenTheLinkIsLost) {
    EXPECT_EQ(StartDebugging(), 0u);
    ASSERT_EQ(callbacks.size(), 2u);
    EXPECT_EQ(callbacks[0].first, kCallbackRegisterView);
    EXPECT_EQ(callbacks[1], std::make_pair(kCallbackCommand, std::string("U $\n")));
    // features[n - 1] is the expected answer to query 0x0200 | n.
    const uint32_t features[] = {1, 1, 0, 0, 0, 1, 1};
    for (uint32_t n = 1; n <= 7; ++n) {
        EXPECT_EQ(init(0x0200 | n, nullptr), features[n - 1]) << n;
    }

    std::vector<uint8_t> bytes;
    // This read must give the first 32 bytes of the loaded program image.
    ASSERT_EQ(Read(0xFF000000, bytes, 32), 0u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.begin()));
    // The cap of 5000 steps ends the loop even if spin() is never reached, and the ASSERT below
    // then fails.
    for (int n = 0; n < 5000 && (dwHostPc & 0xFFFF) != kAddress_spin; ++n) {
        goStep(2, 1, nullptr);
    }
    ASSERT_EQ(dwHostPc & 0xFFFF, kAddress_spin);
    ASSERT_EQ(Read(0x01003FF0, bytes, 64), 0u);
    EXPECT_EQ(bytes[0], 0);
    // Index 0x30 is address 0x01003FF0 + 0x30 = 0x01004020.
    EXPECT_EQ(bytes[0x30], 0xA1);
    uint8_t nR3 = 0;
    EXPECT_EQ(regAcc(1, 3, &nR3), 0u);
    EXPECT_EQ(nR3, 0x5A); // bank 2
    PumpMessages();
    // Reads, steps and register access queue no message.
    EXPECT_TRUE(received.empty());

    // A write to the read-only xdata alias fails: the texts arrive at once, the link-lost
    // notice through the queue.
    uint8_t nByte = 1;
    MemoryRange range{};
    range.dwAddress = 0xFE000040;
    // A failing write returns 5. The link-lost message is posted, which is why it appears only
    // after PumpMessages.
    EXPECT_EQ(memAcc(2, &nByte, &range, 1), 5u);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].szText, "write fail.\n");
    EXPECT_EQ(received[1].wParam, kMsgTextConnected);
    EXPECT_EQ(received[1].szText, "*** Error: Commdev disconnected.\n");
    PumpMessages();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[2].wParam, kMsgLinkLost);

    // Once the link is lost, a read returns 1 and posts another link-lost message.
    EXPECT_EQ(Read(0xFF000000, bytes, 4), 1u);
    PumpMessages();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[3].wParam, kMsgLinkLost);
    init(0x040C, nullptr);
}

TEST_F(ZornLinkHost, GoStopsAtABreakpointAndAStopFromAnotherThreadEndsAGo) {
    ASSERT_EQ(StartDebugging(), 0u);

    // A breakpoint on spin(), set as µVision sets one.
    BreakpointRecord record{};
    // Pass count 1 stops the Go on the first arrival at spin().
    record.dwFlags = kBpEnabled;
    record.dwAddress = 0xFF000000u | kAddress_spin;
    record.dwNumber = 1;
    record.dwPassCount = 1;
    pBpHead = &record;
    uint32_t dwAddress = record.dwAddress;
    EXPECT_EQ(breakFunc(1, 0, &dwAddress, &record), &record);
    bpInfo(11, &dwAddress);
    EXPECT_EQ(bpInfo(1, &dwAddress), 0x0008u);
    // The Go returns only at the breakpoint, and the driver writes the full prefixed address into
    // dwHostPc.
    EXPECT_EQ(goStep(4, 0, nullptr), 0u);
    EXPECT_EQ(dwHostPc, 0xFF000000u | kAddress_spin);

    // Without the breakpoint spin() never ends: a second thread plays µVision's stop button.
    bpInfo(10, &dwAddress);
    // This is atomic because the run thread writes it while the main thread polls it.
    std::atomic<bool> bDone{false};
    std::thread run([&] {
        goStep(4, 0, nullptr);
        bDone = true;
    });
    // After 200 ms the Go must still be running.
    Sleep(200);
    EXPECT_FALSE(bDone);
    // The stop call is made from the main thread while the run thread is inside goStep, and it
    // answers 1.
    EXPECT_EQ(goStep(1, 0, nullptr), 1u);
    while (!bDone) {
        PumpMessages(); // the run thread's texts reach the window through this thread
        Sleep(1);
    }
    run.join();
    // spin() loops in place, so the stop leaves the PC there.
    EXPECT_EQ(dwHostPc & 0xFFFF, kAddress_spin);
    init(0x040C, nullptr);
}

} // namespace

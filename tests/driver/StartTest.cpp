// Start, features, the extension menu, reset and uninitialisation as µVision sees them.

#include "UvHarness.hpp"

#include "Paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <cstring>

namespace zorn::driver_test {
namespace {

// Connecting makes exactly two host callbacks: the register-view registration and then the
// disassembly command. With two groups, the second group is named "Sys" and item 12 is the PC item
// with bPc set. Nothing is sent to the host window. The driver prints the device search on
// standard output and keeps the found serial as the selected one.
TEST(DriverStart, RegistersTheViewAndAsksForTheDisassemblyAfterConnecting) {
    UvSession uv;
    EXPECT_EQ(uv.Start(), 0u);
    EXPECT_TRUE(uv.driver->bConnected);
    // ASSERT rather than EXPECT, because the lines below index calls[0] and calls[1] and would
    // read past the vector if the count differed.
    ASSERT_EQ(uv.calls.size(), 2u);
    EXPECT_EQ(uv.calls[0].nCode, agdi::kCallbackRegisterView);
    // RecordCall keeps pArg as the raw pointer the driver passed, so this cast reads the driver's
    // own registration object; the check only holds while that object is still alive.
    const auto* pView = static_cast<agdi::RegisterViewRegistration*>(uv.calls[0].pArg);
    EXPECT_EQ(pView->nGroups, 2u);
    EXPECT_EQ(pView->nItems, 22u);
    EXPECT_STREQ(pView->pGroups[1].szName, "Sys");
    EXPECT_STREQ(pView->pItems[12].szName, "PC  $");
    EXPECT_EQ(pView->pItems[12].bPc, 1);
    EXPECT_EQ(uv.calls[1].nCode, agdi::kCallbackCommand);
    EXPECT_EQ(uv.calls[1].szText, "U $\n");
    EXPECT_TRUE(uv.host.messages.empty());
    EXPECT_EQ(uv.standardOutput, "Find devices serial number with:\n"
                                 "\tSCSI Vid      : HELIXON.\n"
                                 "\tSCSI Pid      : USB-MSDC_DISK_A.\n"
                                 "\n"
                                 "1 device(s) found:\n"
                                 "SN: \"ZS00000000000001\" is selected.\n");
    EXPECT_EQ(uv.driver->Comm().GetSelectedSerial(), "ZS00000000000001");
    // Pages 513 (data and idata), 256 (xdata) and 0 (code) exist; SFRs are never shadowed.
    for (int nSlot : {0, 256, 513}) {
        // Streaming nSlot names the missing page when a check fails.
        EXPECT_TRUE(uv.driver->MemoryShadow().HasPage(nSlot)) << nSlot;
    }
    // Slot 512 lies between the xdata page 256 and the data page 513 and must stay absent.
    EXPECT_FALSE(uv.driver->MemoryShadow().HasPage(512));
}

TEST(DriverStart, FeatureQueriesAnswerMemoryAndRegistersWhileRunning) {
    UvSession uv;
    uv.Start();
    // Entry n is the answer to Init(0x0200 | n): for example 0x0201 answers 1 and 0x0203 answers
    // 0.
    const uint32_t expected[] = {0, 1, 1, 0, 0, 0, 1, 1, 0};
    for (uint32_t nItem = 0; nItem < 9; ++nItem) {
        EXPECT_EQ(uv.driver->Init(0x0200 | nItem, nullptr), expected[nItem]) << nItem;
    }
}

TEST(DriverStart, WithoutAnEmulatorStartsAndTheFirstReadEndsDebugging) {
    // With false the emulator vanishes from the bus, so the search finds nothing, yet Start still
    // answers 0. It skips the view registration but still asks for the disassembly.
    UvSession uv(false);
    EXPECT_EQ(uv.Start(), 0u);
    EXPECT_FALSE(uv.driver->bConnected);
    ASSERT_EQ(uv.calls.size(), 1u);
    EXPECT_EQ(uv.calls[0].szText, "U $\n");
    EXPECT_NE(uv.standardOutput.find("No devices found.\n"), std::string::npos);
    std::vector<uint8_t> bytes;
    // The first read on the idata space fails with 2. It emits two host messages: the error text,
    // sent, and then the link-lost notice, posted.
    EXPECT_EQ(uv.Read(0xF3000000, bytes, 4), 2u);
    ASSERT_EQ(uv.host.messages.size(), 2u);
    // The error goes out while not connected: wParam 12.
    EXPECT_EQ(uv.host.messages[0].wParam, agdi::kMsgTextDisconnected);
    EXPECT_EQ(uv.host.messages[0].szText, "*** Error: Commdev disconnected.\n");
    // bPosted is set only by the harness's PostMessageA, so this shows that the link-lost notice
    // is posted rather than sent.
    EXPECT_TRUE(uv.host.messages[1].bPosted);
    EXPECT_EQ(uv.host.messages[1].wParam, agdi::kMsgLinkLost);
}

TEST(DriverStart, ResetSendsTheResetAndAsksForTheDisassemblyAgain) {
    UvSession uv;
    uv.Start();
    // Start's commands and callbacks are discarded so that only what the reset causes is counted.
    uv.TakeLog();
    uv.calls.clear();
    EXPECT_EQ(uv.driver->Init(0x040D, nullptr), 0u);
    const auto log = uv.TakeLog();
    // The reset is exactly two commands: family 0xFD operation 0xFF, then a PC read to place the
    // disassembly.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].Family(), 0xFD);
    EXPECT_EQ(log[0].Operation(), 0xFF);
    EXPECT_TRUE(IsPcRead(log[1])); // where the disassembly starts
    ASSERT_EQ(uv.calls.size(), 1u);
    EXPECT_EQ(uv.calls[0].szText, "U $\n");
}

// After a reset the registers and the PC are the target's again, not those from before it.
TEST(DriverStart, AResetRefreshesThePcAndTheRegisters) {
    UvSession uv;
    uv.Start();
    // Running to spin moves the PC away from code address 0 first, so the checks below can tell a
    // refreshed PC from a stale one.
    ASSERT_TRUE(uv.RunToSpin());
    uint32_t dwPc = 0;
    // Register 0x500 is the PC and register 20 is A, the numbers TargetMirror also uses.
    ASSERT_EQ(uv.driver->RegAcc(1, 0x500, &dwPc), 0u);
    ASSERT_NE(dwPc, 0xFF000000u);
    EXPECT_EQ(uv.driver->Init(0x040D, nullptr), 0u);
    // The reset also rewrites the host PC variable that Start registered, back to code address 0.
    EXPECT_EQ(uv.dwHostPc, 0xFF000000u);
    EXPECT_EQ(uv.driver->RegAcc(1, 0x500, &dwPc), 0u);
    EXPECT_EQ(dwPc, 0xFF000000u);
    // Preset so that a RegAcc that leaves the byte untouched shows up, unless A happens to hold
    // 0xEE.
    uint8_t nA = 0xEE;
    EXPECT_EQ(uv.driver->RegAcc(1, 20, &nA), 0u);
    EXPECT_EQ(nA, uv.TargetSfr(0xE0));
    // The cached SP must match SFR 0x81 read straight from the model.
    EXPECT_EQ(uv.driver->WorkingRegisters().SP, uv.TargetSfr(0x81));
    // A go after the reset starts from the reset vector: it stops at spin() again.
    EXPECT_TRUE(uv.RunToSpin());
}

TEST(DriverStart, AFailedResetAnswersOne) {
    UvSession uv;
    uv.Start();
    for (sim::FaultKind kind : {sim::FaultKind::ScsiStatus, sim::FaultKind::OsFailure}) {
        sim::Fault fault;
        // A fault on the next command number hits the reset's first command. The counter is read
        // again each round because the previous failed round has sent commands.
        fault.nCommand = uint32_t(uv.emulator->Counters().nCommands + 1);
        fault.kind = kind;
        uv.emulator->AddFault(fault);
        EXPECT_EQ(uv.driver->Init(0x040D, nullptr), 1u);
        EXPECT_EQ(uv.host.messages.back().szText, "*** Error: Reset failed.\n");
    }
}

TEST(DriverStart, UninitialiseWritesTheOptionsBackAndLaterResetsDoNothing) {
    UvSession uv;
    uv.Start();
    auto pProject = std::make_unique<agdi::ProjectRecord>();
    // The test owns the record, and pProject outlives every driver call below.
    uv.driver->SetProjectRecord(pProject.get());
    // Uninitialising writes the options string, drops the connection and posts exactly one
    // link-lost notice.
    EXPECT_EQ(uv.driver->Init(0x040C, nullptr), 0u);
    EXPECT_STREQ(pProject->szOptions, "-S1 -B115200 -O1792");
    EXPECT_FALSE(uv.driver->bConnected);
    EXPECT_EQ(uv.host.Params(), std::vector<uintptr_t>{agdi::kMsgLinkLost});
    uv.TakeLog();
    uv.calls.clear();
    // After uninitialising, a reset sends no command and makes no callback, but it still adds a
    // second link-lost notice.
    uv.driver->Init(0x040D, nullptr);
    EXPECT_TRUE(uv.TakeLog().empty());
    EXPECT_TRUE(uv.calls.empty());
    EXPECT_EQ(uv.host.Params(), (std::vector<uintptr_t>{agdi::kMsgLinkLost, agdi::kMsgLinkLost}));
}

TEST(DriverStart, TextGoesWithTwelveWhileDisconnectedAndSixWhileConnected) {
    UvSession uv;
    // Before Start only the window and message number are registered; 0x5150 is the harness's host
    // window. Text printed before connecting therefore carries the disconnected code, and text
    // after Start the connected code.
    uv.driver->Init(0x030A, reinterpret_cast<void*>(0x5150));
    uv.driver->Init(0x0311, reinterpret_cast<void*>(uintptr_t(kHostMsg)));
    uv.driver->PrintHost("%s\n", "hello");
    uv.Start();
    uv.driver->PrintHost("%s\n", "hello");
    // Exactly two messages, so Start itself sent none.
    ASSERT_EQ(uv.host.messages.size(), 2u);
    EXPECT_EQ(uv.host.messages[0].wParam, agdi::kMsgTextDisconnected);
    EXPECT_EQ(uv.host.messages[1].wParam, agdi::kMsgTextConnected);
    EXPECT_EQ(uv.host.messages[1].szText, "hello\n");
}

TEST(DriverMenu, OffersTwoEntriesAndTargetSettingsOpensNothingWithoutAChip) {
    UvSession uv;
    uv.Start();
    agdi::MenuEntry* pMenu = nullptr;
    uv.driver->Init(0x0307, &pMenu);
    ASSERT_NE(pMenu, nullptr);
    EXPECT_STREQ(pMenu[0].szText, "Target Settings");
    EXPECT_EQ(pMenu[0].pDialog, nullptr);
    EXPECT_STREQ(pMenu[1].szText, "Modeless Dialog");
    ASSERT_NE(pMenu[1].pDialog, nullptr);
    EXPECT_EQ(pMenu[1].pDialog->rect[0], -1);
    // The entry with nKind -1 ends the menu after two entries.
    EXPECT_EQ(pMenu[2].nKind, -1);
    const debugger::DriverSettings settings = uv.driver->Settings();
    // Without a chip the settings handler shows no message box and leaves the settings equal to
    // the copy taken before.
    pMenu[0].pfnHandler(&pMenu[0]);
    EXPECT_TRUE(uv.host.boxes.empty());
    EXPECT_EQ(uv.driver->Settings(), settings);
    // The dialog update function walks the menu without effect.
    agdi::UpdateFunction pfnUpdate = nullptr;
    uv.driver->Init(0x0308, &pfnUpdate);
    ASSERT_NE(pfnUpdate, nullptr);
    pfnUpdate();
}

// Without conf/zorn.ini beside the host program the bring-up of a download fails; debugging goes
// on.
TEST(DriverStart, AFlashDownloadWithoutConfigurationFailsAndKeepsDebugging) {
    UvSession uv;
    uv.Start();
    // The temporary directory holds no configuration, so bring-up fails. The override is cleared
    // right after the call, so later tests use the default path.
    SetModulePathOverride(std::filesystem::temp_directory_path().string().c_str());
    EXPECT_EQ(uv.driver->Init(0x0313, nullptr), 1u);
    SetModulePathOverride(nullptr);
    EXPECT_EQ(uv.host.messages.back().szText,
              "*** Error: Programming failed. Device in programming socket does not response.\n");
    // The failed download leaves the link up.
    EXPECT_FALSE(uv.driver->bLinkLost);
}

TEST(DriverHistory, OffersTheFixedTable) {
    UvSession uv;
    uv.Start();
    EXPECT_EQ(uv.driver->HistFunc(0, 3, 1), 0u); // empty until filled
    // Each call pins one entry of the fixed table. For example, second argument 4 answers 5 with
    // third argument 1 and 3 with third argument 0, while second argument 10 answers 0.
    EXPECT_EQ(uv.driver->HistFunc(3, 0, 0), 10u);
    EXPECT_EQ(uv.driver->HistFunc(1, 1, 0), 0xFF000047u);
    EXPECT_EQ(uv.driver->HistFunc(0, 10, 1), 0u);
    EXPECT_EQ(uv.driver->HistFunc(0, 4, 1), 5u);
    EXPECT_EQ(uv.driver->HistFunc(0, 4, 0), 3u);
    EXPECT_EQ(uv.driver->HistFunc(1, 256, 0), 0u);
}

} // namespace
} // namespace zorn::driver_test

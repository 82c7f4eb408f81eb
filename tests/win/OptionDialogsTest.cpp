// The option dialogs of ZornLink.dll as µVision opens them (DllUv3Cap codes 1 and 110, "Target
// Settings"), in real windows under wine and Xvfb. A script, run one step per timer tick by the
// dialogs' own message loops, clicks, types and presses keys with real window messages and reads
// the windows back.

#include "AdminPassword.hpp"
#include "AgdiHost.hpp"
#include "RegisterDialog.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

using namespace zorn::agdi;
using CapFn = int32_t (*)(uint32_t, CapabilityRecord*);
using InitFn = uint32_t (*)(uint32_t, void*);

// Declared ahead because Tick uses both before their definitions.
HWND TopDialog();
std::string TextOf(HWND hwnd);

// Steps return false to be tried again at the next tick (a dialog not open yet). A step that
// waits 10 s fails the test, and the dialogs left open are then cancelled one per tick, so
// that a window nobody expected ends the test instead of hanging it.
std::deque<std::function<bool()>> script;
// With the 10 ms timer set in SetUp, 1000 failed tries make up the 10 s limit.
constexpr int kMaxWaits = 1000;
int nWaits = 0;
bool bClosing = false;

// A thread timer callback, so it fires in whichever message loop is pumping, a modal dialog's
// included. Each tick runs at most one step.
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    // While closing, each tick cancels only the top dialog, letting its loop return before the
    // next one is cancelled.
    if (bClosing) {
        if (HWND hwnd = TopDialog()) {
            PostMessageA(hwnd, WM_COMMAND, IDCANCEL, 0);
        }
        return;
    }
    if (script.empty()) {
        return;
    }
    // Taken off first: a step that opens a modal window runs the next steps from its loop.
    auto step = script.front();
    script.pop_front();
    // Success resets the count, so the limit applies to each step separately.
    if (step()) {
        nWaits = 0;
        return;
    }
    // A step that is not ready goes back to the front, so later steps never run ahead of it.
    script.push_front(step);
    if (++nWaits == kMaxWaits) {
        HWND hwnd = TopDialog();
        ADD_FAILURE() << "a step waited in vain; the window on top is \""
                      << (hwnd ? TextOf(hwnd) : "") << "\"";
        // The remaining steps are dropped so they cannot act on windows while the dialogs are
        // being closed.
        script.clear();
        bClosing = true;
    }
}

// Keeps the last enabled, visible dialog window it is shown (a window-enumeration callback, so
// it has the system's calling convention on i686).
BOOL CALLBACK KeepUsableDialog(HWND hwnd, LPARAM lParam) {
    // Sixteen bytes hold "#32770", the standard dialog class; longer class names are truncated and
    // then never compare equal.
    char szClass[16] = {};
    GetClassNameA(hwnd, szClass, sizeof szClass);
    if (!std::strcmp(szClass, "#32770") && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
        *reinterpret_cast<HWND*>(lParam) = hwnd;
    }
    // TRUE keeps the enumeration going, so the last matching window wins.
    return TRUE;
}

// The dialog the user can act on: the enabled, visible dialog window of this thread.
HWND TopDialog() {
    HWND hwndFound = nullptr;
    // Only top-level windows of the calling thread are visited, so child controls are never
    // returned.
    EnumThreadWindows(GetCurrentThreadId(), KeepUsableDialog, reinterpret_cast<LPARAM>(&hwndFound));
    return hwndFound;
}

std::string TextOf(HWND hwnd) {
    // Text longer than 255 characters is cut.
    char sz[256] = {};
    GetWindowTextA(hwnd, sz, sizeof sz);
    return sz;
}

// The text of every static control of a window (a message box's text).
std::string StaticTexts(HWND hwnd) {
    std::string szAll;
    // Walks direct children only, joining static texts in z-order with no separator.
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char szClass[16] = {};
        GetClassNameA(child, szClass, sizeof szClass);
        if (!std::strcmp(szClass, "Static")) {
            szAll += TextOf(child);
        }
    }
    return szAll;
}

// Script steps.
std::function<bool()> whenOpen(const std::string& szCaption, std::function<void(HWND)> act) {
    // Captures by value because the step outlives this call in the queue. It waits until the top
    // dialog's caption matches exactly.
    return [szCaption, act] {
        HWND hwnd = TopDialog();
        if (!hwnd || TextOf(hwnd) != szCaption) {
            return false;
        }
        act(hwnd);
        return true;
    };
}
void click(HWND hwnd, int nId) {
    // BM_CLICK is sent, so the button's handler runs before click returns; a click that opens a
    // modal dialog returns only after that dialog closes.
    SendMessageA(GetDlgItem(hwnd, nId), BM_CLICK, 0, 0);
}
void key(HWND hwnd, UINT uMsg, WPARAM vk) {
    // Posted, not sent, so the key is handled by the dialog's loop after the step returns. It goes
    // to the focused control when there is one.
    HWND target = GetFocus() ? GetFocus() : hwnd;
    PostMessageA(target, uMsg, vk, 0);
}
void type(HWND hwndEdit, const std::string& szText) {
    // Select-all plus WM_CLEAR empties the field. The posted characters arrive only after the step
    // returns, which is why reading or submitting happens in a later step.
    SetFocus(hwndEdit);
    SendMessageA(hwndEdit, EM_SETSEL, 0, -1);
    SendMessageA(hwndEdit, WM_CLEAR, 0, 0);
    for (char ch : szText) {
        // Going through uint8_t keeps bytes above 0x7F from sign-extending into a huge WPARAM.
        PostMessageA(hwndEdit, WM_CHAR, WPARAM(uint8_t(ch)), 0);
    }
}

// The window's controls against the engine's model, control by control.
void expectMirrors(HWND hwnd, const DialogModel& model) {
    // Every control in the model must exist in the window and match its visibility, enablement,
    // check state and text.
    for (const auto& [nId, state] : model.Controls()) {
        HWND control = GetDlgItem(hwnd, nId);
        SCOPED_TRACE(nId);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(bool(IsWindowVisible(control)), state.bVisible);
        EXPECT_EQ(bool(IsWindowEnabled(control)), state.bEnabled);
        const LRESULT nCheck = SendMessageA(control, BM_GETCHECK, 0, 0);
        char szClass[16] = {};
        GetClassNameA(control, szClass, sizeof szClass);
        // Ids 1 and 2 are IDOK and IDCANCEL, push buttons whose check state is not compared.
        if (!std::strcmp(szClass, "Button") && nId > 2) {
            EXPECT_EQ(nCheck == BST_CHECKED, state.bChecked);
        }
        // Text is compared when the model has some, and for every edit control even when the
        // model's text is empty.
        if (!state.szText.empty() || !std::strcmp(szClass, "Edit")) {
            EXPECT_EQ(TextOf(control), state.szText);
        }
    }
}

std::string Read(const std::filesystem::path& path) {
    // Binary mode keeps the \r\n endings that the tests compare against.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class OptionDialogs : public ::testing::Test {
protected:
    // Builds a layout next to the test executable: conf/zorn.ini with one device, C51/INC without
    // KMC4001, and an empty project folder. It then loads the DLL and starts the timer that drives
    // the script.
    void SetUp() override {
        char szExe[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, szExe, MAX_PATH);
        host = std::filesystem::path(szExe).parent_path();
        std::filesystem::create_directories(host / "conf");
        std::ofstream(host / "conf" / "zorn.ini", std::ios::binary) << "[USBTOOL]\r\nDEV_NUM=1\r\n";
        std::filesystem::create_directories(host.parent_path() / "C51" / "INC");
        // Removed so a test can tell whether OK in a dialog wrote the header folder.
        std::filesystem::remove_all(host.parent_path() / "C51" / "INC" / "KMC4001");
        project = host / "project";
        std::filesystem::remove_all(project);
        std::filesystem::create_directories(project);
        hModule = LoadLibraryA("ZornLink.dll");
        ASSERT_NE(hModule, nullptr);
        dllUv3Cap =
            reinterpret_cast<CapFn>(reinterpret_cast<void*>(GetProcAddress(hModule, "DllUv3Cap")));
        agInit =
            reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(hModule, "AG_Init")));
        szProjectFile = (project / "blinky.uvproj").string();
        // record points into szOptions and szProjectFile, both members, so they must outlive every
        // call that passes record.
        record.szOptions = szOptions;
        record.szProjectFile = szProjectFile.c_str();
        // With no window this is a thread timer, so WM_TIMER reaches any message loop of this
        // thread, modal ones included.
        uTimer = SetTimer(nullptr, 0, 10, &Tick);
    }
    void TearDown() override {
        // The script globals outlive each test, so they are reset here; a leftover step fails the
        // test first.
        KillTimer(nullptr, uTimer);
        EXPECT_TRUE(script.empty());
        script.clear();
        nWaits = 0;
        bClosing = false;
    }
    void selectChip(const char* szDevice) {
        // snprintf truncates at szDevice1's size and always terminates the string.
        std::snprintf(record.szDevice1, sizeof record.szDevice1, "xx%s", szDevice);
        dllUv3Cap(109, &record);
    }
    std::string optionFile() const { return Read(project / "Km40ProjCfg.ini"); }

    std::filesystem::path host;
    std::filesystem::path project;
    HMODULE hModule = nullptr;
    CapFn dllUv3Cap = nullptr;
    InitFn agInit = nullptr;
    std::string szProjectFile;
    // A writable array so the DLL can rewrite the options in place; tests compare it after each
    // call.
    char szOptions[64] = "-S1 -B115200 -O1792";
    CapabilityRecord record{};
    UINT_PTR uTimer = 0;
};

TEST_F(OptionDialogs, EveryRegisterConfigDialogOpensAsTheEngineShowsItAndCancelStoresNothing) {
    const char* devices[] = {"KMC4001", "KM4012", "KM4013", "KM4032", "KM3001",
                             "KM4002",  "KM4015", "KM4025", "KM2012"};
    // Written before each dialog and compared byte for byte afterwards, so Cancel must leave the
    // file as it was.
    const std::string szRecord =
        "[KM40xxUIOpt]\r\nLVR_SEL=1\r\nLOCK_ENABLE=1\r\nLOCK_BYTE=1\r\nLOCK_FULL=0\r\n"
        "LOCK_END_SEC=9\r\nWDT_RST_EN=1\r\nFCK_MODE=1\r\n";
    for (uint32_t nChip = 1; nChip <= 9; ++nChip) {
        SCOPED_TRACE(devices[nChip - 1]);
        selectChip(devices[nChip - 1]);
        std::ofstream(project / "Km40ProjCfg.ini", std::ios::binary) << szRecord;
        const DialogDesign& design = *FindRegisterDialog(nChip);
        uint32_t dwFlags = 0x700;
        const AdminPassword password;
        RegisterDialog model(design, nChip, dwFlags, password, nullptr);
        UiOptRecord bytes = kDefaultUiOptRecord;
        // The model loads the values of szRecord, so its controls show what the DLL should show
        // after reading the file.
        bytes[7] = 1, bytes[0] = 1, bytes[2] = 1, bytes[1] = 0, bytes[4] = 9, bytes[17] = 1,
        bytes[9] = 1;
        model.Load(bytes);
        model.Open();
        // Queued before the blocking call, because only the dialog's own loop will run it.
        script.push_back(whenOpen(design.szCaption, [&](HWND hwnd) {
            expectMirrors(hwnd, model);
            click(hwnd, 1013); // a cache box, then Cancel
            click(hwnd, IDCANCEL);
        }));
        // Cancel returns 0 and leaves the options string, the file and the INC folder untouched.
        EXPECT_EQ(dllUv3Cap(1, &record), 0);
        EXPECT_STREQ(szOptions, "-S1 -B115200 -O1792");
        EXPECT_EQ(optionFile(), szRecord);
        EXPECT_FALSE(std::filesystem::exists(host.parent_path() / "C51" / "INC" / "KMC4001"));
    }
}

TEST_F(OptionDialogs, AdministratorPathThroughRealKeysAndTheLoginOkStores) {
    selectChip("KM4032");
    // A password of the full 15 characters, set as the README says.
    std::ofstream(host / "conf" / "zorn.ini", std::ios::app | std::ios::binary)
        << "[Administrator]\r\nPASSWORD="
        << AdminPassword::MakeSetting("Fifteen-Letters", AdminPassword::NewSalt()) << "\r\n";
    script = {
        whenOpen("KM4032 Register Config",
                 [](HWND hwnd) {
                     // Typing and Enter do nothing here; Ctrl+F12 asks for the password.
                     key(hwnd, WM_CHAR, '7');
                     key(hwnd, WM_KEYDOWN, VK_RETURN);
                     key(hwnd, WM_KEYDOWN, VK_CONTROL);
                     key(hwnd, WM_KEYDOWN, VK_F12);
                 }),
        whenOpen("Administrator",
                 [](HWND hwnd) {
                     // The login opens with the password field focused.
                     EXPECT_EQ(GetDlgCtrlID(GetFocus()), 5020);
                     type(GetDlgItem(hwnd, 5020), "wrong");
                 }),
        whenOpen("Administrator", [](HWND hwnd) { click(hwnd, 5006); }),
        whenOpen("Error",
                 [](HWND hwnd) {
                     // A wrong password gives an Error box whose only static text is "psw error".
                     EXPECT_EQ(StaticTexts(hwnd), "psw error");
                     click(hwnd, IDOK);
                 }),
        whenOpen("Administrator",
                 [](HWND hwnd) {
                     // Esc does not close the login; Enter in the field logs in, with the
                     // entry cut to 15 characters and compared without regard to case.
                     key(hwnd, WM_KEYDOWN, VK_ESCAPE);
                     type(GetDlgItem(hwnd, 5020), "fIFTEEN-LETTERS and more");
                 }),
        whenOpen("Administrator",
                 [](HWND hwnd) { key(GetDlgItem(hwnd, 5020), WM_KEYDOWN, VK_RETURN); }),
        whenOpen("Setting",
                 [](HWND hwnd) {
                     EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hwnd, 5010)));
                     EXPECT_EQ(GetDlgItem(hwnd, 5032), nullptr);
                     click(hwnd, 5021);
                     EXPECT_TRUE(IsWindowEnabled(GetDlgItem(hwnd, 5010)));
                     type(GetDlgItem(hwnd, 5010), "0");
                 }),
        // Leaving the end field at 0 is warned about and the field reset.
        whenOpen("Setting", [](HWND hwnd) { SetFocus(GetDlgItem(hwnd, IDOK)); }),
        whenOpen("warning", [](HWND hwnd) { click(hwnd, IDOK); }),
        whenOpen("Setting",
                 [](HWND hwnd) {
                     EXPECT_EQ(TextOf(GetDlgItem(hwnd, 5010)), "0");
                     type(GetDlgItem(hwnd, 5010), "42");
                 }),
        whenOpen("Setting", [](HWND hwnd) { click(hwnd, IDOK); }),
        whenOpen("KM4032 Register Config",
                 [](HWND hwnd) {
                     EXPECT_EQ(TextOf(GetDlgItem(hwnd, 5027)), "Partial Encrypt");
                     EXPECT_EQ(TextOf(GetDlgItem(hwnd, 5026)), "42");
                     EXPECT_TRUE(IsWindowVisible(GetDlgItem(hwnd, 5026)));
                     EXPECT_EQ(IsDlgButtonChecked(hwnd, 1014), BST_CHECKED);
                     click(hwnd, 5002); // cache code on
                     click(hwnd, IDOK);
                 }),
    };
    // OK returns 1 and raises the option number from 1792 to 1796. The file keeps the lock
    // settings with end sector 42.
    EXPECT_EQ(dllUv3Cap(1, &record), 1);
    EXPECT_STREQ(szOptions, "-S1 -B115200 -O1796");
    const std::string szFile = optionFile();
    for (const char* szKey :
         {"LOCK_ENABLE=1\r\n", "LOCK_BYTE=1\r\n", "LOCK_FULL=0\r\n", "LOCK_END_SEC=42\r\n"}) {
        EXPECT_NE(szFile.find(szKey), std::string::npos) << szKey << szFile;
    }
    // OK also creates the header folder that SetUp removed.
    EXPECT_TRUE(
        std::filesystem::exists(host.parent_path() / "C51" / "INC" / "KMC4001" / "KM40xx_Sys.h"));
}

TEST_F(OptionDialogs, FlashDownloadSetupWarnsWhenEverySwitchIsOff) {
    script = {
        whenOpen("Flash Download Setup",
                 [](HWND hwnd) {
                     // All three download switches start checked, and each click turns one off.
                     for (int nId : {5003, 5004, 5005}) {
                         EXPECT_EQ(IsDlgButtonChecked(hwnd, nId), BST_CHECKED);
                         click(hwnd, nId);
                     }
                     click(hwnd, IDOK);
                 }),
        whenOpen("Flash Download Warning",
                 [](HWND hwnd) {
                     EXPECT_EQ(StaticTexts(hwnd),
                               "Nothing to do. All Download Functions are now disabled.");
                     click(hwnd, IDOK);
                 }),
    };
    // The call returns 1 after the warning's OK, and the option number drops to 0.
    EXPECT_EQ(dllUv3Cap(110, &record), 1);
    EXPECT_STREQ(szOptions, "-S1 -B115200 -O0");
}

TEST_F(OptionDialogs, TargetSettingsEditsTheTemplate) {
    selectChip("KM4013");
    MenuEntry* pMenu = nullptr;
    // AG_Init fills pMenu; calling the first entry's handler opens the register dialog directly.
    agInit(0x0307, &pMenu);
    ASSERT_NE(pMenu, nullptr);
    script = {
        whenOpen("KM4013 Register Config",
                 [](HWND hwnd) {
                     click(hwnd, 1019);
                     EXPECT_TRUE(IsWindowEnabled(GetDlgItem(hwnd, 1021)));
                     click(hwnd, IDOK);
                 }),
    };
    pMenu[0].pfnHandler(&pMenu[0]);
    // The edit lands in the template zorn.ini, and no project option file is written.
    EXPECT_NE(Read(host / "conf" / "zorn.ini").find("WDT_EN=1\r\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(project / "Km40ProjCfg.ini"));
}

// Not a check: with ZORN_SCREENSHOT_DIR set (scripts/screenshots.sh) every dialog is opened
// through the DLL and saved as a 24-bit BMP of its window in that folder. The
// pixels come from the window's own DC, which holds what it painted whether or not the X server
// has shown it yet.
void SaveWindow(HWND hwnd, const std::filesystem::path& file) {
    // Forces a full repaint, frame included, so the window DC holds current pixels before the
    // copy.
    RedrawWindow(hwnd, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE | RDW_FRAME);
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    const int nWidth = rect.right - rect.left;
    const int nHeight = rect.bottom - rect.top;
    // The window DC covers the frame and caption, matching the size taken from GetWindowRect.
    HDC hdcWindow = GetWindowDC(hwnd);
    HDC hdcMemory = CreateCompatibleDC(hdcWindow);
    HBITMAP hBitmap = CreateCompatibleBitmap(hdcWindow, nWidth, nHeight);
    HGDIOBJ hOld = SelectObject(hdcMemory, hBitmap);
    BitBlt(hdcMemory, 0, 0, nWidth, nHeight, hdcWindow, 0, 0, SRCCOPY);
    // The bitmap is deselected first, because GetDIBits needs it not to be selected into a DC.
    SelectObject(hdcMemory, hOld);
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = nWidth;
    // A positive height makes a bottom-up DIB, the row order a BMP file stores.
    info.biHeight = nHeight;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // Rows are padded to 4 bytes: a 101-pixel width needs 303 bytes, rounded up to 304.
    const int nStride = (nWidth * 3 + 3) & ~3;
    std::string pixels(size_t(nStride) * size_t(nHeight), '\0');
    GetDIBits(hdcMemory, hBitmap, 0, UINT(nHeight), pixels.data(),
              reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    BITMAPFILEHEADER header{};
    // 0x4D42 is "BM" stored as a little-endian WORD.
    header.bfType = 0x4D42;
    // Pixels start right after the two headers, since a 24-bit BI_RGB image has no palette.
    header.bfOffBits = sizeof header + sizeof info;
    header.bfSize = DWORD(header.bfOffBits + pixels.size());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(reinterpret_cast<const char*>(&info), sizeof info);
    out.write(pixels.data(), std::streamsize(pixels.size()));
    DeleteObject(hBitmap);
    DeleteDC(hdcMemory);
    ReleaseDC(hwnd, hdcWindow);
}

TEST_F(OptionDialogs, Screenshots) {
    const char* szFolder = std::getenv("ZORN_SCREENSHOT_DIR");
    // Skipped unless the variable is set, so normal runs only check.
    if (!szFolder) {
        GTEST_SKIP() << "ZORN_SCREENSHOT_DIR names no folder";
    }
    const std::filesystem::path folder(szFolder);
    auto shoot = [folder](const std::string& szCaption, const std::string& szName, int nClose) {
        return whenOpen(szCaption, [folder, szName, nClose](HWND hwnd) {
            SaveWindow(hwnd, folder / (szName + ".bmp"));
            click(hwnd, nClose);
        });
    };
    const char* devices[] = {"KMC4001", "KM4012", "KM4013", "KM4032", "KM3001",
                             "KM4002",  "KM4015", "KM4025", "KM2012"};
    for (uint32_t nChip = 1; nChip <= 9; ++nChip) {
        selectChip(devices[nChip - 1]);
        const DialogDesign& design = *FindRegisterDialog(nChip);
        // Named by the design's resource number and module; IDCANCEL closes each dialog once it is
        // saved.
        script.push_back(shoot(design.szCaption,
                               std::to_string(design.nResource) + "-" + design.szModule, IDCANCEL));
        dllUv3Cap(1, &record);
    }
    script.push_back(shoot("Flash Download Setup", "5002-SetupFD", IDCANCEL));
    dllUv3Cap(110, &record);
    // The login and both settings dialogs, through the administrator path.
    for (const char* szDevice : {"KM4032", "KM4015"}) {
        selectChip(szDevice);
        // Indexes 4 and 7 are the 1-based places of KM4032 and KM4015 in devices.
        const DialogDesign& design = *FindRegisterDialog(std::string(szDevice) == "KM4032" ? 4 : 7);
        const std::string szSettings = std::to_string(design.nSettingsDialog) + "-" +
                                       SettingsDialog(design.nSettingsDialog).szModule;
        // Each device gets a new script, which its dllUv3Cap call below consumes through the
        // dialogs' loops.
        script = {
            whenOpen(design.szCaption,
                     [](HWND hwnd) {
                         key(hwnd, WM_KEYDOWN, VK_CONTROL);
                         key(hwnd, WM_KEYDOWN, VK_F12);
                     }),
            whenOpen("Administrator", [](HWND hwnd) { type(GetDlgItem(hwnd, 5020), "qz3917"); }),
            whenOpen("Administrator",
                     [folder](HWND hwnd) {
                         // Saved one step after typing, once the posted characters have reached
                         // the field.
                         SaveWindow(hwnd, folder / "5013-AdminLogin.bmp");
                         click(hwnd, 5006);
                     }),
            shoot("Setting", szSettings, IDCANCEL),
            whenOpen(design.szCaption, [](HWND hwnd) { click(hwnd, IDCANCEL); }),
        };
        dllUv3Cap(1, &record);
    }
}

} // namespace

// The dialog engine without a window: the nine Register Config dialogs, the administrator path
// and Flash Download Setup, opened from stored records and driven by clicks, keys and text.

#include "RegisterDialog.hpp"
#include "AdminDialogs.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

using zorn::platform::HostServices;

// Message boxes are recorded ("caption|text") and answered with OK.
class BoxHost final : public HostServices {
public:
    // Sleep and debug output do nothing, so dialogs run without delay or output.
    void Sleep(uint32_t) override {}
    void DebugOutput(const char*) override {}
    // Every box is answered OK; a null caption is recorded as empty, which expected lists show as
    // a leading "|".
    int MessageBoxA(zorn::platform::WindowHandle, const char* szText, const char* szCaption,
                    uint32_t) override {
        boxes.push_back(std::string(szCaption ? szCaption : "") + "|" + szText);
        return zorn::platform::kIdOk;
    }
    // Compared whole against each case's list, so an extra, missing or reordered box fails the
    // case.
    std::vector<std::string> boxes;
};

// One step per dialog the administrator path opens, in order; each acts on the opened model and
// returns its end code.
using Step = std::function<int(DialogModel&)>;

// Owns everything a RegisterDialog is built with: the chip, the dwOptFlags word the cache boxes
// write, the administrator password and the queue of steps for child dialogs. scope is built from
// host, so boxes raised by the dialogs land in host.boxes.
struct Fixture {
    explicit Fixture(uint32_t nChipType) : nChip(nChipType) {}
    // Callers pass chips 1 to 10 only, since FindRegisterDialog returns null for 0 and 11 and the
    // result is dereferenced. Load runs before Open, so the opened controls show the given record.
    RegisterDialog& Open(UiOptRecord record = kDefaultUiOptRecord) {
        dialog = std::make_unique<RegisterDialog>(*FindRegisterDialog(nChip), nChip, dwOptFlags,
                                                  password, [this](DialogModel& model) {
                                                      model.Open();
                                                      if (steps.empty()) {
                                                          return kDialogCancel;
                                                      }
                                                      Step step = steps.front();
                                                      steps.pop_front();
                                                      return step(model);
                                                  });
        dialog->Load(record);
        dialog->Open();
        return *dialog;
    }
    uint32_t nChip;
    // The flag word the Flash Download Setup test shows with all three download boxes checked; the
    // cache clicks add low bits to it (0x700 becomes 0x703).
    uint32_t dwOptFlags = 0x700;
    // An empty setting, which the password test shows accepts the entries the login cases type, in
    // any case.
    AdminPassword password = AdminPassword::FromSetting("");
    std::deque<Step> steps;
    std::unique_ptr<RegisterDialog> dialog;
    BoxHost host;
    zorn::platform::ScopedHost scope{host};
};

// The default record with the listed bytes overwritten in order; a repeated index keeps its last
// value.
UiOptRecord with(std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
    UiOptRecord record = kDefaultUiOptRecord;
    for (auto [nByte, nValue] : bytes) {
        record[nByte] = nValue;
    }
    return record;
}

// Expected control states, "id:flags" with flags among c (checked), d (disabled), h (hidden)
// and an optional "=text"; flags not named are the opposite.
void expectStates(const DialogModel& model, const std::vector<std::string>& expected) {
    // Each entry is split into an id, flags and optional text after '='. The text is compared only
    // when '=' is present, so "5009:d=0" checks the text and "5009:d" does not. An entry like
    // "1016:" asserts unchecked, enabled and visible.
    for (const std::string& entry : expected) {
        const size_t nColon = entry.find(':');
        // std::stoi throws on a malformed id, which fails the test instead of skipping the entry.
        const int nId = std::stoi(entry.substr(0, nColon));
        std::string flags = entry.substr(nColon + 1);
        std::string szText;
        const size_t nEquals = flags.find('=');
        const bool bText = nEquals != std::string::npos;
        if (bText) {
            szText = flags.substr(nEquals + 1);
            flags = flags.substr(0, nEquals);
        }
        const ControlState& state = model.Control(nId);
        SCOPED_TRACE(entry);
        EXPECT_EQ(state.bChecked, flags.find('c') != std::string::npos);
        EXPECT_EQ(state.bEnabled, flags.find('d') == std::string::npos);
        EXPECT_EQ(state.bVisible, flags.find('h') == std::string::npos);
        if (bText) {
            EXPECT_EQ(state.szText, szText);
        }
    }
}

// Chips 1 to 10 each map to a resource, with 9 and 10 sharing 5023. Every design holds the twelve
// shared control ids, and chips 0 and 11 have no design.
TEST(RegisterDialogTable, EveryChipHasItsDialogAndEveryDialogItsCommonFrame) {
    const int resources[] = {5000, 5006, 5007, 5010, 5014, 5015, 5020, 5021, 5023, 5023};
    for (uint32_t nChip = 1; nChip <= 10; ++nChip) {
        const DialogDesign* pDesign = FindRegisterDialog(nChip);
        ASSERT_NE(pDesign, nullptr);
        EXPECT_EQ(pDesign->nResource, resources[nChip - 1]);
        uint32_t dwFlags = 0;
        const AdminPassword password;
        // The dialog is built but not opened: only its control set is read, so a null runner and a
        // zero flag word are enough.
        RegisterDialog dialog(*pDesign, nChip, dwFlags, password, nullptr);
        for (int nId : {1, 2, 1013, 5001, 5002, 1014, 1015, 5011, 5012, 5013, 5014, 1019}) {
            EXPECT_TRUE(dialog.Controls().count(nId)) << pDesign->szModule << " " << nId;
        }
    }
    EXPECT_EQ(FindRegisterDialog(0), nullptr);
    EXPECT_EQ(FindRegisterDialog(11), nullptr);
}

// Opening only loads and displays, and each case lists the controls whose state comes from the
// record. For example, on chip 3, bytes 5, 6 and 7 set to 1, 1 and 2 check 1016 and 5013 (both
// disabled) and disable 1015 and 5011.
TEST(RegisterDialogOpen, ControlsShowTheStoredRecord) {
    const struct {
        const char* szWhat;
        uint32_t nChip;
        UiOptRecord record;
        std::vector<std::string> expected;
    } cases[] = {
        {"defaults",
         3,
         kDefaultUiOptRecord,
         {"1015:cd", "1016:", "5011:c", "5012:", "5015:cd", "5016:d", "1019:", "1021:d", "1020:dh",
          "1014:", "5007:cd", "5008:d", "5009:d=0", "5010:d=0", "1022:", "1013:", "5002:"}},
        {"LVD stored as 1",
         3,
         with({{5, 1}, {6, 1}, {7, 2}}),
         {"1015:d", "1016:cd", "5011:d", "5013:cd", "5015:c"}},
        {"watchdog off keeps WDT reset", 2, with({{17, 1}}), {"1019:", "1021:cd", "1020:h"}},
        {"WDT reset follows the watchdog alone, not LVD",
         3,
         with({{5, 1}, {15, 1}, {17, 1}}),
         {"1015:d", "1019:c", "1021:c"}},
        {"watchdog on", 2, with({{15, 1}, {17, 1}, {16, 1}}), {"1019:c", "1021:c", "1020:ch"}},
        {"KMC4001 internal clock",
         1,
         with({{10, 1}, {11, 2}, {12, 3}, {13, 1}, {14, 1}}),
         {"5019:c", "5020:", "1017:cd", "1018:cd", "5022:cd", "5026:cd", "5030:cd"}},
        {"KMC4001 external clock, partial",
         1,
         with({{9, 1}, {0, 1}, {2, 1}, {3, 4}, {4, 9}}),
         {"5020:c", "1017:", "5023:c", "5028:c", "5029:c", "5007:", "5008:c", "5009:=4",
          "5010:=9"}},
        {"KM4012 partial: the end sector only",
         2,
         with({{0, 1}, {2, 1}, {4, 7}, {12, 2}}),
         {"5008:c", "5009:d", "5010:=7", "5023:c"}},
        {"KM4012 full", 2, with({{0, 1}}), {"5007:c", "5008:", "5009:d", "5010:d"}},
        {"KM4015 LVR_SEL 1 checks nothing",
         7,
         with({{7, 1}}),
         {"5011:ch", "5012:", "5013:", "5014:", "1021:dh"}},
        {"KM4015 LVR_SEL 0 is 3.0V", 7, kDefaultUiOptRecord, {"5011:h", "5012:c"}},
        {"KM2022 LVR_SEL 1 and its own LVW",
         10,
         with({{7, 1}, {6, 1}, {8, 1}}),
         {"5011:ch", "5012:", "5015:=4.2V", "5016:c=4.5V", "5017:h", "5018:h", "5019:h", "5030:h",
          "5031:h", "5029:"}},
        {"administrator form, partial",
         4,
         with({{0, 1}, {2, 1}, {4, 60}}),
         {"5027:=Partial Encrypt", "5026:=60", "5007:h", "5008:h", "5009:h", "5010:h", "5040:h",
          "5041:h", "1014:c=Enable Encrypt"}},
        {"administrator form, full", 8, with({{0, 1}}), {"5027:=Full Encrypt", "5026:h"}},
        {"administrator form, off",
         6,
         with({{2, 1}, {4, 5}}),
         {"5027:d=Full Encrypt", "5026:h", "1014:=Encrpt Enable"}},
        {"KM3001 under-voltage protection is EC_MODE 0",
         5,
         kDefaultUiOptRecord,
         {"1017:c=UnderVolProtect En", "5019:h"}},
        {"KM4025 MTP and Verify PRam",
         8,
         with({{16, 1}, {17, 1}}),
         {"5030:c", "5031:c", "1021:dh", "1020:dh"}},
        {"KMEVK1 has no LVW controls", 6, with({{12, 1}}), {"1016:dh", "5015:dh", "5022:c"}},
    };
    // A fresh fixture per case, so dwOptFlags, the step queue and the message boxes start clean.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        Fixture fixture(c.nChip);
        expectStates(fixture.Open(c.record), c.expected);
    }
}

// Loading adjusts the stored end sector (byte 4), and the fourth option word carries it. Chips 4
// and 5 cut 200 and 60 to 127 and 47, the last checksum pages of their size groups, and set the
// high bit (0x80 | 0x2F = 0xAF). Chip 7 raises 0 to 1, giving 0x81. Chips 6 and 1 keep their value
// without the high bit.
TEST(RegisterDialogOpen, LoadAdjustsTheEndSectorAsTheEncoderTakesIt) {
    const struct {
        uint32_t nChip;
        uint8_t nStored;
        uint8_t nShown;
        uint16_t wWord;
    } cases[] = {{4, 200, 127, 0xFF},
                 {5, 60, 47, 0xAF},
                 {7, 0, 1, 0x81},
                 {1, 0, 0, 0x00},
                 {6, 42, 42, 0x2A}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nChip);
        Fixture fixture(c.nChip);
        RegisterDialog& dialog = fixture.Open(with({{0, 1}, {2, 1}, {4, c.nStored}}));
        EXPECT_EQ(dialog.Record()[4], c.nShown);
        EXPECT_EQ(dialog.Block().wValue[3], c.wWord);
    }
}

// One scripted user act: a click on nId, text typed into nId, or the OK button; szText matters
// only for Type.
struct Action {
    enum { Click, Type, Ok } kind;
    int nId = 0;
    const char* szText = "";
};

// Each case opens a record, replays its actions, then checks control states and dwOptFlags. Only
// when OK ended the dialog are the saved bytes and the four option words compared. The words must
// also equal EncodeOptionWords of the saved record, which ties the block to the record.
TEST(RegisterDialogClicks, SequencesEditTheRecordAndTheBlock) {
    using A = Action;
    const struct {
        const char* szWhat;
        uint32_t nChip;
        UiOptRecord record;
        std::vector<Action> actions;
        std::vector<std::pair<size_t, uint8_t>> bytes; // of the saved record
        // The four option words Block() holds after OK.
        std::array<uint16_t, 4> words;
        // dwOptFlags after the actions; in these rows only the cache clicks change it, and without
        // any OK.
        uint32_t dwOptFlags;
        std::vector<std::string> states;
    } cases[] = {
        {"watchdog off keeps WDT reset, boot follows reset",
         3,
         with({{15, 1}, {17, 1}}),
         {{A::Click, 1019}, {A::Ok}},
         {{15, 0}, {17, 1}, {16, 1}},
         {0, 0x30, 0x00, 0},
         0x700,
         {"1021:cd"}},
        {"internal clock keeps bytes 10 to 14",
         1,
         with({{9, 1}, {10, 1}, {11, 2}, {12, 3}, {13, 1}, {14, 1}}),
         {{A::Click, 5019}, {A::Ok}},
         {{9, 0}, {10, 1}, {12, 3}},
         {0xFA, 0, 0, 0},
         0x700,
         {"5019:c", "1017:cd", "5022:cd"}},
        {"external clock choices",
         1,
         kDefaultUiOptRecord,
         {{A::Click, 5020},
          {A::Click, 5024},
          {A::Click, 5025},
          {A::Click, 5030},
          {A::Click, 1018},
          {A::Ok}},
         {{9, 1}, {12, 1}, {11, 3}, {10, 1}, {14, 1}},
         {0x9E, 0, 0x01, 0},
         0x700,
         {}},
        {"external clock: 0-8MHz is code 2",
         1,
         with({{9, 1}}),
         {{A::Click, 5021}, {A::Ok}},
         {{12, 2}},
         {0x20, 0, 0x01, 0},
         0x700,
         {"5021:c", "5023:"}},
        {"KM4012 system clock: 3MHz is code 3",
         2,
         kDefaultUiOptRecord,
         {{A::Click, 5024}, {A::Ok}},
         {{12, 3}},
         {0, 0, 0x06, 0},
         0x700,
         {"5024:c", "5021:"}},
        {"KMEVK1 system clock: 6MHz is code 2",
         6,
         kDefaultUiOptRecord,
         {{A::Click, 5023}, {A::Ok}},
         {{12, 2}},
         {0, 0, 0x04, 0},
         0x700,
         {"5023:c"}},
        {"KM4013 Vbb Disable is byte 18",
         3,
         kDefaultUiOptRecord,
         {{A::Click, 1022}, {A::Ok}},
         {{18, 1}, {16, 0}, {17, 0}},
         {0, 0, 0x10, 0},
         0x700,
         {"1022:c"}},
        {"LVW interrupt enables the LVW levels",
         3,
         kDefaultUiOptRecord,
         {{A::Click, 1016}, {A::Click, 5018}, {A::Click, 5014}, {A::Ok}},
         {{6, 1}, {8, 3}, {7, 3}},
         {0, 0xC3, 0x40, 0},
         0x700,
         {"5018:c", "5014:c"}},
        {"cache boxes edit dwOptFlags at once",
         2,
         kDefaultUiOptRecord,
         {{A::Click, 1013}, {A::Click, 5002}, {A::Click, 5002}, {A::Click, 5001}},
         {},
         {0, 0, 0, 0},
         0x703,
         {"1013:c", "5001:c", "5002:"}},
        {"radio form partial with typed sectors",
         1,
         kDefaultUiOptRecord,
         {{A::Click, 1014},
          {A::Click, 5008},
          {A::Type, 5009, "3"},
          {A::Type, 5010, "300"},
          {A::Ok}},
         {{0, 1}, {2, 1}, {3, 3}, {4, 44}},
         {0, 0, 0, 44},
         0x700,
         {"5009:", "5010:"}},
        {"radio form: a field without a number reads 0",
         2,
         with({{0, 1}, {2, 1}, {4, 9}}),
         {{A::Type, 5010, "abc"}, {A::Ok}},
         {{4, 0}},
         {0, 0, 0, 0x81},
         0x700,
         {}},
        {"radio form full",
         3,
         with({{0, 1}, {2, 1}, {4, 9}}),
         {{A::Click, 5007}, {A::Ok}},
         {{2, 0}, {4, 9}},
         {0, 0, 0, 0xFF},
         0x700,
         {"5010:d=9"}},
        {"administrator form: off and on again gives full",
         4,
         with({{0, 1}, {2, 1}, {4, 9}}),
         {{A::Click, 1014}, {A::Click, 1014}, {A::Ok}},
         {{0, 1}, {2, 0}, {4, 9}},
         {0, 0, 0, 0xFF},
         0x700,
         {"5027:=Full Encrypt", "5026:h"}},
        {"KM4025 keeps the boot byte as edited",
         8,
         kDefaultUiOptRecord,
         {{A::Click, 5030}, {A::Click, 5029}, {A::Ok}},
         {{16, 1}, {17, 0}, {9, 1}},
         {0, 0x20, 0, 0},
         0x700,
         {"5030:c"}},
        {"KM2012 clears VCC mode and Verify PRam at open",
         9,
         with({{10, 1}, {17, 1}, {16, 1}}),
         {{A::Ok}},
         {{10, 0}, {17, 0}, {16, 1}},
         {0, 0, 0, 0},
         0x700,
         {}},
        {"KM3001 under-voltage protection off",
         5,
         kDefaultUiOptRecord,
         {{A::Click, 1017}, {A::Ok}},
         {{10, 1}},
         {0, 0x04, 0x08, 0},
         0x700,
         {"1017:"}},
        {"disabled controls cannot be pressed",
         3,
         with({{5, 1}}),
         {{A::Click, 5014}, {A::Click, 1015}, {A::Click, 1016}, {A::Ok}},
         {{5, 1}, {6, 0}, {7, 0}},
         {0, 0, 0x80, 0},
         0x700,
         {}},
    };
    // Typed sector text goes through the same 8-bit cut as ReadSectorText: in the partial case
    // "300" is saved as 44 (300 - 256).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        Fixture fixture(c.nChip);
        RegisterDialog& dialog = fixture.Open(c.record);
        int nEnd = kDialogOpen;
        for (const Action& action : c.actions) {
            if (action.kind == Action::Click) {
                // Every click must leave the dialog open, including clicks on disabled controls;
                // the disabled case shows such clicks change no byte.
                EXPECT_EQ(dialog.Command(action.nId), kDialogOpen);
            } else if (action.kind == Action::Type) {
                dialog.TextChanged(action.nId, action.szText);
            } else {
                // OK is the only action that can end the dialog, and its end code decides whether
                // the saved record is checked.
                nEnd = dialog.Command(dlg::kOk);
            }
        }
        expectStates(dialog, c.states);
        EXPECT_EQ(fixture.dwOptFlags, c.dwOptFlags);
        // A case without OK, such as the cache row, stops after the state and flag checks.
        if (nEnd != kDialogOk) {
            continue;
        }
        const UiOptRecord saved = dialog.Save();
        for (auto [nByte, nValue] : c.bytes) {
            EXPECT_EQ(saved[nByte], nValue) << "byte " << nByte;
        }
        EXPECT_EQ(dialog.Block().wValue, c.words);
        EXPECT_EQ(dialog.Block(), EncodeOptionWords(c.nChip, saved));
    }
}

// The settings dialog as a user fills it in; then OK.
Step settingsStep(std::vector<std::pair<int, const char*>> actions) {
    // A null text means a click on the id. Otherwise the text is typed and focus then leaves the
    // field, as when a user tabs out. The warned zero-sector case with caption "warning" goes
    // through this path.
    return [actions](DialogModel& model) {
        for (auto [nId, szText] : actions) {
            if (szText) {
                model.TextChanged(nId, szText);
                model.FocusLost(nId);
            } else {
                model.Command(nId);
            }
        }
        return model.Command(dlg::kOk);
    };
}

Step loginStep(const char* szPassword) {
    // Types the password and presses login. If the login dialog is still open afterwards, as after
    // a rejected entry, it is cancelled so the step always returns an end code.
    return [szPassword](DialogModel& model) {
        model.TextChanged(dlg::kPassword, szPassword);
        const int nEnd = model.Command(dlg::kLogin);
        return nEnd == kDialogOpen ? model.Command(dlg::kCancel) : nEnd;
    };
}

// The Ctrl+F12 path runs login and then settings through the queued steps. Results reach only the
// open Register dialog's controls and record, and are read back through Save after OK. In these
// rows byte 0 follows the protection switch, byte 2 partial versus full, and byte 4 the end
// sector.
TEST(AdministratorPath, LoginAndSettingsApplyToTheDialogCopyOnly) {
    const struct {
        const char* szWhat;
        uint32_t nChip;
        UiOptRecord record;
        std::vector<Step> steps;
        std::vector<std::pair<size_t, uint8_t>> bytes; // saved after OK
        std::vector<std::string> states;
        std::vector<std::string> boxes;
    } cases[] = {
        {"partial with end sector 10, password in any case",
         4,
         kDefaultUiOptRecord,
         {loginStep("qZ3917"),
          settingsStep({{dlg::kSettingsPartial, nullptr}, {dlg::kSettingsEnd, "10"}})},
         {{0, 1}, {2, 1}, {4, 10}, {1, 0}},
         {"1014:c", "5027:=Partial Encrypt", "5026:=10"},
         {}},
        {"wrong password: nothing changes",
         4,
         kDefaultUiOptRecord,
         {loginStep("Qz3918")},
         {{0, 0}, {2, 0}, {1, 1}},
         {"5026:h"},
         {"|psw error"}},
        {"too long: the first 15 characters are compared",
         6,
         kDefaultUiOptRecord,
         {loginStep("Qz3917xxxxxxxxxxxx")},
         {{2, 0}},
         {},
         {"|psw error"}},
        {"full while protection is off leaves it off",
         5,
         with({{2, 1}, {4, 3}}),
         {loginStep("QZ3917"), settingsStep({{dlg::kSettingsPartial, nullptr}})},
         {{0, 0}, {2, 0}, {1, 1}},
         {"5027:d=Full Encrypt"},
         {}},
        {"full while protection is on leaves it on",
         4,
         with({{0, 1}, {2, 1}, {4, 3}}),
         {loginStep("QZ3917"), settingsStep({{dlg::kSettingsPartial, nullptr}})},
         {{0, 1}, {2, 0}, {1, 1}},
         {"1014:c", "5027:=Full Encrypt", "5026:h"},
         {}},
        {"LOCK_FULL is stored by KMEVK1",
         6,
         kDefaultUiOptRecord,
         {loginStep("qz3917"),
          settingsStep({{dlg::kSettingsPartial, nullptr}, {dlg::kSettingsEnd, "10"}})},
         {{0, 1}, {2, 1}, {4, 10}, {1, 0}},
         {},
         {}},
        {"LOCK_FULL is kept in the file by KM4015",
         7,
         kDefaultUiOptRecord,
         {loginStep("qz3917"),
          settingsStep({{dlg::kSettingsPartial, nullptr}, {dlg::kSettingsEnd, "20"}})},
         {{0, 1}, {2, 1}, {4, 20}, {1, 1}},
         {},
         {}},
        {"2.8V set gives code 1 whatever the level",
         7,
         with({{7, 2}, {4, 5}}),
         {loginStep("qz3917"), settingsStep({{dlg::kSettings28V, nullptr}})},
         {{7, 1}},
         {"5012:", "5013:", "5014:"},
         {}},
        {"2.8V cleared gives 3.8V",
         9,
         with({{7, 1}, {4, 5}}),
         {loginStep("qz3917"), settingsStep({{dlg::kSettings28V, nullptr}})},
         {{7, 3}},
         {"5014:c"},
         {}},
        {"end sector typed 0: warned, reset to the held value",
         8,
         with({{0, 1}, {2, 1}, {4, 6}}),
         {loginStep("qz3917"), settingsStep({{dlg::kSettingsEnd, "0"}})},
         {{4, 6}},
         {},
         {"warning|it can't be set 0, please entry another value."}},
        {"OK with end sector 0 applies it (encoded as 1)",
         8,
         kDefaultUiOptRecord,
         {loginStep("qz3917"),
          [](DialogModel& model) {
              // No FocusLost here: OK with "0" in the field applies 0 and raises a box without a
              // caption, unlike the warned case above.
              model.Command(dlg::kSettingsPartial);
              model.TextChanged(dlg::kSettingsEnd, "0");
              return model.Command(dlg::kOk);
          }},
         {{0, 1}, {2, 1}, {4, 0}},
         {},
         {"|it can't be set 0, "}},
        {"settings cancelled: nothing changes",
         4,
         kDefaultUiOptRecord,
         {loginStep("qz3917"),
          [](DialogModel& model) {
              // Cancel from settings discards the partial click, so bytes 0 and 2 stay 0.
              model.Command(dlg::kSettingsPartial);
              return model.Command(dlg::kCancel);
          }},
         {{0, 0}, {2, 0}},
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        Fixture fixture(c.nChip);
        RegisterDialog& dialog = fixture.Open(c.record);
        // Steps are queued before the key starts the path; the runner consumes one per child
        // dialog, and the queue must be empty afterwards.
        fixture.steps.assign(c.steps.begin(), c.steps.end());
        // Ctrl+F12, as the key filter starts the path.
        EXPECT_EQ(dialog.FilterKey({KeyEvent::Down, kVkControl}, 0), KeyAction::Swallow);
        // F12 with Ctrl still down yields Command, and KeyCommand then runs the whole path before
        // returning.
        ASSERT_EQ(dialog.FilterKey({KeyEvent::Down, kVkF12}, 0), KeyAction::Command);
        dialog.KeyCommand();
        EXPECT_TRUE(fixture.steps.empty());
        expectStates(dialog, c.states);
        EXPECT_EQ(fixture.host.boxes, c.boxes);
        // The parent must still end with OK after the path, so the saved record reflects what the
        // child dialogs applied.
        ASSERT_EQ(dialog.Command(dlg::kOk), kDialogOk);
        const UiOptRecord saved = dialog.Save();
        for (auto [nByte, nValue] : c.bytes) {
            EXPECT_EQ(saved[nByte], nValue) << "byte " << nByte;
        }
    }
}

// ProtectionSettings opens from an exchange struct alone, without a Register dialog. With the
// first field false, 5021 is unchecked and both sector fields are disabled. Only resource 5022 has
// the 2.8V control, checked here from the fourth field.
TEST(AdministratorPath, SettingsDialogOpensFromTheExchangeArea) {
    const struct {
        int nResource;
        ProtectionExchange exchange;
        std::vector<std::string> states;
    } cases[] = {
        {5011, {true, 2, 9, false}, {"5021:c", "5009:d=2", "5010:=9"}},
        {5011, {false, 2, 9, false}, {"5021:", "5009:d", "5010:d"}},
        {5022, {false, 0, 0, true}, {"5032:c=2.8V", "5010:d=0"}},
    };
    for (const auto& c : cases) {
        ProtectionSettings settings(c.nResource, c.exchange);
        settings.Open();
        expectStates(settings, c.states);
        EXPECT_EQ(settings.Controls().count(dlg::kSettings28V), c.nResource == 5022 ? 1u : 0u);
    }
}

// Chips 4 to 9 in these rows filter keys, while chip 1's radio form passes everything. Ctrl down
// is swallowed and remembered, so F12 becomes a Command only while Ctrl is still down; releasing
// Ctrl first makes F12 pass. Tab, Enter, Esc and typed characters are swallowed, key-ups pass, and
// with Alt held every key passes.
TEST(KeyFilter, AdministratorFormsSwallowKeysAndStartThePathOnCtrlF12) {
    using K = KeyEvent;
    const struct {
        const char* szWhat;
        uint32_t nChip;
        std::vector<KeyEvent> keys;
        std::vector<KeyAction> actions;
    } cases[] = {
        {"Ctrl+F12",
         4,
         {{K::Down, kVkControl}, {K::Down, kVkF12}},
         {KeyAction::Swallow, KeyAction::Command}},
        {"F12 alone passes", 5, {{K::Down, kVkF12}}, {KeyAction::Pass}},
        {"Ctrl released first",
         7,
         {{K::Down, kVkControl}, {K::Up, kVkControl}, {K::Down, kVkF12}},
         {KeyAction::Swallow, KeyAction::Pass, KeyAction::Pass}},
        {"Tab, Enter, Esc and typing are swallowed",
         8,
         {{K::Down, 0x09},
          {K::Down, kVkReturn},
          {K::Down, kVkEscape},
          {K::Char, '7'},
          {K::Down, '7'},
          {K::Up, '7'}},
         {KeyAction::Swallow, KeyAction::Swallow, KeyAction::Swallow, KeyAction::Swallow,
          KeyAction::Swallow, KeyAction::Pass}},
        {"Alt keys pass",
         9,
         {{K::Down, 'C', true}, {K::Down, kVkF12, true}},
         {KeyAction::Pass, KeyAction::Pass}},
        {"radio form: nothing special",
         1,
         {{K::Down, kVkControl}, {K::Down, kVkF12}, {K::Down, 0x09}},
         {KeyAction::Pass, KeyAction::Pass, KeyAction::Pass}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        Fixture fixture(c.nChip);
        RegisterDialog& dialog = fixture.Open();
        for (size_t i = 0; i < c.keys.size(); ++i) {
            // The second argument is the focused control id; it is 0 here, and the login test
            // shows it decides Enter.
            EXPECT_EQ(dialog.FilterKey(c.keys[i], 0), c.actions[i]) << i;
        }
    }
}

// In the login dialog Esc is swallowed and Enter is a Command only with focus on the password
// field. Other keys pass, and KeyCommand ends with OK for a matching entry.
TEST(KeyFilter, LoginTakesEnterInThePasswordFieldOnlyAndNeverEsc) {
    const AdminPassword password = AdminPassword::FromSetting("");
    AdminLogin login(password);
    login.Open();
    EXPECT_EQ(login.FilterKey({KeyEvent::Down, kVkEscape}, dlg::kPassword), KeyAction::Swallow);
    EXPECT_EQ(login.FilterKey({KeyEvent::Down, kVkReturn}, dlg::kPassword), KeyAction::Command);
    EXPECT_EQ(login.FilterKey({KeyEvent::Down, kVkReturn}, dlg::kLogin), KeyAction::Swallow);
    EXPECT_EQ(login.FilterKey({KeyEvent::Down, 'A'}, dlg::kPassword), KeyAction::Pass);
    login.TextChanged(dlg::kPassword, "QZ3917");
    EXPECT_EQ(login.KeyCommand(), kDialogOk);
}

// The boxes map to bits of the flag word as the cases show: 5003 to 0x400, 5004 to 0x200 and 5005
// to 0x100. For example, 0x705 with 5003 and 5005 clicked gives 0x205, and 0 with 5004 clicked
// gives 0x200. The low bits are kept.
TEST(FlashDownloadSetup, BoxesShowAndEditTheDownloadBits) {
    const struct {
        uint32_t dwFlags;
        std::vector<int> clicks;
        uint32_t dwAfter;
        std::vector<std::string> states;
    } cases[] = {
        {0x700, {}, 0x700, {"5003:c=Erase Flash", "5004:c", "5005:c"}},
        {0x705, {5003, 5005}, 0x205, {"5003:", "5004:c", "5005:"}},
        {0x000, {5004}, 0x200, {"5003:", "5004:c"}},
    };
    for (const auto& c : cases) {
        uint32_t dwFlags = c.dwFlags;
        const AdminPassword password;
        // The dialog writes straight into the local dwFlags it was built with, which is read after
        // the clicks.
        RegisterDialog dialog(FlashSetupDialog(), 0, dwFlags, password, nullptr);
        dialog.Open();
        for (int nId : c.clicks) {
            dialog.Command(nId);
        }
        EXPECT_EQ(dwFlags, c.dwAfter);
        expectStates(dialog, c.states);
    }
}

// Reads a leading decimal after optional space and sign, stops at the first non-digit and keeps
// the low 8 bits: 300 gives 44 and -1 gives 255. Only the first 19 digits count, so twenty zeros
// then 9 read 0. The last row reads 1844674407370955161, whose low byte is 153.
TEST(SectorText, ReadsDecimalCutToEightBits) {
    const struct {
        const char* szText;
        uint8_t nValue;
    } cases[] = {{"12", 12},
                 {" 7x", 7},
                 {"300", 44},
                 {"abc", 0},
                 {"", 0},
                 {"-1", 255},
                 {"+5", 5},
                 {"00000000000000000009", 0},
                 {"0000000000000000009", 9},
                 {"18446744073709551617", 153 /* 1844674407370955161 */}};
    for (const auto& c : cases) {
        EXPECT_EQ(ReadSectorText(c.szText), c.nValue) << c.szText;
    }
}

// MakeSetting's output holds no plaintext, and older sha256 settings and other pbkdf2 counts still
// match. Entries are cut to fifteen characters and compared without case, so "SECRET-PASS-123 and
// more" matches. A count of 0, a count of 10000001, a non-numeric count, an odd-length salt, a
// plain setting and a truncated sha256 setting all fail.
TEST(AdminPasswordSetting, ComparesWithoutCaseByTheFirstFifteenCharacters) {
    const std::string szSetting = AdminPassword::MakeSetting("Secret-Pass-123", "00ff");
    EXPECT_EQ(szSetting.find("Secret"), std::string::npos);
    // A new password is derived slowly (PBKDF2-HMAC-SHA256, the digest as Python's hashlib gives
    // it); settings of the older quick form and other counts still log in.
    EXPECT_EQ(szSetting, "pbkdf2-sha256:200000:00ff:"
                         "7162ec04eecc51256fae910bb1b31f4b525b3b3d9e2e5f7535b844531f3d456b");
    const char* szOld =
        "sha256:00ff:909226142eba7c46cb88643924618390a29d9ea15d05fa9b3ec787ffeebf4463";
    const std::string szThree =
        "pbkdf2-sha256:3:00FF:287cfec46d0bc630850e350be7ee72235dcc7d74744787c2259d6db50326ea74";
    // The digest part, colon included, is reused so each variant differs from szThree only in its
    // count or salt. szThree itself shows a salt written as "00FF" still matches.
    const std::string szDigest = szThree.substr(szThree.rfind(':'));
    const std::string szZero = "pbkdf2-sha256:0:00ff" + szDigest;
    const std::string szTooMany = "pbkdf2-sha256:10000001:00ff" + szDigest;
    const std::string szNoCount = "pbkdf2-sha256:3x:00ff" + szDigest;
    const std::string szOddSalt = "pbkdf2-sha256:3:0ff" + szDigest;
    const struct {
        const char* szSetting;
        const char* szEntry;
        bool bMatch;
    } cases[] = {
        {"", "Qz3917", true},
        {"", "qz3917", true},
        {"", "QZ3917 ", false},
        {"", "", false},
        {szSetting.c_str(), "SECRET-PASS-123 and more", true},
        {"plain", "plain", false},
        {"sha256:00ff:1234", "x", false},
        {szOld, "Secret-PASS-123", true},
        {szOld, "secret-pass-12", false},
        {szThree.c_str(), "SECRET-pass-123", true},
        {szThree.c_str(), "secret-pass-124", false},
        {szThree.c_str(), "Qz3917", false},
        {szZero.c_str(), "secret-pass-123", false},
        {szTooMany.c_str(), "secret-pass-123", false},
        {szNoCount.c_str(), "secret-pass-123", false},
        {szOddSalt.c_str(), "secret-pass-123", false},
    };
    // An empty setting accepts only its fixed entry, in any case, while a trailing space or an
    // empty entry fails. Any stored setting rejects that fixed entry.
    for (const auto& c : cases) {
        EXPECT_EQ(AdminPassword::FromSetting(c.szSetting).Matches(c.szEntry), c.bMatch)
            << c.szSetting << " / " << c.szEntry;
    }
    // Two salts drawn in a row must differ.
    EXPECT_NE(AdminPassword::NewSalt(), AdminPassword::NewSalt());
}

} // namespace

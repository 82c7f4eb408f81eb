// Every command that reads a file the user names, against each kind of file that is not what it
// should be: each must end within seconds with exit 1 and one line naming the file and what is
// wrong with it, and must change nothing.

#include "SimCli.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using zorn::test::TempDir;
using zorn::test::ZornRun;
namespace fs = std::filesystem;

enum Kind { kFolder, kFifo, kDevice, kEmpty, kHuge, kBinary, kDanglingLink, kUnreadable };

const char* kindName(Kind kind) {
    static const char* const names[] = {"folder", "FIFO",   "device",        "empty",
                                        "huge",   "binary", "dangling link", "unreadable"};
    return names[kind];
}

// The reason each kind must be refused with (a part of the message after the file's name).
const char* expectedReason(Kind kind) {
    switch (kind) {
    case kFolder:
        return "is a folder, not a file";
    case kFifo:
        return "is a pipe, not a file";
    case kDevice:
        return "is a device, not a file";
    case kHuge:
        return "is too large";
    case kDanglingLink:
        return "No such file or directory";
    case kUnreadable:
        return "Permission denied";
    default:
        return ""; // what the reader finds wrong in it
    }
}

void writeFile(const std::string& szPath, const std::string& bytes) {
    std::ofstream(szPath, std::ios::binary) << bytes;
}

// Puts the bad input at szPath.
void makeHostile(Kind kind, const std::string& szPath) {
    fs::create_directories(fs::path(szPath).parent_path());
    switch (kind) {
    case kFolder:
        fs::create_directory(szPath);
        break;
    case kFifo:
        ASSERT_EQ(mkfifo(szPath.c_str(), 0600), 0);
        break;
    case kDevice:
        fs::create_symlink("/dev/zero", szPath);
        break;
    case kEmpty:
        writeFile(szPath, "");
        break;
    case kHuge:
        writeFile(szPath, ":");
        fs::resize_file(szPath, uint64_t(1) << 31); // sparse: no disk is used
        break;
    case kBinary: {
        std::string bytes(4096, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
        }
        writeFile(szPath, bytes);
        break;
    }
    case kDanglingLink:
        fs::create_symlink(szPath + ".gone", szPath);
        break;
    case kUnreadable:
        writeFile(szPath, ":00000001FF\n");
        fs::permissions(szPath, fs::perms::none);
        break;
    }
}

// Names, kinds and sizes of everything below the folder, and the bytes of its regular files.
std::map<std::string, std::string> snapshot(const std::string& szFolder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(szFolder)) {
        const fs::file_status status = entry.symlink_status();
        std::string value = std::to_string(static_cast<int>(status.type()));
        if (status.type() == fs::file_type::regular && entry.file_size() < (1u << 20)) {
            value += ":" + TempDir::read(entry.path().string());
        } else if (status.type() == fs::file_type::regular) {
            value += ":" + std::to_string(entry.file_size());
        }
        // The emulator's lock file is made by whoever first asks for the emulator.
        if (entry.path().extension() != ".lock") {
            entries[entry.path().string()] = value;
        }
    }
    return entries;
}

struct Command {
    const char* szArgs; // {F} is the bad file, {D} the test's folder
    const char* szFile; // where the bad file goes, below the test's folder
    std::vector<Kind> kinds;
};

const std::vector<Kind> kAllKinds = {kFolder, kFifo,   kDevice,       kEmpty,
                                     kHuge,   kBinary, kDanglingLink, kUnreadable};
// Kinds whose contents a reader could take as valid (an empty INI file is a valid, empty one).
const std::vector<Kind> kNotAFile = {kFolder, kFifo, kDevice, kHuge, kDanglingLink, kUnreadable};

const Command kCommands[] = {
    {"hex2bin {F} --chip KM4013 -o {D}/out.bin", "in.hex", kAllKinds},
    {"flash {F} --sim --chip KM4013", "in.hex", kAllKinds},
    {"verify {F} --sim --chip KM4013", "in.hex", kAllKinds},
    {"sim load {F} --sim", "in.hex", kAllKinds},
    {"sim exec {F}", "in.hex", kAllKinds},
    {"bootscript {F}", "Zorn.conf", kNotAFile},
    {"options --chip KM4013 --project-dir {D}/project", "project/Km40ProjCfg.ini", kNotAFile},
    {"flash {D}/ok.hex --sim --chip KM4013 --project-dir {D}/project", "project/Km40ProjCfg.ini",
     kNotAFile},
    {"keil install --keil-dir {D}/keil --from {D}/package", "keil/TOOLS.INI", kNotAFile},
    {"keil uninstall --keil-dir {D}/keil", "keil/C51/BIN/ZornLink.install", kNotAFile},
    {"debug {F} --sim --chip KM4013 --batch", "in.ihx", kAllKinds},
    {"write --sim xdata 0 -i {F}", "in.bin", kNotAFile},
    {"write --sim xdata 0 -i {F}", "in.hex", kNotAFile},
    {"flash {F} --sim --chip KM4013",
     "in.bin",
     {kFolder, kFifo, kDevice, kEmpty, kHuge, kDanglingLink, kUnreadable}},
    {"debug {D}/ok.hex --sim --chip KM4013 --batch --cdb {F}", "in.cdb", kAllKinds},
};

std::string expanded(std::string szText, const std::string& szFile, const std::string& szFolder) {
    for (const auto& [szKey, szValue] : {std::pair{"{F}", szFile}, std::pair{"{D}", szFolder}}) {
        for (size_t n; (n = szText.find(szKey)) != std::string::npos;) {
            szText.replace(n, 3, szValue);
        }
    }
    return szText;
}

TEST(HostileFiles, EveryReaderRefusesWhatIsNoFitInputAndChangesNothing) {
    // Tests run as root, whom no permission stops: the unreadable column runs as "nobody".
    const bool bCanDropRoot = geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0;
    for (const Command& command : kCommands) {
        for (Kind kind : command.kinds) {
            if (kind == kUnreadable && !bCanDropRoot) {
                continue; // not root: the file's own permissions would have to be tested
            }
            TempDir folder;
            fs::permissions(folder.path(), fs::perms::all); // "nobody" writes the state here
            const std::string szBad = folder.file(command.szFile);
            makeHostile(kind, szBad);
            folder.write("ok.hex", ":0100000001FE\n:00000001FF\n");
            fs::create_directories(folder.file("package/C51/BIN"));
            folder.write("package/C51/BIN/ZornLink.dll", "MZ");
            if (std::string(command.szFile) != "keil/TOOLS.INI") {
                fs::create_directories(folder.file("keil"));
                folder.write("keil/TOOLS.INI", "[C51]\nPATH=\"C:\\Keil\\C51\"\n");
            }
            const std::string szArgs = expanded(command.szArgs, szBad, folder.path());
            SCOPED_TRACE(std::string(kindName(kind)) + ": zorn " + szArgs);
            const std::string szUser =
                kind == kUnreadable ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
            const std::string szPrefix =
                "env -u ZORN_EMULATOR ZORN_SIM_STATE=" + folder.file("state.bin") +
                " timeout -s KILL 20 " + szUser;
            // The emulator's state exists before, so that any change to it shows.
            ASSERT_EQ(zorn::test::RunZorn(folder, szPrefix, "sim status --sim").nExit, 0);
            const auto before = snapshot(folder.path());
            const ZornRun run = zorn::test::RunZorn(folder, szPrefix, szArgs);
            EXPECT_EQ(run.nExit, 1) << run.err;
            // One line, naming the file and the reason.
            EXPECT_EQ(run.err.rfind("zorn: error: ", 0), 0u) << run.err;
            EXPECT_NE(run.err.find(fs::path(szBad).filename().string()), std::string::npos)
                << run.err;
            if (kind == kDanglingLink) {
                // A link to nothing is a missing file, which each command names its own way.
                EXPECT_TRUE(run.err.find("No such file or directory") != std::string::npos ||
                            run.err.find("not exist") != std::string::npos ||
                            run.err.find("missing") != std::string::npos ||
                            run.err.find("no " + szBad) != std::string::npos)
                    << run.err;
            } else {
                EXPECT_NE(run.err.find(expectedReason(kind)), std::string::npos) << run.err;
            }
            EXPECT_EQ(snapshot(folder.path()), before);
            if (kind == kUnreadable || kind == kFolder) {
                fs::permissions(szBad, fs::perms::owner_all);
            }
        }
    }
}

} // namespace

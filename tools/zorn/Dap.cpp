// zorn dap: a Debug Adapter Protocol server on standard input and output, for VS Code and other
// editors. The launch configuration names the program and the emulator; the source engine does
// the debugging.

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "DebugAdapter.hpp"
#include "SimDeviceSource.hpp"
#include "SimTarget.hpp"
#include "SourceTarget.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace {

using namespace zorn;

// The protocol's output: a stream over its own copy of standard output.
class FileBuffer final : public std::streambuf {
public:
    explicit FileBuffer(FILE* pFile) : m_pFile(pFile) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        return std::fputc(c, m_pFile) == EOF ? traits_type::eof() : c;
    }
    std::streamsize xsputn(const char* pText, std::streamsize nCount) override {
        return static_cast<std::streamsize>(
            std::fwrite(pText, 1, static_cast<std::size_t>(nCount), m_pFile));
    }
    int sync() override { return std::fflush(m_pFile) == 0 ? 0 : -1; }

private:
    FILE* m_pFile;
};

// Standard output carries the protocol alone: the protocol gets its own copy of it, and
// whatever else the process prints (driver texts, progress) goes to standard error instead.
FILE* TakeProtocolOutput() {
    std::fflush(stdout);
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    const int nProtocol = _dup(_fileno(stdout));
    if (nProtocol < 0 || _dup2(_fileno(stderr), _fileno(stdout)) != 0) {
        return nullptr;
    }
    _setmode(nProtocol, _O_BINARY);
    return _fdopen(nProtocol, "wb");
#else
    // An editor that goes away leaves a broken pipe: a failed write, not a killed process that
    // never saved the emulator's state.
    std::signal(SIGPIPE, SIG_IGN);
    const int nProtocol = dup(STDOUT_FILENO);
    if (nProtocol < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        return nullptr;
    }
    return fdopen(nProtocol, "wb");
#endif
}

void SetEnvironment(const char* szName, const std::string& szValue) {
#ifdef _WIN32
    _putenv_s(szName, szValue.c_str());
#else
    setenv(szName, szValue.c_str(), 1);
#endif
}

// Flashes and connects as `zorn debug` does; the virtual emulator's state is held (and saved at
// the end) for the whole session.
class CliTargetOpener final : public dap::TargetOpener {
public:
    sourcedebug::TargetPort* Open(const dap::LaunchArguments& arguments,
                                  std::string& szError) override {
        if (arguments.bSim && !sim::InstalledEmulator()) {
            if (!arguments.szSimState.empty()) {
                SetEnvironment("ZORN_SIM_STATE", arguments.szSimState);
            }
            if (!arguments.szChip.empty()) {
                SetEnvironment("ZORN_SIM_CHIP", arguments.szChip);
            }
            cli::RequestSimEmulator();
            if (!sim::InstallSimFromEnvironment(szError)) {
                return nullptr;
            }
        }
        if (const auto pEmulator = sim::InstalledEmulator()) {
            m_pHold = std::make_unique<sim::StateHold>(*pEmulator);
            if (!m_pHold->Acquire(szError)) {
                m_pHold.reset();
                return nullptr;
            }
        }
        cli::LoadOptions options;
        options.szChip = arguments.szChip;
        options.szHex = arguments.szProgram;
        options.szProjectDir = arguments.szProjectDir;
        options.szConfDir = arguments.szConfDir;
        options.bJson = true;
        m_pTarget = std::make_unique<cli::SourceTarget>();
        if (m_pTarget->Open(options) != 0) {
            szError = cli::LastFailure();
            if (szError.empty()) {
                szError = "the target could not be opened";
            }
            Close();
            return nullptr;
        }
        return &m_pTarget->Port();
    }

    std::string Close() override {
        m_pTarget.reset();
        std::string szError;
        if (m_pHold && !m_pHold->Release(szError)) {
            szError = "the virtual emulator's state was not saved: " + szError;
        }
        m_pHold.reset();
        return szError;
    }

private:
    std::unique_ptr<sim::StateHold> m_pHold;
    std::unique_ptr<cli::SourceTarget> m_pTarget;
};

int serve() {
    FILE* pProtocol = TakeProtocolOutput();
    if (!pProtocol) {
        return cli::fail("cannot set up standard output for the protocol");
    }
    FileBuffer buffer(pProtocol);
    std::ostream out(&buffer);
    int nExit = 0;
    {
        dap::Server server(out);
        CliTargetOpener opener;
        dap::DebugAdapter adapter(server, opener);
        nExit = server.Run(std::cin, std::cerr);
    }
    std::fclose(pProtocol);
    return nExit;
}

void setup(CLI::App& app, cli::CommandAction& action) {
    app.add_subcommand("dap",
                       "Serve the Debug Adapter Protocol on standard input and output (for VS Code "
                       "and other editors). The launch request takes: program (.ihx), cdb, "
                       "sourceDirs, chip, emulator (\"sim\" or \"usb\"), simState, projectDir, "
                       "conf, stopOnEntry")
        ->callback([&action] { action = serve; });
}

const cli::CommandRegistration registration{"dap", setup};

} // namespace

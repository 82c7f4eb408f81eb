// zorn-usb-front: the virtual emulator as a real USB mass-storage device. It creates a USB
// gadget in configfs with the emulator's VID/PID and serial number, serves the Bulk-Only
// Transport through FunctionFS, and hands every command block to the emulator's own decoder.
// When the emulator restarts (the end of a boot script) the gadget leaves the bus and comes
// back, as the real emulator does.

#include "BulkOnlyTarget.hpp"
#include "FunctionFsDevice.hpp"
#include "GadgetConfig.hpp"
#include "SimDeviceSource.hpp"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using namespace zorn::sim;

constexpr auto kRestartPoll = std::chrono::milliseconds(300);

struct Options {
    std::string szUdc;
    std::string szConfigFs = "/sys/kernel/config";
    std::string szFfsDir = "/dev/ffs-zorn";
    std::string szName = "zorn";
};

int Fail(const std::string& szMessage) {
    std::fprintf(stderr, "zorn-usb-front: error: %s\n", szMessage.c_str());
    return 1;
}

// Reads exactly `nLength` bytes of one bulk OUT transfer; false when the pipe broke.
bool ReadExactly(FunctionFsDevice& device, uint8_t* pBuffer, size_t nLength) {
    size_t nDone = 0;
    while (nDone < nLength) {
        const long n = device.Read(pBuffer + nDone, nLength - nDone);
        if (n <= 0) {
            return false;
        }
        nDone += size_t(n);
    }
    return true;
}

class Front {
public:
    Front(std::shared_ptr<VirtualEmulator> pEmulator, UsbGadget& gadget, std::string szUdc)
        : m_pEmulator(std::move(pEmulator)), m_gadget(gadget), m_szUdc(std::move(szUdc)),
          m_target([this](const EmuRequest& request) {
              return m_pEmulator->Execute(request, m_nSession);
          }) {}

    bool Plug(std::string& szError) {
        while (!m_pEmulator->AnswerEnumeration()) {
            std::this_thread::sleep_for(kRestartPoll);
        }
        return m_pEmulator->Connect(m_nSession) && m_gadget.Bind(m_szUdc, szError);
    }

    // Serves commands until an endpoint fails for good.
    int Serve(FunctionFsDevice& device) {
        std::vector<uint8_t> data;
        uint8_t wrapper[512];
        for (;;) {
            const long nRead = device.Read(wrapper, sizeof wrapper);
            if (device.TakeReset()) {
                m_target.Attach();
            }
            if (nRead < 0) {
                continue; // disabled or reset: the next read waits for the host
            }
            const auto cbw = ParseCbw({wrapper, size_t(nRead)});
            if (!cbw) {
                std::fprintf(stderr, "zorn-usb-front: ignored a bad command wrapper (%ld bytes)\n",
                             nRead);
                continue;
            }
            // Never more than a command can need, whatever the host announced.
            data.assign(DataPhaseLength(*cbw), 0);
            if (!cbw->bIn && !ReadExactly(device, data.data(), data.size())) {
                continue;
            }
            const BotOutcome outcome = m_target.Run(*cbw, data);
            if (cbw->bIn && !data.empty() && device.Write(data.data(), data.size()) < 0) {
                continue;
            }
            if (outcome.bStall) {
                cbw->bIn ? device.HaltIn() : device.HaltOut();
            }
            const auto csw = BuildCsw(cbw->dwTag, outcome.dwResidue, outcome.status);
            device.Write(csw.data(), csw.size());
            if (!m_pEmulator->OnBus() && !Restart()) {
                return 1;
            }
        }
    }

private:
    // The emulator left the bus to restart: pull the plug, wait until it is back, plug in.
    bool Restart() {
        std::string szError;
        if (!m_gadget.Unbind(szError) || !Plug(szError)) {
            std::fprintf(stderr, "zorn-usb-front: error: %s\n", szError.c_str());
            return false;
        }
        m_target.Attach();
        std::printf("zorn-usb-front: back on the bus\n");
        std::fflush(stdout);
        return true;
    }

    std::shared_ptr<VirtualEmulator> m_pEmulator;
    UsbGadget& m_gadget;
    std::string m_szUdc;
    uint32_t m_nSession = 0;
    BulkOnlyTarget m_target;
};

} // namespace

int main(int argc, char** argv) {
    Options options;
    CLI::App app{"The virtual ZORN emulator as a USB mass-storage device on this machine's USB "
                 "device controller (configfs + FunctionFS; needs root). The emulator is "
                 "configured like `zorn --sim`: ZORN_SIM_CHIP, ZORN_SIM_FIRMWARE=none, "
                 "ZORN_SIM_STATE."};
    app.add_option("--udc", options.szUdc, "USB device controller (default: the first one)");
    app.add_option("--configfs", options.szConfigFs, "Where configfs is mounted")
        ->capture_default_str();
    app.add_option("--ffs-dir", options.szFfsDir, "Where to mount the gadget's FunctionFS")
        ->capture_default_str();
    app.add_option("--name", options.szName, "Gadget and function name")->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    if (options.szUdc.empty()) {
        options.szUdc = FirstUdc();
        if (options.szUdc.empty()) {
            return Fail("no USB device controller in /sys/class/udc");
        }
    }
    std::string szError;
    auto pEmulator = OpenEmulatorFromEnvironment(szError);
    if (!pEmulator) {
        return Fail(szError);
    }
    UsbGadget gadget(options.szConfigFs, options.szName);
    const GadgetIdentity identity{kSimVid, kSimPid, pEmulator->Serial(), "HELIXON",
                                  "ZORN emulator"};
    FunctionFsDevice device;
    if (!gadget.Create(identity, options.szFfsDir, szError) ||
        !device.Open(options.szFfsDir, szError)) {
        return Fail(szError);
    }
    std::thread control([&device] { device.ServeControl(); });
    control.detach();
    Front front(pEmulator, gadget, options.szUdc);
    if (!front.Plug(szError)) {
        return Fail(szError.empty() ? "the emulator is not on the bus" : szError);
    }
    std::printf("zorn-usb-front: serial %s on %s\n", pEmulator->Serial().c_str(),
                options.szUdc.c_str());
    std::fflush(stdout);
    return front.Serve(device);
}

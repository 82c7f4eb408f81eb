#pragma once
// Ends the test program with the name of what it was doing when that takes too long: a hang
// shows as the case that hung, not as the whole suite timing out.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace zorn::driver_test {

class Watchdog {
public:
    Watchdog(std::string szWhat, std::chrono::seconds limit)
        : m_szWhat(std::move(szWhat)), m_thread([this, limit] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, limit, [this] { return m_bDone; })) {
                  std::fprintf(stderr, "hang: %s did not end within %lld s\n", m_szWhat.c_str(),
                               static_cast<long long>(limit.count()));
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_bDone = true;
        }
        m_done.notify_one();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::string m_szWhat;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_bDone = false;
    std::thread m_thread;
};

} // namespace zorn::driver_test

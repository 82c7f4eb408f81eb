#pragma once
// The request loop of a debug adapter: requests are read on the calling thread and served one at
// a time, in order, on a worker thread, so that a request that runs the target (and waits for it
// to stop) leaves the reader free to take the request that stops it. Responses and events may be
// sent from any thread; each message gets the next sequence number.

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <functional>
#include <istream>
#include <map>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

namespace zorn::dap {

// Thrown by a handler: the request fails with this message (an error response).
class RequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Server;

// One request while it is being served.
class Request {
public:
    Request(Server& server, nlohmann::json message);
    const std::string& Command() const { return m_szCommand; }
    // The client's sequence number, which grows with every message it sends (0 when missing).
    int64_t Seq() const;
    // The request's arguments; an empty object when it has none.
    const nlohmann::json& Arguments() const { return m_arguments; }
    // Sends the response now, so the handler can go on after it (a run answers, then runs).
    void Respond(const nlohmann::json& body = nlohmann::json::object());
    void Fail(const std::string& szMessage);
    bool Answered() const { return m_bAnswered; }

private:
    Server& m_server;
    nlohmann::json m_message;
    std::string m_szCommand;
    nlohmann::json m_arguments;
    bool m_bAnswered = false;
};

// A handler returns the response's body, unless it responded itself.
using Handler = std::function<nlohmann::json(Request&)>;

class Server {
public:
    enum class Thread {
        Worker, // in order with every other worker request
        Reader, // at once, while the worker may be busy (pause)
    };

    explicit Server(std::ostream& out);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void On(const std::string& szCommand, Handler handler, Thread where = Thread::Worker);
    // Runs on the reader thread for each request just after it is queued (to interrupt a run
    // that would keep the worker from it).
    void OnArrival(std::function<void(const std::string& szCommand)> hook);
    // Runs on the reader thread when the input ends, before the worker is waited for.
    void OnEnd(std::function<void()> hook);

    // Reads and serves requests until the input ends, a handler calls Stop(), or the framing
    // breaks; returns 0, or 1 for broken framing (said on `errors`).
    int Run(std::istream& in, std::ostream& errors);
    // No request after the current one is read or served.
    void Stop();
    // Waits until the worker has served everything queued before this call (from the reader).
    void WaitIdle();
    // Serves the requests queued so far, on the worker, from inside a handler that waits for the
    // target (a breakpoint change that interrupted a run is served before the run goes on).
    void ServeQueued();

    void Event(const std::string& szEvent, const nlohmann::json& body = nlohmann::json::object());
    void Send(nlohmann::json message);

private:
    friend class Request;
    void Serve(nlohmann::json message);
    void Enqueue(nlohmann::json message);
    void WorkerLoop();
    void Unknown(const nlohmann::json& message);

    struct Route {
        Handler handler;
        Thread where;
    };

    std::ostream& m_out;
    std::mutex m_outLock;
    long long m_nSeq = 1;

    std::map<std::string, Route> m_routes;
    std::function<void(const std::string&)> m_onArrival;
    std::function<void()> m_onEnd;

    std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    std::deque<nlohmann::json> m_queue;
    bool m_bBusy = false;
    bool m_bStopping = false; // under m_queueLock
    std::thread m_worker;
};

} // namespace zorn::dap

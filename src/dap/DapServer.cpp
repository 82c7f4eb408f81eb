/*
 * Serves protocol requests that Run reads on its calling thread. Each parsed request is either
 * served at once when its route says Reader, or queued for the single worker thread, which serves
 * the queue in order. Request lets a handler answer once, early or at its end, and Serve turns a
 * returned body or a thrown exception into that answer. m_outLock keeps writes and sequence
 * numbers together. m_queueLock guards the queue, m_bBusy and m_bStopping, and m_queueChanged
 * wakes both the worker and WaitIdle.
 */
#include "DapServer.hpp"

#include "DapFraming.hpp"

namespace zorn::dap {

using nlohmann::json;

Request::Request(Server& server, json message)
    : m_server(server), m_message(std::move(message)),
      m_szCommand(m_message.value("command", std::string())) {
    const auto it = m_message.find("arguments");
    // A missing or non-object arguments field becomes an empty object, so handlers can call find
    // and value on it without a type check.
    m_arguments = it != m_message.end() && it->is_object() ? *it : json::object();
}

int64_t Request::Seq() const {
    const auto it = m_message.find("seq");
    return it != m_message.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

void Request::Respond(const json& body) {
    // Only the first answer is sent; if a handler responded early and then returns a body, that
    // body is dropped here.
    if (m_bAnswered) {
        return;
    }
    m_bAnswered = true;
    m_server.Send({{"type", "response"},
                   {"request_seq", m_message.value("seq", 0)},
                   {"success", true},
                   {"command", m_szCommand},
                   {"body", body}});
}

void Request::Fail(const std::string& szMessage) {
    if (m_bAnswered) {
        // The client already has its answer; the failure after it is still the user's to see.
        m_server.Event("output", {{"category", "stderr"}, {"output", szMessage + "\n"}});
        return;
    }
    m_bAnswered = true;
    // The message also goes into the error's format string, where braces name variables.
    std::string szFormat;
    for (const char c : szMessage) {
        // Example: "bad {x}" becomes "bad {{x}}", so the client shows the braces instead of
        // looking up a variable named x.
        szFormat += c == '{' ? "{{" : c == '}' ? "}}" : std::string(1, c);
    }
    m_server.Send({{"type", "response"},
                   {"request_seq", m_message.value("seq", 0)},
                   {"success", false},
                   {"command", m_szCommand},
                   {"message", szMessage},
                   {"body", {{"error", {{"id", 1}, {"format", szFormat}, {"showUser", true}}}}}});
}

Server::Server(std::ostream& out) : m_out(out) {}

Server::~Server() {
    {
        std::lock_guard lock(m_queueLock);
        m_bStopping = true;
        // Clearing the queue before the wake-up makes the worker return without serving what was
        // left.
        m_queue.clear();
    }
    m_queueChanged.notify_all();
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

void Server::On(const std::string& szCommand, Handler handler, Thread where) {
    // Registering the same command again replaces the earlier route.
    m_routes[szCommand] = Route{std::move(handler), where};
}

void Server::OnArrival(std::function<void(const std::string&)> hook) {
    m_onArrival = std::move(hook);
}

void Server::OnEnd(std::function<void()> hook) {
    m_onEnd = std::move(hook);
}

int Server::Run(std::istream& in, std::ostream& errors) {
    // The worker starts with Run, so queued requests have a consumer from the first message on.
    m_worker = std::thread([this] { WorkerLoop(); });
    int nExit = 0;
    std::string szBody;
    std::string szError;
    while (true) {
        {
            // Checked before each read, so a Stop from a handler takes effect at the next message;
            // a read already blocked in ReadFrame still waits for input.
            std::lock_guard lock(m_queueLock);
            if (m_bStopping) {
                break;
            }
        }
        const ReadStatus status = ReadFrame(in, szBody, szError);
        if (status == ReadStatus::End) {
            break;
        }
        if (status == ReadStatus::Malformed) {
            errors << "zorn: error: " << szError << "\n";
            nExit = 1;
            break;
        }
        // Parses without exceptions: text that is not JSON yields a discarded value instead of
        // ending the loop.
        json message = json::parse(szBody, nullptr, false);
        if (!message.is_object() || message.value("type", std::string()) != "request") {
            // Not JSON, or not a request (a response to a request of ours): nothing to answer.
            if (message.is_discarded()) {
                errors << "zorn: error: a message is not JSON\n";
            }
            continue;
        }
        const std::string szCommand = message.value("command", std::string());
        const auto route = m_routes.find(szCommand);
        // Reader routes run right here, even while the worker is busy. Unknown commands go to the
        // worker, where Serve fails them in their turn.
        if (route != m_routes.end() && route->second.where == Thread::Reader) {
            Serve(std::move(message));
            continue;
        }
        Enqueue(std::move(message));
        // The hook runs after the push, so whatever it interrupts finds the request already
        // queued.
        if (m_onArrival) {
            m_onArrival(szCommand);
        }
    }
    bool bStopped = false;
    {
        std::lock_guard lock(m_queueLock);
        bStopped = m_bStopping;
    }
    // OnEnd runs only when the input ended or broke, not after a Stop.
    if (!bStopped && m_onEnd) {
        m_onEnd();
    }
    {
        std::lock_guard lock(m_queueLock);
        // The queue is not cleared here, so the worker serves everything already queued before the
        // join returns.
        m_bStopping = true;
    }
    m_queueChanged.notify_all();
    m_worker.join();
    return nExit;
}

void Server::Stop() {
    {
        std::lock_guard lock(m_queueLock);
        m_bStopping = true;
        m_queue.clear();
    }
    m_queueChanged.notify_all();
}

void Server::WaitIdle() {
    std::unique_lock lock(m_queueLock);
    // m_bBusy covers a request the worker has taken off the queue but not finished.
    m_queueChanged.wait(lock, [this] { return m_queue.empty() && !m_bBusy; });
}

void Server::ServeQueued() {
    while (true) {
        json message;
        {
            std::lock_guard lock(m_queueLock);
            if (m_queue.empty()) {
                return;
            }
            message = std::move(m_queue.front());
            m_queue.pop_front();
        }
        Serve(std::move(message));
    }
}

void Server::Enqueue(json message) {
    {
        std::lock_guard lock(m_queueLock);
        m_queue.push_back(std::move(message));
    }
    m_queueChanged.notify_all();
}

// Serves what was queued before the input ended, then ends; after Stop() the queue is empty.
void Server::WorkerLoop() {
    std::unique_lock lock(m_queueLock);
    while (true) {
        // Woken by Enqueue, Stop or the end of Run; an empty queue after waking can only mean
        // stopping.
        m_queueChanged.wait(lock, [this] { return m_bStopping || !m_queue.empty(); });
        if (m_queue.empty()) {
            return;
        }
        json message = std::move(m_queue.front());
        m_queue.pop_front();
        m_bBusy = true;
        // Unlocked while serving so the reader, WaitIdle and a handler's ServeQueued can take the
        // lock.
        lock.unlock();
        Serve(std::move(message));
        lock.lock();
        m_bBusy = false;
        // Wakes WaitIdle now that this request is done.
        m_queueChanged.notify_all();
    }
}

void Server::Serve(json message) {
    Request request(*this, std::move(message));
    const auto route = m_routes.find(request.Command());
    // An unknown command gets an error response instead of no answer.
    if (route == m_routes.end()) {
        request.Fail("zorn dap does not support the request \"" + request.Command() + "\"");
        return;
    }
    try {
        // If the handler already called Respond or Fail, this Respond sends nothing.
        const json body = route->second.handler(request);
        request.Respond(body);
    } catch (const json::exception& error) {
        // A request whose arguments have the wrong types.
        request.Fail("invalid arguments for \"" + request.Command() + "\": " + error.what());
    } catch (const std::exception& error) {
        // RequestError and any other std::exception become an error response carrying its text.
        request.Fail(error.what());
    }
}

void Server::Event(const std::string& szEvent, const json& body) {
    Send({{"type", "event"}, {"event", szEvent}, {"body", body}});
}

void Server::Send(json message) {
    std::lock_guard lock(m_outLock);
    // The number is taken under the same lock as the write, so numbers on the wire always rise.
    message["seq"] = m_nSeq++;
    // Target output need not be UTF-8; bytes that are not become U+FFFD instead of an exception.
    m_out << Frame(message.dump(-1, ' ', false, json::error_handler_t::replace));
    m_out.flush();
}

} // namespace zorn::dap

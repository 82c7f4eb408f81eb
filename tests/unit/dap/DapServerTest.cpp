/*
 * Drives zorn::dap::Server end to end over string streams. Requests builds framed requests, Serve
 * registers handlers through a setup callback and runs the loop until input ends or the server
 * stops, and Messages parses everything the server wrote. The tests cover response order and
 * sequence numbers, and how handler exceptions become error responses or output. They also cover
 * handlers run on the reader thread while the worker is busy, the arrival hook, stopping, end of
 * input, broken input, and text that is not UTF-8.
 */
#include "DapServer.hpp"
#include "DapFraming.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

using nlohmann::json;
using zorn::dap::Request;
using zorn::dap::RequestError;
using zorn::dap::Server;

std::string Requests(const std::vector<json>& requests) {
    std::string szInput;
    int nSeq = 1;
    // Each request is taken by value, so setting seq and type leaves the caller's list untouched;
    // seq starts at 1, which the tests later compare with request_seq.
    for (json request : requests) {
        request["seq"] = nSeq++;
        request["type"] = "request";
        szInput += zorn::dap::Frame(request.dump());
    }
    return szInput;
}

// Reads frames until the first status other than Message; the empty-error check requires the
// server's output to end cleanly rather than with a broken frame.
std::vector<json> Messages(const std::string& szOutput) {
    std::istringstream in(szOutput);
    std::vector<json> messages;
    std::string szBody;
    std::string szError;
    while (zorn::dap::ReadFrame(in, szBody, szError) == zorn::dap::ReadStatus::Message) {
        messages.push_back(json::parse(szBody));
    }
    EXPECT_EQ(szError, "");
    return messages;
}

// Serves `input` on a fresh server set up by `setup`; the messages it sent.
template <typename Setup>
std::vector<json> Serve(const std::string& szInput, Setup setup, int* pExit = nullptr,
                        std::string* pErrors = nullptr) {
    std::ostringstream out;
    std::ostringstream errors;
    std::istringstream in(szInput);
    int nExit = 0;
    {
        // The server lives only inside the braces, so its lifetime is over before its output is
        // read; Run returns the exit code and writes diagnostics to errors.
        Server server(out);
        setup(server);
        nExit = server.Run(in, errors);
    }
    if (pExit) {
        *pExit = nExit;
    }
    if (pErrors) {
        *pErrors = errors.str();
    }
    return Messages(out.str());
}

TEST(DapServer, AnswersInOrderAndTurnsFailuresIntoErrorResponses) {
    // Five requests check that responses keep request order and that seq and request_seq both run
    // from 1 to 5. They also cover one failure of each kind: an unknown command, a thrown
    // RequestError, and an argument of the wrong JSON type (the string "seven" where get<int>
    // needs a number).
    const auto messages = Serve(
        Requests({{{"command", "echo"}, {"arguments", {{"n", 7}}}},
                  {{"command", "nosuch"}},
                  {{"command", "refuse"}},
                  {{"command", "typed"}, {"arguments", {{"n", "seven"}}}},
                  {{"command", "echo"}}}),
        [](Server& server) {
            server.On("echo", [](Request& request) { return request.Arguments(); });
            server.On("refuse", [](Request&) -> json { throw RequestError("no {braces} here"); });
            server.On("typed", [](Request& request) -> json {
                return {{"twice", request.Arguments().at("n").get<int>() * 2}};
            });
        });
    ASSERT_EQ(messages.size(), 5u);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i]["seq"], i + 1);
        EXPECT_EQ(messages[i]["request_seq"], i + 1);
        EXPECT_EQ(messages[i]["type"], "response");
    }
    EXPECT_EQ(messages[0]["success"], true);
    EXPECT_EQ(messages[0]["body"], json({{"n", 7}}));
    EXPECT_EQ(messages[1]["success"], false);
    EXPECT_EQ(messages[1]["message"], "zorn dap does not support the request \"nosuch\"");
    EXPECT_EQ(messages[2]["message"], "no {braces} here");
    // The message keeps the braces as thrown, while the body's error.format has each brace
    // doubled.
    EXPECT_EQ(messages[2]["body"]["error"]["format"], "no {{braces}} here");
    EXPECT_EQ(messages[3]["success"], false);
    EXPECT_NE(messages[3]["message"].get<std::string>().find("invalid arguments for \"typed\""),
              std::string::npos);
    // echo returns Arguments(), and with no arguments sent the body is an empty object rather than
    // null.
    EXPECT_EQ(messages[4]["body"], json::object()); // no arguments: an empty object
}

// A run occupies the worker until a request served on the reader thread stops it.
TEST(DapServer, ReaderRequestStopsABusyWorker) {
    std::mutex lock;
    std::condition_variable changed;
    bool bPaused = false;
    const auto messages =
        Serve(Requests({{{"command", "run"}}, {{"command", "pause"}}}), [&](Server& server) {
            // run answers at once through Respond, then holds the worker until pause sets the
            // flag; its returned object is not sent again, since only two messages arrive.
            server.On("run", [&](Request& request) {
                request.Respond();
                std::unique_lock guard(lock);
                // The predicate form lets the wait return at once if pause already ran before run
                // got here.
                changed.wait(guard, [&] { return bPaused; });
                return json::object();
            });
            // pause is registered for the reader thread; served on the worker, it would queue
            // behind the blocked run, and the wait would never end.
            server.On(
                "pause",
                [&](Request&) {
                    std::lock_guard guard(lock);
                    bPaused = true;
                    changed.notify_all();
                    return json::object();
                },
                Server::Thread::Reader);
        });
    // Both answered (in either order: the reader may answer the pause before the run starts).
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0]["command"], messages[1]["command"]);
}

// A request that arrives while a run waits is served inside it when the arrival hook stops it.
TEST(DapServer, ArrivalHookLetsARunServeQueuedRequests) {
    // Atomic because the run handler spins on it while the arrival hook sets it from another
    // thread.
    std::atomic<bool> bInterrupted = false;
    std::vector<std::string> arrivals;
    const auto messages = Serve(Requests({{{"command", "run"}}, {{"command", "setBreakpoints"}}}),
                                [&](Server& server) {
                                    server.On("run", [&](Request& request) {
                                        request.Respond();
                                        // Once setBreakpoints has arrived, ServeQueued answers it
                                        // inside run, which places its response before the stopped
                                        // event.
                                        while (!bInterrupted) {
                                            std::this_thread::yield();
                                        }
                                        server.ServeQueued();
                                        server.Event("stopped", {{"reason", "breakpoint"}});
                                        return json::object();
                                    });
                                    server.On("setBreakpoints", [](Request&) {
                                        return json{{"breakpoints", json::array()}};
                                    });
                                    // The hook sees every command as it is read, run included, in
                                    // arrival order.
                                    server.OnArrival([&](const std::string& szCommand) {
                                        arrivals.push_back(szCommand);
                                        if (szCommand == "setBreakpoints") {
                                            bInterrupted = true;
                                        }
                                    });
                                });
    EXPECT_EQ(arrivals, (std::vector<std::string>{"run", "setBreakpoints"}));
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0]["command"], "run");
    EXPECT_EQ(messages[1]["command"], "setBreakpoints");
    EXPECT_EQ(messages[2]["event"], "stopped");
}

TEST(DapServer, StopEndsTheLoopWithoutTheEndHook) {
    bool bEnded = false;
    const auto messages =
        Serve(Requests({{{"command", "disconnect"}}, {{"command", "echo"}}}), [&](Server& server) {
            server.On(
                "disconnect",
                [&server](Request&) {
                    // Stop ends the loop here, so the echo framed after disconnect is never
                    // answered and the end hook is not called, unlike at end of input.
                    server.WaitIdle();
                    server.Stop();
                    return json::object();
                },
                Server::Thread::Reader);
            server.On("echo", [](Request&) { return json::object(); });
            server.OnEnd([&] { bEnded = true; });
        });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["command"], "disconnect");
    EXPECT_FALSE(bEnded);
}

TEST(DapServer, EndOfInputRunsTheEndHookAndServesWhatWasQueued) {
    bool bEnded = false;
    const auto messages =
        Serve(Requests({{{"command", "echo"}}, {{"command", "echo"}}}), [&](Server& server) {
            server.On("echo", [](Request&) { return json::object(); });
            server.OnEnd([&] { bEnded = true; });
        });
    // When input simply runs out, both queued echoes are still answered and the end hook runs.
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_TRUE(bEnded);
}

TEST(DapServer, BrokenInput) {
    int nExit = 0;
    std::string szErrors;
    // Not JSON and not a request are passed over; a broken header ends the loop with an error.
    const std::string szInput = zorn::dap::Frame("{nope") +
                                zorn::dap::Frame(R"({"type":"response","seq":1})") +
                                Requests({{{"command", "echo"}}}) + "Content-Length: x\r\n\r\n";
    // The unparsable body is reported as not JSON and skipped, and the response-typed message is
    // passed over. The echo is answered, and the non-numeric Content-Length ends Run with exit
    // code 1 and an error line.
    const auto messages = Serve(
        szInput, [](Server& server) { server.On("echo", [](Request&) { return json::object(); }); },
        &nExit, &szErrors);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(nExit, 1);
    EXPECT_NE(szErrors.find("a message is not JSON"), std::string::npos);
    EXPECT_NE(szErrors.find("zorn: error: Content-Length is not a number"), std::string::npos);
}

TEST(DapServer, TextThatIsNotUtf8IsReplacedNotThrown) {
    const auto messages = Serve(Requests({{{"command", "uart"}}}), [](Server& server) {
        server.On("uart", [&server](Request&) {
            // The literal is split so that B is not taken into the preceding hex escape.
            server.Event("output", {{"output", std::string("A\xff\xfe"
                                                           "B")}});
            return json::object();
        });
    });
    ASSERT_EQ(messages.size(), 2u);
    // The event goes out before the response; each of the two bytes that are not valid UTF-8
    // becomes one replacement sequence, and the text around them is kept.
    EXPECT_EQ(messages[0]["body"]["output"], "A\xef\xbf\xbd\xef\xbf\xbd"
                                             "B");
}

// A failure after the response has gone out reaches the user as error output.
TEST(DapServer, FailureAfterTheResponseBecomesOutput) {
    const auto messages = Serve(Requests({{{"command", "run"}}}), [](Server& server) {
        server.On("run", [](Request& request) -> json {
            request.Respond();
            // Once Respond has sent success, the later RequestError cannot become an error
            // response, so its text goes out as a stderr output event with a newline added.
            throw RequestError("the target stopped answering");
        });
    });
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["success"], true);
    EXPECT_EQ(messages[1]["event"], "output");
    EXPECT_EQ(messages[1]["body"]["category"], "stderr");
    EXPECT_EQ(messages[1]["body"]["output"], "the target stopped answering\n");
}

} // namespace

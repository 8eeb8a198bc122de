/*
 * Runs web sessions, synchronous and asynchronous, with a local HTTP server as their peer where
 * one is needed. For an asynchronous request, the test passes in the callback of an EventLog,
 * starts the request and waits on the log. The log copies each event on the thread that raises it,
 * stores it under a mutex and wakes the test thread once the callback's work is finished. The test
 * then compares the copies with what the request itself reports. The end of the worker thread and
 * the removal of a downloaded file come after the last callback, so helpers poll for them with a
 * time limit.
 */
#include "WebTestServer.h"
#include "WebTestSupport.h"

#include <Shared/IO/FileSystem.h>
#include <Shared/IO/Web/WebCURL.h>
#include <Shared/IO/Web/WebRequest.h>
#include <Shared/IO/Web/WebSession.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Haxel::IO;
using namespace std::chrono_literals;
using Haxel::TraceLevel;
using WebTesting::str;
using WebTesting::view;

namespace
{
	/** What a callback saw of one event, copied while the event existed. */
	struct SeenEvent
	{
		std::int32_t tag;
		WebRequestState type;
		std::string message;
		std::string filePath;
		// Checked during the callback, because the file is gone soon after it returns.
		bool fileExisted = false;
		std::string fileContents;
		// Bytes of one streamed chunk. Empty for plain state changes, which is how Types() tells
		// the two apart.
		std::string data;
		// Noted for InProgress events too, whereas status and body stay 0 and empty until the
		// request ends.
		bool hasResponse = false;
		std::int32_t status = 0;
		std::string body;
		bool onCallerThread = false;
	};

	/** Collects the events of asynchronous requests and lets the test wait for them. */
	class EventLog
	{
	public:
		// The callback holds only the address of this log, so the log has to outlive every event
		// of the requests it is given to.
		WebRequestCallback Callback()
		{
			return [this](WebRequestEvent& event) { Record(event); };
		}

		/** Also run for every event, on the thread that raises it. */
		std::function<void(WebRequestEvent&)> onEvent;

		/** Waits until an event of a state other than InProgress arrived `count` times in all. */
		bool WaitForEnds(std::size_t count, std::chrono::milliseconds timeout = 20s)
		{
			std::unique_lock<std::mutex> lock(_lock);
			// Ends that arrived before the call count as well. The count runs over the whole life
			// of the log: after waiting for 1, a second run of the same request is awaited with 2.
			return _changed.wait_for(lock, timeout, [&] { return Ends() >= count; });
		}

		// Returns a copy, so a test can walk through it while the worker goes on recording.
		std::vector<SeenEvent> Events()
		{
			std::lock_guard<std::mutex> lock(_lock);
			return _events;
		}

		// States in order of arrival without the data chunks, so a streamed transfer reads
		// InProgress, Completed however many chunks it had. Locks through Events(), so it must not
		// be called with _lock held.
		std::vector<WebRequestState> Types()
		{
			std::vector<WebRequestState> types;
			for (const SeenEvent& event : Events()) {
				if (event.data.empty()) {
					types.push_back(event.type);
				}
			}
			return types;
		}

		// Taken when the log is constructed. The log therefore has to be made on the thread that
		// starts the requests, or onCallerThread says nothing useful.
		std::thread::id callerThread = std::this_thread::get_id();

	private:
		/** Ends whose callback has returned. */
		std::size_t Ends() const
		{
			// Takes no lock itself; the caller holds _lock, as the wait predicate does.
			return _handledEnds;
		}

		// Copies the event without the lock, stores it under the lock, then runs onEvent unlocked.
		// A handler may cancel the request, which raises another event and enters this method
		// again on the same thread; holding the mutex across the handler would deadlock there.
		void Record(WebRequestEvent& event)
		{
			SeenEvent seen;
			seen.tag = event.Tag;
			seen.type = event.Type;
			seen.message = str(event.Message);
			seen.filePath = str(event.FilePath);
			if (!seen.filePath.empty()) {
				seen.fileExisted = FileSystem::FileExists(event.FilePath);
				seen.fileContents = Testing::ReadFile(seen.filePath);
			}
			if (event.Data != nullptr) {
				// Copied by size, so zero bytes inside a chunk are kept.
				seen.data.assign(static_cast<const char*>(event.Data), std::size_t(event.Size));
			}
			seen.hasResponse = bool(event.Response);
			if (event.Response && event.Type != WebRequestState::InProgress) {
				seen.status = event.Response->GetResponseCode();
				auto body = event.Response->GetBody();
				seen.body.assign(reinterpret_cast<const char*>(body.data()), body.size());
			}
			seen.onCallerThread = (std::this_thread::get_id() == callerThread);
			// Read out here because `seen` is moved into the list below.
			const bool end = (seen.type != WebRequestState::InProgress);
			{
				// Recorded before the extra handler runs, so that events it causes come after it.
				std::lock_guard<std::mutex> lock(_lock);
				_events.push_back(std::move(seen));
			}
			if (onEvent) {
				onEvent(event);
			}
			// Counted only after onEvent, so WaitForEnds() cannot return while the handler still
			// works, for instance while it copies a file the test reads next. InProgress events
			// notify too, but the waiting predicate simply finds the count unchanged.
			std::lock_guard<std::mutex> lock(_lock);
			_handledEnds += (end ? 1 : 0);
			_changed.notify_all();
		}

		std::mutex _lock;
		std::condition_variable _changed;
		std::vector<SeenEvent> _events;
		// Can lag behind the ends stored in _events while a handler is running.
		std::size_t _handledEnds = 0;
	};

	/** Files given to a callback are removed right after it returns, on the worker thread. */
	bool WaitUntilGone(const std::string& path)
	{
		// 1000 tries of 10 ms give the worker about 10 seconds.
		for (int i = 0; i < 1000; i++) {
			if (!FileSystem::FileExists(view(path))) {
				return true;
			}
			std::this_thread::sleep_for(10ms);
		}
		return false;
	}

	/** Threads of this process named `name`. */
	std::size_t ThreadsNamed(const std::string& name)
	{
		// Relies on the Linux /proc file system, where each thread has a folder with its name and
		// a newline in "comm". The kernel keeps at most 15 characters of a name, so a longer
		// `name` would never match.
		std::size_t count = 0;
		for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
			if (Testing::ReadFile(entry.path().string() + "/comm") == name + "\n") {
				count++;
			}
		}
		return count;
	}

	/** Waits until no thread of this process is named `name` any more. */
	bool WaitUntilNoThreadNamed(const std::string& name)
	{
		// 400 tries of 25 ms, about 10 seconds in all.
		for (int i = 0; i < 400; i++) {
			if (ThreadsNamed(name) == 0) {
				return true;
			}
			std::this_thread::sleep_for(25ms);
		}
		return false;
	}

	// The cast is unchecked: the session must be an asynchronous one made by
	// WebSessionFactoryCURL.
	WebSessionAsyncCURL& Impl(WebSessionAsync& session)
	{
		return *static_cast<WebSessionAsyncCURL*>(session.GetImpl());
	}

	/** The worker ends by itself once it has nothing to do. */
	bool WaitForIdleWorker(WebSessionAsync& session)
	{
		// Polled because the worker may still be running for a while after its last callback. The
		// limit is about 10 seconds.
		for (int i = 0; i < 400; i++) {
			if (!Impl(session).IsWorkerRunning()) {
				return true;
			}
			std::this_thread::sleep_for(25ms);
		}
		return false;
	}
}

// Both kinds of session can be wrapped around either implementation, so a mismatch shows only at
// run time: the call returns an empty request and traces an assertion.
TEST(WebSessionTest, SessionsRefuseTheOtherKindOfRequest)
{
	WebSessionFactoryCURL factory;
	WebSession sync = factory.CreateSession();
	WebSessionAsync async = factory.CreateSessionAsync();
	EXPECT_EQ(sync.GetImpl()->GetNativeHandle(), nullptr);

	Testing::LogCapture capture;
	WebSessionAsync syncAsAsync(WebSessionImplPtr(sync.GetImpl()));
	EXPECT_FALSE(syncAsAsync.CreateRequestAsync("http://127.0.0.1/", {}, 1));
	EXPECT_TRUE(capture.contains(TraceLevel::Assert, "Cannot be called in synchronous sessions"));

	WebSession asyncAsSync(WebSessionImplPtr(async.GetImpl()));
	EXPECT_FALSE(asyncAsSync.CreateRequest("http://127.0.0.1/"));
	EXPECT_TRUE(capture.contains(TraceLevel::Assert, "Cannot be called in asynchronous sessions"));
	// One assertion for each of the two wrong calls and no further ones.
	EXPECT_EQ(capture.count(TraceLevel::Assert), 2u);
}

TEST(WebSessionTest, DefaultHeadersAreCopiedIntoNewRequests)
{
	WEB_TEST_SERVER(server);
	WebSession session = WebSessionFactoryCURL().CreateSession();
	session.SetDefaultHeader("X-Session", "one");
	WebRequest first = session.CreateRequest(view(server.url("/echo")));
	session.SetDefaultHeader("X-Session", "two");
	session.SetDefaultHeader("User-Agent", "");
	WebRequest second = session.CreateRequest(view(server.url("/echo")));

	// Both requests run after the last header change, so the difference between their echoes can
	// only come from the moment each was created.
	ASSERT_EQ(first.Execute().State, WebRequestState::Completed);
	ASSERT_EQ(second.Execute().State, WebRequestState::Completed);
	std::string firstEcho = str(first.GetResponse().AsString());
	std::string secondEcho = str(second.GetResponse().AsString());
	// The server writes its report with json.dumps, which puts a space after the comma; the
	// searched text has to match that exactly.
	EXPECT_NE(firstEcho.find(R"(["X-Session", "one"])"), std::string::npos) << firstEcho;
	EXPECT_NE(firstEcho.find(R"(["User-Agent", "Haxel::IO::WebRequest"])"), std::string::npos) << firstEcho;
	EXPECT_NE(secondEcho.find(R"(["X-Session", "two"])"), std::string::npos) << secondEcho;
	// The empty User-Agent default has to replace the built-in one that the first request sent.
	EXPECT_EQ(secondEcho.find("Haxel::IO::WebRequest"), std::string::npos) << secondEcho;
}

TEST(WebSessionTest, ProxyModes)
{
	WEB_TEST_SERVER(server);
	// Set after the server was made, because its constructor clears the proxy variables and sets
	// no_proxy to "*". With a proxy on a closed port, a request that follows the environment fails
	// and one that ignores it gets through.
	const std::string deadProxy = "http://127.0.0.1:" + std::to_string(WebTesting::ClosedPort());
	::setenv("http_proxy", deadProxy.c_str(), 1);
	::unsetenv("no_proxy");
	struct Case
	{
		WebProxyMode mode;
		std::string proxy;
		std::string url;
		WebRequestState state;
		std::string body;
	};
	// System takes the dead proxy from the environment and fails. Disabled goes straight to the
	// server. Custom overrides the environment and uses the test server as proxy, which answers
	// 407 without credentials; the target on port 1 is never contacted.
	const Case cases[] = {
		{WebProxyMode::System, "", server.url("/text"), WebRequestState::Failed, ""},
		{WebProxyMode::Disabled, "", server.url("/text"), WebRequestState::Completed, "hello world"},
		{WebProxyMode::Custom, server.url(""), "http://127.0.0.1:1/far", WebRequestState::Unauthorized, ""},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(int(c.mode));
		WebSession session = WebSessionFactoryCURL().CreateSession();
		EXPECT_TRUE(session.SetProxy(WebProxySettings{c.mode, view(c.proxy)}));
		WebRequest request = session.CreateRequest(view(c.url));
		WebRequest::Result result = request.Execute();
		EXPECT_EQ(result.State, c.state) << str(result.Message);
		if (c.state == WebRequestState::Completed) {
			EXPECT_EQ(str(request.GetResponse().AsString()), c.body);
		}
	}
	// The environment belongs to the whole process, so the dead proxy must not stay for later
	// tests. The loop uses only EXPECT checks, which do not leave the test early.
	WebTesting::ClearProxyEnvironment();
}

// Waiting for the idle worker between the rounds makes the second ExecuteAsync() start a worker
// anew on the same session.
TEST(WebSessionTest, RunsRequestsOnAWorkerThatComesAndGoes)
{
	WEB_TEST_SERVER(server);
	WebSessionAsync session = WebSessionFactoryCURL().CreateSessionAsync();
	EventLog log;
	for (int round = 0; round < 2; round++) {
		SCOPED_TRACE(round);
		WebRequestAsync request = session.CreateRequestAsync(view(server.url("/text")), log.Callback(), 40 + round);
		ASSERT_TRUE(request);
		EXPECT_NE(session.GetImpl()->GetNativeHandle(), nullptr);
		EXPECT_EQ(request.GetState(), WebRequestState::Idle);
		ASSERT_TRUE(request.ExecuteAsync());
		ASSERT_TRUE(log.WaitForEnds(std::size_t(round + 1)));
		EXPECT_EQ(request.GetState(), WebRequestState::Completed);
		EXPECT_EQ(str(request.GetResponse().AsString()), "hello world");
		ASSERT_TRUE(WaitForIdleWorker(session)) << "the worker ends when it has no work";
	}
	auto events = log.Events();
	// Two rounds with a start and an end each. The start is raised inside ExecuteAsync() on the
	// calling thread, the end on the worker; round 1 has the tag 41 and the events 2 and 3.
	ASSERT_EQ(events.size(), 4u);
	for (int round = 0; round < 2; round++) {
		const SeenEvent& started = events[std::size_t(round * 2)];
		const SeenEvent& ended = events[std::size_t(round * 2 + 1)];
		EXPECT_EQ(started.type, WebRequestState::InProgress);
		EXPECT_EQ(started.tag, 40 + round);
		EXPECT_TRUE(started.onCallerThread);
		EXPECT_EQ(ended.type, WebRequestState::Completed);
		EXPECT_EQ(ended.tag, 40 + round);
		EXPECT_FALSE(ended.onCallerThread);
		EXPECT_EQ(ended.status, 200);
		EXPECT_EQ(ended.body, "hello world");
		EXPECT_EQ(ended.message, "");
	}
}

// The same request object runs twice, with its data set only once. Body and counters must start
// afresh while the payload is sent again.
TEST(WebSessionTest, RunningAgainCountsOnlyTheNewTransfer)
{
	WEB_TEST_SERVER(server);
	WebSessionAsync session = WebSessionFactoryCURL().CreateSessionAsync();
	EventLog log;
	WebRequestAsync request = session.CreateRequestAsync(view(server.url("/echo")), log.Callback(), 12);
	request.SetData("payload", "text/plain");
	for (std::size_t run = 1; run <= 2; run++) {
		SCOPED_TRACE(run);
		ASSERT_TRUE(request.ExecuteAsync());
		ASSERT_TRUE(log.WaitForEnds(run));
		// A copy, not a reference, since Events() returns a temporary list.
		const SeenEvent completed = log.Events().back();
		ASSERT_EQ(completed.type, WebRequestState::Completed) << completed.message;
		EXPECT_NE(completed.body.find("\"body\": \"payload\""), std::string::npos) << completed.body;
		EXPECT_EQ(request.GetBytesReceived(), std::int64_t(completed.body.size()));
		// "payload" has 7 bytes; 14 in the second run would mean that the first was still counted.
		EXPECT_EQ(request.GetBytesSent(), 7);
	}
}

TEST(WebSessionTest, ReportsFailuresThroughTheCallback)
{
	WEB_TEST_SERVER(server);
	WebSessionAsync session = WebSessionFactoryCURL().CreateSessionAsync();
	struct Case
	{
		std::string url;
		const char* message;
	};
	// A reply with an error status ends in Failed just like a connection that cannot be made. The
	// second text is only the beginning of the message, because details follow the slash.
	const Case cases[] = {
		{server.url("/status?code=404"), "Error 404 (Not Found)"},
		{"http://127.0.0.1:" + std::to_string(WebTesting::ClosedPort()) + "/", "Couldn't connect to server / "},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.url);
		EventLog log;
		WebRequestAsync request = session.CreateRequestAsync(view(c.url), log.Callback(), 7);
		ASSERT_TRUE(request.ExecuteAsync());
		ASSERT_TRUE(log.WaitForEnds(1));
		auto events = log.Events();
		ASSERT_EQ(events.size(), 2u);
		EXPECT_EQ(events[1].type, WebRequestState::Failed);
		// rfind() with position 0 can match only at the start, so this tests for a prefix.
		EXPECT_EQ(events[1].message.rfind(c.message, 0), 0u) << events[1].message;
		EXPECT_EQ(request.GetState(), WebRequestState::Failed);
	}
}

TEST(WebSessionTest, CancelledRequestsNeverComplete)
{
	WEB_TEST_SERVER(server);
	WebSessionAsync session = WebSessionFactoryCURL().CreateSessionAsync();

	// Cancelled at once: before the worker took the start, or while the server still waits.
	EventLog log;
	WebRequestAsync request = session.CreateRequestAsync(view(server.url("/slow?s=1")), log.Callback(), 3);
	ASSERT_TRUE(request.ExecuteAsync());
	request.Cancel();
	// No wait is needed: Cancel() sets the state and raises its event before it returns.
	EXPECT_EQ(request.GetState(), WebRequestState::Cancelled);
	// Only the worker raises a started request's later events, and it has ended: nothing more can come.
	ASSERT_TRUE(WaitForIdleWorker(session));
	EXPECT_EQ(log.Types(), (std::vector<WebRequestState>{WebRequestState::InProgress, WebRequestState::Cancelled}));
	EXPECT_TRUE(log.Events()[1].onCallerThread);

	// Cancelled from the InProgress callback itself: the removal follows the addition.
	EventLog inCallback;
	// InProgress is raised inside ExecuteAsync(), so this cancels the request before that call has
	// returned.
	inCallback.onEvent = [](WebRequestEvent& event) {
		if (event.Type == WebRequestState::InProgress) {
			event.Request->Cancel();
		}
	};
	WebRequestAsync second = session.CreateRequestAsync(view(server.url("/slow?s=1")), inCallback.Callback(), 4);
	// Still succeeds, although the request is already cancelled when the call returns.
	ASSERT_TRUE(second.ExecuteAsync());
	ASSERT_TRUE(WaitForIdleWorker(session));
	EXPECT_EQ(inCallback.Types(), (std::vector<WebRequestState>{WebRequestState::InProgress, WebRequestState::Cancelled}));

	// A request that never started.
	EventLog idle;
	WebRequestAsync never = session.CreateRequestAsync(view(server.url("/text")), idle.Callback(), 5);
	never.Cancel();
	// Without a start there is no InProgress event, only the cancellation.
	EXPECT_EQ(idle.Types(), (std::vector<WebRequestState>{WebRequestState::Cancelled}));
	EXPECT_EQ(never.GetState(), WebRequestState::Cancelled);

	// The session still works afterwards.
	EventLog after;
	WebRequestAsync third = session.CreateRequestAsync(view(server.url("/text")), after.Callback(), 6);
	ASSERT_TRUE(third.ExecuteAsync());
	ASSERT_TRUE(after.WaitForEnds(1));
	EXPECT_EQ(after.Types().back(), WebRequestState::Completed);
}

TEST(WebSessionTest, AuthenticatesAfterAChallenge)
{
	WEB_TEST_SERVER(server);
	struct Case
	{
		WebProxyMode mode;
		std::string url;
		bool proxy;
		WebCredentials credentials;
		std::string body;
	};
	// The first case is refused by the server itself with 401, the second with 407 by the same
	// server in the role of a proxy. Nothing has to listen on port 1, since the proxy answers by
	// itself.
	const Case cases[] = {
		{WebProxyMode::System, server.url("/auth"), false, {"user", "pass"}, "welcome"},
		{WebProxyMode::Custom, "http://127.0.0.1:1/far/away", true, {"proxyuser", "proxypass"}, "via proxy http://127.0.0.1:1/far/away"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.url);
		// The server's constructor set no_proxy to "*", which would exempt every host from the
		// custom proxy.
		if (c.mode == WebProxyMode::Custom) {
			::unsetenv("no_proxy");
		}
		WebSessionAsync session = WebSessionFactoryCURL().CreateSessionAsync();
		EXPECT_TRUE(session.SetProxy(WebProxySettings{c.mode, view(c.mode == WebProxyMode::Custom ? server.url("") : "")}));
		EventLog log;
		WebRequestAsync request = session.CreateRequestAsync(view(c.url), log.Callback(), 9);
		ASSERT_TRUE(request.ExecuteAsync());
		// Unauthorized counts as an end, since it is not InProgress.
		ASSERT_TRUE(log.WaitForEnds(1));
		auto events = log.Events();
		ASSERT_EQ(events.back().type, WebRequestState::Unauthorized);
		EXPECT_EQ(events.back().message, c.proxy ? "Proxy Authentication Required" : "Unauthorized");
		EXPECT_EQ(events.back().status, c.proxy ? 407 : 401);
		EXPECT_EQ(request.GetState(), WebRequestState::Unauthorized);

		WebAuthChallengePtr challenge = request.GetAuthChallenge();
		ASSERT_TRUE(challenge);
		EXPECT_EQ(challenge->IsProxy(), c.proxy);
		// Continues the same request without another ExecuteAsync(), so the next end in the log is
		// the second.
		challenge->Authenticate(c.credentials);
		ASSERT_TRUE(log.WaitForEnds(2));
		events = log.Events();
		EXPECT_EQ(events.back().type, WebRequestState::Completed) << events.back().message;
		EXPECT_EQ(events.back().body, c.body) << "nothing of the refusal stays in the body";
		// Only the accepted reply counts. "welcome" and the refusal "go away" have 7 bytes each,
		// so a sum over both would show as 14.
		EXPECT_EQ(request.GetBytesReceived(), std::int64_t(c.body.size()));
		WebTesting::ClearProxyEnvironment();
	}
}

TEST(WebSessionTest, ChallengeOfAGoneRequestIsRefused)
{
	WEB_TEST_SERVER(server);
	WebSessionAsync session = WebSessionFactoryCURL().CreateSessionAsync();
	EventLog log;
	// Outlives the request of the inner block without keeping it alive; otherwise Authenticate()
	// would find the request and trace no assertion.
	WebAuthChallengePtr challenge;
	{
		WebRequestAsync request = session.CreateRequestAsync(view(server.url("/auth")), log.Callback(), 1);
		ASSERT_TRUE(request.ExecuteAsync());
		ASSERT_TRUE(log.WaitForEnds(1));
		challenge = request.GetAuthChallenge();
		ASSERT_TRUE(challenge);
	}
	Testing::LogCapture capture;
	challenge->Authenticate({"user", "pass"});
	EXPECT_TRUE(capture.contains(TraceLevel::Assert, "The request of this challenge no longer exists"));
}

TEST(WebSessionTest, HandsTheDownloadedFileToTheCallback)
{
	WEB_TEST_SERVER(server);
	Testing::TempDir folder;
	WebSessionAsync session = WebSessionFactoryCURL().CreateSessionAsync();
	session.SetDownloadFolder(view(folder.path()));
	EventLog log;
	const std::string kept = folder.file("kept.bin");
	// The copy has to be made inside the callback, because the original is removed after it.
	// WaitForEnds() returns only once this handler is done, so the copy is complete when the test
	// reads it.
	log.onEvent = [&](WebRequestEvent& event) {
		if (event.Type == WebRequestState::Completed) {
			EXPECT_TRUE(FileSystem::Copy(event.FilePath, view(kept)));
		}
	};
	WebRequestAsync request = session.CreateRequestAsync(view(server.url("/bytes?n=70000")), log.Callback(), 2);
	request.SetResponseMode(WebResponseMode::File);
	ASSERT_TRUE(request.ExecuteAsync());
	// The counters may be read while the worker runs the transfer.
	while (!log.WaitForEnds(1, 1ms)) {
		// Only upper bounds, as the reading can fall anywhere within the transfer. The exact
		// values are checked after the end.
		EXPECT_LE(request.GetBytesReceived(), 70000);
		EXPECT_LE(request.GetBytesToReceive(), 70000);
		EXPECT_EQ(request.GetBytesSent(), 0);
	}
	EXPECT_EQ(request.GetBytesReceived(), 70000);
	EXPECT_EQ(request.GetBytesToReceive(), 70000);
	auto events = log.Events();
	ASSERT_EQ(events.back().type, WebRequestState::Completed);
	const SeenEvent& completed = events.back();
	EXPECT_EQ(str(FileSystem::GetDirectoryName(view(completed.filePath))), folder.path());
	EXPECT_TRUE(completed.fileExisted);
	EXPECT_EQ(completed.fileContents.size(), 70000u);
	EXPECT_TRUE(WaitUntilGone(completed.filePath)) << "removed once the callback returned";
	// Compared inside EXPECT_TRUE so that a failure does not print 70000 bytes twice.
	EXPECT_TRUE(Testing::ReadFile(kept) == completed.fileContents);
}

TEST(WebSessionTest, StreamsChunksToTheCallback)
{
	WEB_TEST_SERVER(server);
	WebSessionAsync session = WebSessionFactoryCURL().CreateSessionAsync();
	EventLog log;
	WebRequestAsync request = session.CreateRequestAsync(view(server.url("/chunked?n=250000")), log.Callback(), 8);
	request.SetResponseMode(WebResponseMode::Streamed);
	ASSERT_TRUE(request.ExecuteAsync());
	ASSERT_TRUE(log.WaitForEnds(1));
	std::string streamed;
	std::size_t chunks = 0;
	for (const SeenEvent& event : log.Events()) {
		if (!event.data.empty()) {
			// Chunks arrive as InProgress events with data, so they never satisfy WaitForEnds().
			EXPECT_EQ(event.type, WebRequestState::InProgress);
			EXPECT_TRUE(event.hasResponse);
			EXPECT_FALSE(event.onCallerThread);
			streamed += event.data;
			chunks++;
		}
	}
	// The server writes pieces of 1000 bytes, but the client may receive them joined or split
	// differently, so no exact number is expected.
	EXPECT_GT(chunks, 1u);
	EXPECT_TRUE(streamed == std::string(250000, 'c'));
	EXPECT_EQ(log.Types(), (std::vector<WebRequestState>{WebRequestState::InProgress, WebRequestState::Completed}));
	EXPECT_EQ(str(request.GetResponse().AsString()), "") << "streamed bodies are not kept";
	EXPECT_EQ(request.GetBytesReceived(), 250000);
}

TEST(WebSessionTest, FailedPreparationIsReportedAtOnce)
{
	Testing::TempDir folder;
	WebSessionAsync session = WebSessionFactoryCURL().CreateSessionAsync();
	// Nothing creates this folder, so the temporary file for the response cannot be made there.
	session.SetDownloadFolder(view(folder.file("missing")));
	EventLog log;
	WebRequestAsync request = session.CreateRequestAsync("http://127.0.0.1:1/", log.Callback(), 11);
	request.SetResponseMode(WebResponseMode::File);
	// The failure is raised before the call returns, with no InProgress event ahead of it, so the
	// log can be read without waiting.
	EXPECT_FALSE(request.ExecuteAsync());
	auto events = log.Events();
	ASSERT_EQ(events.size(), 1u);
	EXPECT_EQ(events[0].type, WebRequestState::Failed);
	EXPECT_EQ(events[0].message, "Failed to create temporary file");
	EXPECT_TRUE(events[0].onCallerThread);
	EXPECT_FALSE(Impl(session).IsWorkerRunning());
}

TEST(WebSessionTest, ARunningRequestCannotStartAgain)
{
	WEB_TEST_SERVER(server);
	WebSessionAsync session = WebSessionFactoryCURL().CreateSessionAsync();
	EventLog log;
	// The server's delay of half a second leaves time for the second start while the first still
	// runs.
	WebRequestAsync request = session.CreateRequestAsync(view(server.url("/slow?s=0.5")), log.Callback(), 1);
	ASSERT_TRUE(request.ExecuteAsync());
	{
		Testing::LogCapture capture;
		EXPECT_FALSE(request.ExecuteAsync());
		EXPECT_TRUE(capture.contains(TraceLevel::Assert, "Cannot be called while the request is in progress"));
	}
	// The refused start must leave the running transfer alone: one start, one end and the full
	// body.
	ASSERT_TRUE(log.WaitForEnds(1));
	EXPECT_EQ(log.Types(), (std::vector<WebRequestState>{WebRequestState::InProgress, WebRequestState::Completed}));
	EXPECT_EQ(log.Events().back().body, "slow");
}

TEST(WebSessionTest, TransfersOutliveTheirCallersReferences)
{
	WEB_TEST_SERVER(server);
	// Declared outside the inner block because callbacks still reach it after the session and
	// requests went out of scope.
	EventLog log;
	// Thread names are looked up in the whole process, so a leftover worker would blur the check
	// at the end.
	ASSERT_TRUE(WaitUntilNoThreadNamed("Web worker")) << "a worker of an earlier test ends first";
	{
		WebSessionAsync session = WebSessionFactoryCURL().CreateSessionAsync();
		for (int i = 0; i < 3; i++) {
			// This handle goes away at the end of each round, while the server still holds back
			// its reply for 0.3 seconds.
			WebRequestAsync request = session.CreateRequestAsync(view(server.url("/slow?s=0.3")), log.Callback(), i);
			ASSERT_TRUE(request.ExecuteAsync());
		}
	}
	// The last references to the requests and the session are dropped on the worker thread.
	ASSERT_TRUE(log.WaitForEnds(3));
	// The transfers overlap and their ends may come in any order, so events are checked by state
	// and not by position.
	for (const SeenEvent& event : log.Events()) {
		if (event.type != WebRequestState::InProgress) {
			EXPECT_EQ(event.type, WebRequestState::Completed);
			EXPECT_EQ(event.body, "slow");
		}
	}
	// With its last work done the worker drops the session and ends; the test ends after it.
	EXPECT_TRUE(WaitUntilNoThreadNamed("Web worker"));
}

TEST(WebSessionTest, ManyThreadsShareTheDefaultSession)
{
	WEB_TEST_SERVER(server);
	// Counted on four threads at once. Checks are made only after all were joined, where 4 threads
	// with 5 requests each must give 20.
	std::atomic<int> completed{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([&] {
			for (int i = 0; i < 5; i++) {
				WebRequest request = WebSession::GetDefault().CreateRequest(view(server.url("/text")));
				if (request.Execute().State == WebRequestState::Completed && str(request.GetResponse().AsString()) == "hello world") {
					completed++;
				}
			}
		});
	}
	for (std::thread& thread : threads) {
		thread.join();
	}
	EXPECT_EQ(completed.load(), 20);
}

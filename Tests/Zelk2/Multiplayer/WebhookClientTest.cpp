// The webhook client against an HTTP server on 127.0.0.1: the event objects and post bodies byte for
// byte (on the date seam), batches and their pace, the service's rate limits and refusals, an
// unreachable endpoint, the queue's limit and the delivery after the stop. Pauses go through the
// service pause seam, which moves the clock seam on instead of sleeping.

#include <Shared/Base/DateTime.h>
#include <Vorn/Base/Clock.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/ServicePause.h>
#include <Zelk2/Multiplayer/WebhookClient.h>

#include <Support/LocalHttpServer.h>
#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

using Haxel::Containers::SmallVector;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Testing::LocalHttpServer;
using Testing::str;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::WebhookClient;

namespace
{
	/** 2025-12-18T01:02:03Z. */
	constexpr std::int64_t FixedTime = 1766019723000;
	// The instant of FixedTime as the client writes it into an event object: 1766019723 seconds
	// are 20440 days and 3723 seconds, hence 01:02:03. The two constants have to change together.
	constexpr const char* FixedTimestamp = "\"timestamp\":\"2025-12-18T01:02:03Z\"";

	// One tick is a nanosecond here. Only SetUp() and fakePause() write it, so time stands still
	// unless the client pauses, and a difference between two request times is exactly the sum of
	// the pauses between them.
	std::atomic<std::uint64_t> fakeTicks{0};
	// Sum of the pauses asked for since the last reset. A test that runs several clients has to
	// reset it before each one.
	std::atomic<std::uint64_t> pausedMs{0};

	std::uint64_t fakeCounter()
	{
		return fakeTicks.load();
	}

	std::uint64_t fakeNowMs()
	{
		// SetUp()'s start value gives 1,000,000 ms; after a pause of 2500 ms this returns
		// 1,002,500.
		return fakeTicks.load() / 1000000;
	}

	void fakePause(std::int32_t milliseconds)
	{
		// The clock has to move by as much as was asked for: code that pauses until a point in
		// time would otherwise never see that point come.
		fakeTicks += std::uint64_t(milliseconds) * 1000000;
		pausedMs += std::uint64_t(milliseconds);
		// The pause takes no real time, so a caller that pauses repeatedly would keep its core
		// busy while the threads it waits for need to run.
		std::this_thread::yield();
	}

	/** The clock, date and pause seams for one test. */
	class WebhookClientTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// Each test starts at the same tick, whatever the pauses of the test before it added.
			fakeTicks = 1000000000000ull;
			pausedMs = 0;
			Vorn::Clock::SetCounterSource(fakeCounter);
			Haxel::DateTime::SetNowSource([]() -> std::int64_t { return FixedTime; });
			Zelk2::Multiplayer::ServicePause::SetPauseFunction(fakePause);
		}
		void TearDown() override
		{
			// The seams are global, so they must not outlive the test. Clients are locals of the
			// test body and are destroyed before this runs, so none of them loses the fake clock
			// in the middle of a delivery.
			Zelk2::Multiplayer::ServicePause::SetPauseFunction(nullptr);
			Haxel::DateTime::SetNowSource(nullptr);
			Vorn::Clock::SetCounterSource(nullptr);
		}

		/** A manager whose configuration names the server `name` and posts every event to `url`. */
		void configure(const std::string& name, const std::string& url)
		{
			// Comes before the client is constructed. A change made while a client exists is
			// followed by its Configure(), as in EventsThatAreNotEnabledAreNotBuilt.
			_manager.GetServerConfiguration().ServerName = Testing::view(name);
			// 4095 has the twelve lowest bits set, which enables each kind of event these tests
			// raise; a value of 0 disables them.
			_manager.GetServerConfiguration().WebhookEvents = 4095;
			_manager.GetServerConfiguration().WebhookUrl = Testing::view(url);
		}

		// Clients keep working with this object from their constructor to their destructor. As a
		// member of the fixture it outlives the clients in the test body.
		NetworkManager _manager;
	};

	// Turns a function that appends to a buffer into one that returns a string, so that both
	// escapers can be run from tables. The result is taken by its size, which keeps a zero byte
	// visible in a comparison.
	std::string escaped(void (*append)(Haxel::Containers::SmallVectorImpl<char>&, StringView), const std::string& text)
	{
		SmallVector<char, 64> buffer;
		append(buffer, Testing::view(text));
		return std::string(buffer.data(), buffer.size());
	}

	/** Holds the first request's answer until the test lets it go; answers every request with `status`. */
	class HeldService
	{
	public:
		// Blocks the server's handler, and with it the client that waits for the reply. Events
		// enqueued meanwhile pile up in the queue, which makes the batches after Release()
		// predictable. The reply itself is a default one, whatever the request holds.
		LocalHttpServer::Reply Answer(const LocalHttpServer::Request&)
		{
			std::unique_lock<std::mutex> lock(_mutex);
			// The condition is checked before waiting, so a Release() that comes ahead of the
			// first request is not lost.
			_changed.wait(lock, [this] { return _released || _answers > 0; });
			_answers++;
			return {};
		}
		void Release()
		{
			// The flag changes under the mutex; otherwise the notification could fall between a
			// waiter's check and its sleep, and the waiter would stay blocked.
			std::lock_guard<std::mutex> lock(_mutex);
			_released = true;
			_changed.notify_all();
		}

	private:
		std::mutex _mutex;
		std::condition_variable _changed;
		// Not set back, so one Release() opens the service for good. A test that needs a second
		// hold makes a second HeldService.
		bool _released = false;
		int _answers = 0;
	};

	/** The event objects of a post body, each as its text. */
	std::vector<std::string> embedsOf(const std::string& body)
	{
		// A small scanner instead of a JSON parser: the tests compare events byte for byte, and
		// parsing and writing them again would lose the exact text.
		std::vector<std::string> embeds;
		const std::string marker = "\"embeds\":[";
		std::size_t position = body.find(marker);
		// A body without the array gives an empty list; the callers notice it by the number of
		// events.
		if (position == std::string::npos) {
			return embeds;
		}
		position += marker.size();
		int depth = 0;
		// Braces and brackets inside a string are text and must not change the depth.
		bool inString = false;
		std::size_t start = position;
		for (std::size_t i = position; i < body.size(); i++) {
			const char c = body[i];
			if (inString) {
				if (c == '\\') {
					i++;
				} else if (c == '"') {
					inString = false;
				}
			} else if (c == '"') {
				inString = true;
			} else if (c == '{') {
				// Only a brace at depth 0 starts an event. For {"fields":[{"name":"a"}]} the depth
				// runs 1, 2, 1, 0, and the text is cut out once, at the last brace.
				if (depth++ == 0) {
					start = i;
				}
			} else if (c == '}') {
				if (--depth == 0) {
					embeds.push_back(body.substr(start, i - start + 1));
				}
			} else if (c == ']' && depth == 0) {
				// A bracket that closes an inner array, such as "fields", comes at depth 1 or
				// more; the one at depth 0 closes "embeds".
				break;
			}
		}
		return embeds;
	}

	// A ready-made event for Enqueue(), which posts the text as it is. The number makes a lost,
	// doubled or misplaced event show in the comparison.
	std::string eventText(std::size_t i)
	{
		return "{\"description\":\"event " + std::to_string(i) + "\"}";
	}
}

TEST_F(WebhookClientTest, TextsAreEscapedForJsonAndNamesForTheChatServicesMarkdown)
{
	const std::pair<std::string, std::string> json[] = {
		{"plain \xE2\x9C\x93 \xF0\x9F\x94\xA5", "plain \xE2\x9C\x93 \xF0\x9F\x94\xA5"},
		{"tab\tline\nreturn\r\"quote\" back\\slash", "tab\\tline\\nreturn\\\"quote\\\" back\\\\slash"},
		{std::string("\x01\x1F", 2), "\\u0001\\u001f"},
		// Not UTF-8: a cut sequence, an overlong form, a surrogate, a value beyond U+10FFFF, a stray byte.
		{"a\xC3", "a\xEF\xBF\xBD"},
		{"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
		{"\xED\xA0\x80!", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!"},
		{"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
		{"\xFF\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
	};
	for (const auto& [text, expected] : json) {
		EXPECT_EQ(escaped(Zelk2::Multiplayer::JsonEscapeString, text), expected);
	}
	const std::pair<std::string, std::string> names[] = {
		{"  Bad_Guy*~|`\\  ", "Bad\\_Guy\\*\\~\\|\\`\\\\"},
		{"\f[c:#ff0000]Red\f[/c]\nName\r", "RedName"},
	};
	for (const auto& [name, expected] : names) {
		EXPECT_EQ(escaped(WebhookClient::AppendEscapedName, name), expected);
	}
}

TEST_F(WebhookClientTest, PostsAreWholeObjectsOfTenEventsAtMostTwoSecondsApart)
{
	// Declared before the server, whose handler refers to it, and the server before the client:
	// destruction runs the other way, so the client can still deliver while it stops.
	HeldService service;
	// Requests are stamped with the fake clock, which makes the distances between them measurable
	// without real waiting.
	LocalHttpServer server([&](const LocalHttpServer::Request& request) { return service.Answer(request); }, fakeNowMs);
	ASSERT_TRUE(server.ok());
	// 79 ASCII bytes, then a two-byte character across the 80-byte limit.
	configure(std::string(79, 's') + "\xC3\xA9" + "tail", server.url("/api/webhooks/1/token"));
	{
		WebhookClient client(&_manager);
		const WebhookClient::Field fields[2] = {{"Level", "one \"two\""}, {"Players", "3"}};
		client.Enqueue(client.BuildServerStatusEmbed("Round over", fields));
		// The first post is now held by the service, so the 24 events that follow gather in the
		// queue and leave as 10, 10 and 4: four posts together with the first.
		ASSERT_TRUE(server.waitForRequests(1));
		for (std::size_t i = 1; i < 25; i++) {
			client.Enqueue(String(Testing::view(eventText(i))));
		}
		service.Release();
		// Waits for the last post before the client goes out of scope, because a stopping client
		// posts without pauses and the interval checked below would be missing.
		ASSERT_TRUE(server.waitForRequests(4));
	}
	const std::vector<LocalHttpServer::Request> requests = server.requests();
	ASSERT_EQ(requests.size(), 4u);
	// The two-byte character would take bytes 80 and 81. It does not fit as a whole, so it is left
	// out together with the tail, and 79 bytes remain.
	const std::string name(79, 's');
	EXPECT_EQ(requests[0].Method, "POST");
	EXPECT_EQ(requests[0].Target, "/api/webhooks/1/token");
	EXPECT_EQ(requests[0].Headers.at("content-type"), "application/json");
	EXPECT_EQ(requests[0].Body, "{\"username\":\"" + name + "\",\"allowed_mentions\":{\"parse\":[]},\"embeds\":[{\"description\":\"Round over\",\"fields\":["
		"{\"name\":\"Level\",\"value\":\"one \\\"two\\\"\",\"inline\":true},{\"name\":\"Players\",\"value\":\"3\",\"inline\":true}],"
		"\"footer\":{\"text\":\"" + name + "\"}," + FixedTimestamp + ",\"color\":15912558}]}");
	// Event 0 is the status event in the first request, so the numbered ones start at 1.
	std::size_t next = 1;
	for (std::size_t i = 1; i < requests.size(); i++) {
		const std::vector<std::string> embeds = embedsOf(requests[i].Body);
		EXPECT_LE(embeds.size(), WebhookClient::MaxEventsPerPost);
		for (const std::string& embed : embeds) {
			EXPECT_EQ(embed, eventText(next++));
		}
		// Measured on the fake clock, which moves only when the client pauses; without the pause
		// the difference would be 0.
		EXPECT_GE(requests[i].Time - requests[i - 1].Time, std::uint64_t(WebhookClient::PostIntervalMs));
	}
	// Reached only if each of the events 1 to 24 arrived once; the loop has already checked their
	// order.
	EXPECT_EQ(next, 25u);
}

TEST_F(WebhookClientTest, RateLimitsAreHonouredAndRefusalsDropTheBatch)
{
	struct Case
	{
		std::vector<std::pair<std::string, std::string>> Headers;
		// Expected milliseconds between the refused request and its repetition.
		std::uint64_t Waited;
	};
	// The wait is held between 1 and 30 seconds: 0.5 s is raised to 1000 ms, 120 s is lowered to
	// 30000 ms, and 2.5 s stays 2500 ms. A value that is not a number gives the lower bound, and a
	// reply without the header gives 2000 ms.
	const Case cases[] = {
		{{{"Retry-After", "0.5"}}, 1000},
		{{{"Retry-After", "120"}}, 30000},
		{{{"Retry-After", "2.5"}}, 2500},
		{{{"Retry-After", "soon"}}, 1000},
		{{}, 2000},
	};
	for (const Case& c : cases) {
		std::atomic<int> seen{0};
		LocalHttpServer server(
			[&](const LocalHttpServer::Request&) {
				LocalHttpServer::Reply reply;
				// The old value is compared, so only the first request of each case gets status
				// 429 and the second one succeeds.
				if (seen++ == 0) {
					reply.Status = 429;
					reply.Headers = c.Headers;
				}
				return reply;
			},
			fakeNowMs);
		configure("Limits", server.url("/hook"));
		WebhookClient client(&_manager);
		client.Enqueue("{}");
		ASSERT_TRUE(server.waitForRequests(2));
		const auto requests = server.requests();
		// Compared for equality, not as a minimum: any further pause between the two requests
		// would show here.
		EXPECT_EQ(requests[1].Time - requests[0].Time, c.Waited) << (c.Headers.empty() ? "none" : c.Headers[0].second);
		// The same batch is sent again, not a new or empty one.
		EXPECT_EQ(requests[1].Body, requests[0].Body);
	}

	// 404 and 500 are refusals: one attempt, then the warning.
	for (const int status : {404, 500}) {
		LocalHttpServer server([&](const LocalHttpServer::Request&) {
			LocalHttpServer::Reply reply;
			reply.Status = status;
			return reply;
		});
		configure("Refused", server.url("/hook"));
		Testing::LogCapture log;
		{
			// The scope ends with the client's destructor, which finishes the delivery; after it
			// the log and the list of requests no longer change.
			WebhookClient client(&_manager);
			client.Enqueue("{}");
			client.Enqueue("{}");
			ASSERT_TRUE(server.waitForRequests(1));
		}
		// The two events go as one batch, or as two when the sender took the first before the second was
		// queued (a loaded machine): either way each batch is tried once and its events are named.
		const std::size_t batches = server.requests().size();
		ASSERT_TRUE(batches == 1 || batches == 2) << batches;
		const std::string events = std::to_string(batches == 1 ? 2 : 1);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "Failed to deliver " + events + " webhook event(s): Request rejected (HTTP " + std::to_string(status) + ")"));
		// This wording belongs to batches given up after failed attempts; a refused batch must not
		// be reported a second time that way.
		EXPECT_FALSE(log.contains("Dropped"));
	}
}

TEST_F(WebhookClientTest, AnUnreachableEndpointIsTriedFourTimesAndTheBatchDropped)
{
	// A port that nothing listens on, and a service that closes without an answer.
	std::uint16_t closedPort = 0;
	{
		// Lives just long enough to get a port from the system. After the scope nothing listens on
		// it, so a connection there is refused.
		LocalHttpServer gone([](const LocalHttpServer::Request&) { return LocalHttpServer::Reply(); });
		closedPort = gone.port();
	}
	LocalHttpServer silent([](const LocalHttpServer::Request&) {
		LocalHttpServer::Reply reply;
		reply.How = LocalHttpServer::Reply::Drop;
		return reply;
	});
	const std::string urls[] = {"http://127.0.0.1:" + std::to_string(closedPort) + "/hook/secret-token", silent.url("/hook/secret-token")};
	for (const std::string& url : urls) {
		configure("Unreachable", url);
		Testing::LogCapture log;
		// Both endpoints run in one test, so the pauses of the first must not count for the
		// second.
		pausedMs = 0;
		WebhookClient client(&_manager);
		client.Enqueue("{}");
		// Real time on purpose: the fake clock jumps with every pause of the client and would pass
		// such a limit at once. The 30 seconds are used up only when the test fails.
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
		while (!log.contains("Dropped 1 webhook event(s) after 4 failed attempt(s)") && std::chrono::steady_clock::now() < deadline) {
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "Dropped 1 webhook event(s) after 4 failed attempt(s)")) << url;
		std::size_t failures = 0;
		for (const Testing::LogRecord& record : log.records()) {
			// Searching backwards from position 0 can match only at the start of the message,
			// which makes this a prefix test.
			failures += (record.message.rfind("Failed to deliver 1 webhook event(s): ", 0) == 0 ? 1 : 0);
			// The token in the path never reaches the log.
			EXPECT_EQ(record.message.find("secret-token"), std::string::npos) << record.message;
		}
		EXPECT_EQ(failures, 4u);
		// Each of the four failures is followed by a pause, the last one included; other pauses
		// may add to the sum, so this is a lower bound.
		EXPECT_GE(pausedMs.load(), 4u * WebhookClient::FailurePauseMs);
	}
	// The closed port is a different address, so these four requests are the attempts of the
	// second round.
	EXPECT_EQ(silent.requests().size(), 4u);
}

TEST_F(WebhookClientTest, TheHundredAndFirstEventDropsTheOldestOnce)
{
	HeldService service;
	LocalHttpServer server([&](const LocalHttpServer::Request& request) { return service.Answer(request); });
	configure("Queue", server.url("/hook"));
	Testing::LogCapture log;
	{
		WebhookClient client(&_manager);
		// Taken out of the queue at once and held by the service, so it uses up none of the
		// queue's places.
		client.Enqueue(String(Testing::view(eventText(1000))));
		ASSERT_TRUE(server.waitForRequests(1));
		// The bound is inclusive: 101 events, 0 to 100, for 100 places. The last one pushes out
		// event 0.
		for (std::size_t i = 0; i <= WebhookClient::MaxQueuedEvents; i++) {
			client.Enqueue(String(Testing::view(eventText(i))));
		}
		EXPECT_EQ(log.count(Haxel::TraceLevel::Warning), 1u);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "Webhook event queue is full, dropping the oldest event"));
		service.Release();
		// One post for the held event and ten for the 100 queued ones.
		ASSERT_TRUE(server.waitForRequests(11));
	}
	// One line, however many are dropped while the service is away: the count comes when it is back.
	std::size_t warnings = 0;
	for (const Testing::LogRecord& record : log.records()) {
		warnings += (record.level == Haxel::TraceLevel::Warning ? 1 : 0);
	}
	EXPECT_EQ(warnings, 1u);
	std::vector<std::string> posted;
	for (const LocalHttpServer::Request& request : server.requests()) {
		for (const std::string& embed : embedsOf(request.Body)) {
			posted.push_back(embed);
		}
	}
	ASSERT_EQ(posted.size(), 101u);
	{
		// A new service, because the first one stays released and would no longer hold a request.
		HeldService away;
		LocalHttpServer down([&](const LocalHttpServer::Request& request) { return away.Answer(request); });
		configure("Queue", down.url("/hook"));
		log.clear();
		WebhookClient client(&_manager);
		client.Enqueue("{}");
		ASSERT_TRUE(down.waitForRequests(1));
		// Of 1000 events 100 fit, so 900 are dropped. The first drop is reported at once, the
		// other 899 in one line when the service answers again: two warnings in all.
		for (int i = 0; i < 1000; i++) {
			client.Enqueue("{}");
		}
		away.Release();
		ASSERT_TRUE(down.waitForRequests(2));
		EXPECT_EQ(log.count(Haxel::TraceLevel::Warning), 2u);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "Webhook event queue was full, dropped 899 more event(s)"));
	}
	EXPECT_EQ(posted[0], eventText(1000));
	// Event 0 is the one missing: the newest events are kept and the oldest goes.
	EXPECT_EQ(posted[1], eventText(1));
	EXPECT_EQ(posted[100], eventText(100));
}

TEST_F(WebhookClientTest, AfterTheStopEveryQueuedEventIsPostedOnceWithoutPauses)
{
	HeldService service;
	std::atomic<int> seen{0};
	LocalHttpServer server(
		[&](const LocalHttpServer::Request& request) {
			LocalHttpServer::Reply reply = service.Answer(request);
			// One batch after the stop finds no answer: it is not tried again.
			if (++seen == 2) {
				// The reply has already passed the hold, so the second request is the first batch
				// sent after the stop.
				reply.How = LocalHttpServer::Reply::Drop;
			}
			return reply;
		},
		fakeNowMs);
	configure("Stopping", server.url("/hook"));
	Testing::LogCapture log;
	// On the heap so that the destructor can run on another thread while this one still controls
	// the service.
	auto client = std::make_unique<WebhookClient>(&_manager);
	client->Enqueue(String(Testing::view(eventText(0))));
	ASSERT_TRUE(server.waitForRequests(1));
	for (std::size_t i = 1; i <= 25; i++) {
		client->Enqueue(String(Testing::view(eventText(i))));
	}
	// The destructor sets the stop flag, says so, then waits for the delivery.
	std::thread stopper([&client] { client.reset(); });
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	// Releasing earlier would let the sender go on before the stop flag is set, and its posts
	// would then be spaced by pauses.
	while (!log.contains(Haxel::TraceLevel::Info, "Posting 25 remaining webhook event(s) before stopping") && std::chrono::steady_clock::now() < deadline) {
		std::this_thread::yield();
	}
	service.Release();
	stopper.join();

	const auto requests = server.requests();
	// The held event alone, then 25 events as 10, 10 and 5. The server also records the request it
	// left unanswered, so its ten events are found among the 26 below.
	ASSERT_EQ(requests.size(), 4u);
	std::vector<std::string> posted;
	for (const LocalHttpServer::Request& request : requests) {
		for (const std::string& embed : embedsOf(request.Body)) {
			posted.push_back(embed);
		}
	}
	ASSERT_EQ(posted.size(), 26u);
	for (std::size_t i = 0; i < posted.size(); i++) {
		EXPECT_EQ(posted[i], eventText(i));
	}
	// No pause between the posts that follow the stop.
	EXPECT_EQ(requests[3].Time, requests[1].Time);
	// Before a stop a batch gets four attempts; here one has to do, so that stopping does not drag
	// on.
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "Dropped 10 webhook event(s) after 1 failed attempt(s)"));
}

TEST_F(WebhookClientTest, ChatKillsChampionshipsAndStopsAreComposedAsTheServiceShowsThem)
{
	LocalHttpServer server([](const LocalHttpServer::Request&) { return LocalHttpServer::Reply(); });
	configure("Arena", server.url("/hook"));
	{
		WebhookClient client(&_manager);
		// 600 bytes: 509 ASCII, then characters of two bytes, so that byte 512 is inside one.
		std::string longMessage = std::string(509, 'm');
		while (longMessage.size() < 600) {
			longMessage += "\xC3\xA9";
		}
		client.OnChatMessage("Chatty_One", Testing::view(longMessage), false);
		client.OnChatMessage("Admin", "\f[c:#ff0000]  hello  \f[/c]", true);
		// Nothing is left once the tags and spaces are removed, so no event is made and the
		// expected list has no entry for it.
		client.OnChatMessage("Quiet", " \f[c:#ff0000] \f[/c] ", false);
		// The name is escaped twice: for Markdown to Victim\*, then for JSON to Victim\\*.
		client.OnPlayerRoasted("Victim*", "Killer");
		client.OnPlayerRoasted("Victim", "");
		// Seven entries, of which five are listed: the first three with medals, the next two with
		// their number, and the rest as "and 2 more". A line for one point uses the singular.
		const WebhookClient::RankingEntry ranking[] = {
			{"Gold", 30}, {"Silver", 20}, {"Bronze", 10}, {"Fourth", 1}, {"Fifth", 0}, {"Sixth", 0}, {"Seventh", 0},
		};
		client.OnChampionshipEnded("Gold", 30, ranking);
		// With no ranking only the headline is posted.
		client.OnChampionshipEnded("Alone", 1, {});
		client.OnServerStopped();
	}
	std::vector<std::string> posted;
	for (const LocalHttpServer::Request& request : server.requests()) {
		for (const std::string& embed : embedsOf(request.Body)) {
			posted.push_back(embed);
		}
	}
	const std::string footer = std::string("\"footer\":{\"text\":\"Arena\"},") + FixedTimestamp;
	// Bytes 511 and 512 are one character: the cut comes before it.
	const std::string cut = std::string(509, 'm') + "\xC3\xA9" + "\xE2\x80\xA6";
	// Some literals are split, as before "Bronze", "Fourth" and "and": B, F and a are hex digits,
	// and without the split the compiler would read them as part of the \x82 or \xA6 before them.
	const std::vector<std::string> expected = {
		"{\"description\":\"\xF0\x9F\x92\xAC\xE2\x80\x83**Chatty\\\\_One:** " + cut + "\"," + footer + ",\"color\":11056318}",
		"{\"description\":\"\xF0\x9F\x92\xAC\xE2\x80\x83\xF0\x9F\x9B\xA1\xEF\xB8\x8F\xE2\x80\x83**Admin:** hello\"," + footer + ",\"color\":11056318}",
		"{\"description\":\"\xF0\x9F\x94\xA5\xE2\x80\x83**Victim\\\\*** was roasted by **Killer**\"," + footer + ",\"color\":15895426}",
		"{\"description\":\"\xF0\x9F\x94\xA5\xE2\x80\x83**Victim** was roasted by the environment\"," + footer + ",\"color\":15895426}",
		"{\"description\":\"\xF0\x9F\x91\x91\xE2\x80\x83**Gold** won the championship with **30** points!"
		"\\n-# \xF0\x9F\xA5\x87\xE2\x80\x82Gold \xE2\x80\x94 30 points"
		"\\n-# \xF0\x9F\xA5\x88\xE2\x80\x82Silver \xE2\x80\x94 20 points"
		"\\n-# \xF0\x9F\xA5\x89\xE2\x80\x82" "Bronze \xE2\x80\x94 10 points"
		"\\n-# `4.`\xE2\x80\x82" "Fourth \xE2\x80\x94 1 point"
		"\\n-# `5.`\xE2\x80\x82" "Fifth \xE2\x80\x94 0 points"
		"\\n-# \xE2\x80\xA6" "and 2 more\"," + footer + ",\"color\":15905404}",
		"{\"description\":\"\xF0\x9F\x91\x91\xE2\x80\x83**Alone** won the championship with **1** points!\"," + footer + ",\"color\":15905404}",
		"{\"description\":\"\xF0\x9F\x94\xB4\xE2\x80\x83**Arena** has been stopped\"," + footer + ",\"color\":15895426}",
	};
	// Eight calls were made and one gave no event. The sizes have to match before the loop indexes
	// both lists.
	ASSERT_EQ(posted.size(), expected.size());
	for (std::size_t i = 0; i < expected.size(); i++) {
		EXPECT_EQ(posted[i], expected[i]) << i;
	}
}

TEST_F(WebhookClientTest, EventsThatAreNotEnabledAreNotBuilt)
{
	LocalHttpServer server([](const LocalHttpServer::Request&) { return LocalHttpServer::Reply(); });
	configure("Arena", server.url("/hook"));
	// Overrides the 4095 that configure() has set, before the client is constructed.
	_manager.GetServerConfiguration().WebhookEvents = 0;
	{
		WebhookClient client(&_manager);
		EXPECT_FALSE(client.IsEventEnabled(Zelk2::Multiplayer::WebhookEventType::ChatMessages));
		client.OnChatMessage("A", "b", false);
		client.OnPlayerRoasted("A", "B");
		client.OnChampionshipEnded("A", 1, {});
		client.OnServerStopped();
		// Reconfigured without a URL, what is queued goes nowhere.
		_manager.GetServerConfiguration().WebhookUrl = "";
		// Applies the changed configuration to the running client.
		client.Configure();
		// Enqueue() is given a finished text without an event type, so the disabled types cannot
		// be what holds this one back.
		client.Enqueue("{}");
	}
	EXPECT_TRUE(server.requests().empty());
}

TEST_F(WebhookClientTest, RepliesAreClassifiedByStatusAndRetryAfter)
{
	using Action = WebhookClient::ReplyAction;
	struct Case
	{
		std::int32_t Status;
		// Tells a reply without the header from one whose header has no usable value.
		bool HasRetryAfter;
		const char* RetryAfter;
		Action Expected;
		std::int32_t Delay;
	};
	// Only 2xx counts as delivered. Status 0, 1xx and 3xx are failures worth another attempt after
	// the pause; 4xx and 5xx are final, even a 503 that names a time, and only 429 asks for a
	// delay. That delay stays within 1000 and 30000 ms: 30.5 and inf give the upper bound, -7 and
	// nan the lower.
	const Case cases[] = {
		{200, false, "", Action::Delivered, 0},
		{204, false, "", Action::Delivered, 0},
		{0, false, "", Action::Failed, WebhookClient::FailurePauseMs},
		{101, false, "", Action::Failed, WebhookClient::FailurePauseMs},
		{302, false, "", Action::Failed, WebhookClient::FailurePauseMs},
		{400, false, "", Action::Rejected, 0},
		{503, true, "5", Action::Rejected, 0},
		{429, true, "1", Action::RetryLater, 1000},
		{429, true, "30", Action::RetryLater, 30000},
		{429, true, "30.5", Action::RetryLater, 30000},
		{429, true, "nan", Action::RetryLater, 1000},
		{429, true, "inf", Action::RetryLater, 30000},
		{429, true, "-7", Action::RetryLater, 1000},
		{429, true, "", Action::RetryLater, 1000},
	};
	for (const Case& c : cases) {
		// Stores the case as a fuzzer input: status low byte first, a flag byte, then the header's
		// text. 429 is 0x1AD and gives the bytes AD 01.
		Testing::KeepFuzzSeed("WebhookReplyFuzzer", std::string{char(c.Status & 0xFF), char(c.Status >> 8), char(c.HasRetryAfter ? 1 : 0)} + c.RetryAfter);
		const WebhookClient::ReplyOutcome outcome = WebhookClient::ClassifyReply(c.Status, c.HasRetryAfter, c.RetryAfter);
		EXPECT_EQ(outcome.Action, c.Expected) << c.Status << " " << c.RetryAfter;
		EXPECT_EQ(outcome.DelayMs, c.Delay) << c.Status << " " << c.RetryAfter;
	}
}

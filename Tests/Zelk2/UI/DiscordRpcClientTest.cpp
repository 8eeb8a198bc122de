// The rich-presence client against a chat client of the test's own on a Unix socket: the socket
// paths tried and where, the handshake, presence requests and their texts, the user taken from a
// DISPATCH, pings, frames too large or cut short, and the connection closed by either side.

#include "Fixtures/FakeChatServer.h"

#include <Support/TestRequirements.h>
#include <Support/TestSupport.h>

#include <Zelk2/Resources/JsonDocument.h>
#include <Zelk2/UI/DiscordRpcClient.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using ChatTesting::ChatFrame;
using ChatTesting::FakeChatServer;
using Haxel::Containers::String;
using Testing::str;
using Zelk2::UI::DiscordRpcClient;
using Zelk2::UI::RichPresence;

namespace
{
	/** Sets the folder variables the client reads for its lifetime, and restores them afterwards. */
	class FolderVariables
	{
	public:
		FolderVariables(std::initializer_list<std::pair<const char*, const char*>> values)
		{
			for (const char* name : Names) {
				const char* value = std::getenv(name);
				_saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
				::unsetenv(name);
			}
			for (const auto& [name, value] : values) {
				::setenv(name, value, 1);
			}
		}
		~FolderVariables()
		{
			for (const auto& [name, value] : _saved) {
				if (value.has_value()) {
					::setenv(name, value->c_str(), 1);
				} else {
					::unsetenv(name);
				}
			}
		}

	private:
		static constexpr const char* Names[] = {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"};
		std::vector<std::pair<const char*, std::optional<std::string>>> _saved;
	};

	class DiscordRpcClientTest : public ::testing::Test
	{
	protected:
		~DiscordRpcClientTest() override
		{
			client.Disconnect();
		}

		/** Connects to `chat`, takes the handshake and returns it. */
		std::optional<ChatFrame> connect(FakeChatServer& chat, const char* clientId = "123456789012345678")
		{
			if (!chat.listening || !client.Connect(clientId) || !chat.accept()) {
				return std::nullopt;
			}
			return chat.receive();
		}

		/** Sends `presence` and returns the request's payload. */
		std::string request(FakeChatServer& chat, const RichPresence& presence)
		{
			client.SetRichPresence(presence);
			const std::optional<ChatFrame> frame = chat.receive();
			EXPECT_TRUE(frame.has_value());
			EXPECT_EQ(frame.has_value() ? frame->opcode : 99u, 1u);
			return frame.has_value() ? frame->payload : std::string();
		}

		/** Waits until the client holds user `id`. */
		bool waitForUser(std::uint64_t id)
		{
			return FakeChatServer::waitFor([&] { return client.GetUserId() == id; });
		}

		DiscordRpcClient& client = DiscordRpcClient::Get();
	};

	std::string activityOf(std::uint32_t nonce, const std::string& activity)
	{
		return "{\"cmd\":\"SET_ACTIVITY\",\"nonce\":" + std::to_string(nonce) + ",\"args\":{\"pid\":" + std::to_string(::getpid()) +
			",\"activity\":{" + activity + "}}}";
	}

	/** Where the chat client may place its socket, in the order they are tried: four folders, ten indexes each. */
	const char* const SocketFolders[] = {"", "app/com.discordapp.Discord", "snap.discord-canary", "snap.discord"};
	std::string candidate(std::int32_t n)
	{
		const std::string folder = SocketFolders[n / 10];
		return (folder.empty() ? folder : folder + "/") + "discord-ipc-" + std::to_string(n % 10);
	}

	std::string dispatch(const std::string& user)
	{
		return "{\"cmd\":\"DISPATCH\",\"evt\":\"READY\",\"data\":{\"user\":" + user + "}}";
	}
}

TEST_F(DiscordRpcClientTest, FortyPathsAreTriedInTheFirstFolderThatIsSet)
{
	{
		FolderVariables folders({{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", "/run/t"}, {"TEMP", "/ignored"}});
		bool fromRuntimeDir = true;
		EXPECT_EQ(str(DiscordRpcClient::GetSocketFolder(&fromRuntimeDir)), "/run/t") << "an empty XDG_RUNTIME_DIR is passed over";
		EXPECT_FALSE(fromRuntimeDir);
	}
	{
		FolderVariables folders({{"TEMP", "/t4"}});
		EXPECT_EQ(str(DiscordRpcClient::GetSocketFolder()), "/t4");
	}
	{
		FolderVariables folders({});
		EXPECT_EQ(str(DiscordRpcClient::GetSocketFolder()), "/tmp");
		Testing::TempDir fallback;
		DiscordRpcClient::SetFallbackFolder(Testing::view(fallback.path()));
		EXPECT_EQ(str(DiscordRpcClient::GetSocketFolder()), fallback.path());
		// The last fallback is tried as every other shared folder, and nothing is made there.
		EXPECT_FALSE(client.Connect("1"));
		EXPECT_TRUE(std::filesystem::is_empty(fallback.path()));
		DiscordRpcClient::SetFallbackFolder({});
	}

	String paths[DiscordRpcClient::CandidatePathCount];
	DiscordRpcClient::GetCandidatePaths("/r", paths);
	for (std::int32_t n = 0; n < DiscordRpcClient::CandidatePathCount; n++) {
		EXPECT_EQ(str(paths[n]), "/r/" + candidate(n)) << n;
	}
	EXPECT_EQ(str(paths[0]), "/r/discord-ipc-0");
	EXPECT_EQ(str(paths[9]), "/r/discord-ipc-9");
	EXPECT_EQ(str(paths[10]), "/r/app/com.discordapp.Discord/discord-ipc-0");
	EXPECT_EQ(str(paths[20]), "/r/snap.discord-canary/discord-ipc-0");
	EXPECT_EQ(str(paths[39]), "/r/snap.discord/discord-ipc-9");

	// A path that does not fit the socket address is skipped rather than cut to another name.
	const std::string deep(90, 'd');
	DiscordRpcClient::GetCandidatePaths(Testing::view("/" + deep), paths);
	EXPECT_EQ(paths[0].size(), 1u + 90u + 14u);
	EXPECT_TRUE(paths[10].empty());
	EXPECT_TRUE(paths[39].empty());
}

TEST_F(DiscordRpcClientTest, TheFourthPathConnectsAndTheHandshakeComesFirst)
{
	FakeChatServer chat(3);
	// Sockets left behind at the indexes before refuse; one further on is never reached.
	for (std::int32_t n = 0; n < 3; n++) {
		ASSERT_EQ(chat.placeSocket(candidate(n), false), 0);
	}
	const int later = chat.placeSocket(candidate(4));
	ASSERT_GE(later, 0);
	const std::optional<ChatFrame> handshake = connect(chat, "4\"2");
	ASSERT_TRUE(handshake.has_value());
	EXPECT_EQ(handshake->opcode, 0u);
	EXPECT_EQ(handshake->payload, "{\"v\":1,\"client_id\":\"4\\\"2\"}");
	EXPECT_TRUE(client.IsConnected());
	EXPECT_FALSE(FakeChatServer::cameTo(later));

	// Connecting again changes nothing: no second handshake, and the requests count on.
	EXPECT_EQ(request(chat, RichPresence{}), activityOf(1, "\"assets\":{}"));
	EXPECT_TRUE(client.Connect("999"));
	EXPECT_EQ(request(chat, RichPresence{}), activityOf(2, "\"assets\":{}"));
}

TEST_F(DiscordRpcClientTest, EveryPathIsReachedInItsTurnAndTheFirstThatAcceptsIsKept)
{
	for (std::int32_t n = 0; n < DiscordRpcClient::CandidatePathCount; n++) {
		FakeChatServer chat(n % 10, std::string(SocketFolders[n / 10]));
		const int next = (n + 1 < DiscordRpcClient::CandidatePathCount ? chat.placeSocket(candidate(n + 1)) : -1);
		ASSERT_TRUE(connect(chat).has_value()) << candidate(n);
		if (next >= 0) {
			EXPECT_FALSE(FakeChatServer::cameTo(next)) << candidate(n + 1) << " tried after " << candidate(n) << " accepted";
		}
		client.Disconnect();
	}
}

TEST_F(DiscordRpcClientTest, TheHandshakeGoesAheadOfAnyPresenceAndMessagesNeverInterleave)
{
	FakeChatServer chat;
	ASSERT_TRUE(chat.listening);
	// Connected on another thread, as the start-up does, while the main thread sends as soon as it
	// sees the connection and the chat client's pings are answered from the reading thread.
	std::thread starter([&] { EXPECT_TRUE(client.Connect("123456789012345678")); });
	ASSERT_TRUE(chat.accept());
	constexpr std::int32_t Pings = 20, Requests = 40;
	const std::string ping(900, 'p');
	for (std::int32_t i = 0; i < Pings; i++) {
		chat.send(3, ping);
	}
	ASSERT_TRUE(FakeChatServer::waitFor([&] { return client.IsConnected(); }));
	RichPresence presence;
	presence.Details = Testing::view(std::string(800, 'd'));
	for (std::int32_t i = 0; i < Requests; i++) {
		client.SetRichPresence(presence);
	}
	starter.join();

	const std::optional<ChatFrame> first = chat.receive();
	ASSERT_TRUE(first.has_value());
	EXPECT_EQ(first->opcode, 0u);
	std::int32_t pongs = 0;
	std::uint32_t nonce = 0;
	for (std::int32_t i = 0; i < Pings + Requests; i++) {
		const std::optional<ChatFrame> frame = chat.receive();
		ASSERT_TRUE(frame.has_value()) << i;
		if (frame->opcode == 4) {
			EXPECT_EQ(frame->payload, ping);
			pongs++;
		} else {
			ASSERT_EQ(frame->opcode, 1u);
			EXPECT_EQ(frame->payload, activityOf(++nonce, "\"details\":\"" + std::string(800, 'd') + "\",\"assets\":{}"));
		}
	}
	EXPECT_EQ(pongs, Pings);
	EXPECT_EQ(nonce, std::uint32_t(Requests));
}

TEST_F(DiscordRpcClientTest, AFrameIsHandledOnceWholeHoweverItsBytesArrive)
{
	FakeChatServer chat;
	ASSERT_TRUE(connect(chat).has_value());
	const std::string first = ChatTesting::frameBytes(3, "{\"first\":1}");
	const std::string second = ChatTesting::frameBytes(3, std::string(DiscordRpcClient::MaxReceivedPayload, 's'));
	const std::string both = first + second;
	// Where the bytes of the two frames are split between writes: inside the header, inside the
	// payload, between the frames, or not at all.
	for (std::size_t split : {std::size_t(3), std::size_t(11), first.size(), first.size() + 100, both.size()}) {
		chat.sendBytes(both.substr(0, split));
		chat.sendBytes(both.substr(split));
		const std::optional<ChatFrame> one = chat.receive();
		const std::optional<ChatFrame> two = chat.receive();
		ASSERT_TRUE(one.has_value() && two.has_value()) << split;
		EXPECT_EQ(one->payload, "{\"first\":1}") << split;
		EXPECT_EQ(two->payload.size(), std::size_t(DiscordRpcClient::MaxReceivedPayload)) << split;
	}
}

TEST_F(DiscordRpcClientTest, PresenceLeavesOutEmptyTextsWithoutStrayCommasAndEscapesTheRest)
{
	FakeChatServer chat;
	ASSERT_TRUE(connect(chat).has_value());
	const struct
	{
		RichPresence presence;
		std::string activity;
	} cases[] = {
		{{.SmallText = "s"}, "\"assets\":{\"small_text\":\"s\"}"},
		{{.State = "st", .LargeText = "lt"}, "\"state\":\"st\",\"assets\":{\"large_text\":\"lt\"}"},
		{{.State = "a", .Details = "b", .LargeImage = "c", .LargeText = "d", .SmallImage = "e", .SmallText = "f"},
			"\"state\":\"a\",\"details\":\"b\",\"assets\":{\"large_image\":\"c\",\"large_text\":\"d\",\"small_image\":\"e\",\"small_text\":\"f\"}"},
		{{.Details = "say \"hi\" \\ \n"}, "\"details\":\"say \\\"hi\\\" \\\\ \\u000a\",\"assets\":{}"},
	};
	std::uint32_t nonce = 0;
	for (const auto& c : cases) {
		const std::string payload = request(chat, c.presence);
		EXPECT_EQ(payload, activityOf(++nonce, c.activity));
		Zelk2::Resources::JsonDocument document;
		EXPECT_TRUE(document.Parse(Testing::view(payload))) << payload;
	}
}

TEST_F(DiscordRpcClientTest, ALongRequestIsShortenedAtWholeCharacters)
{
	FakeChatServer chat;
	ASSERT_TRUE(connect(chat).has_value());
	RichPresence presence;
	std::string state;
	for (std::int32_t i = 0; i < 400; i++) {
		state += "\xE2\x82\xAC";
	}
	presence.State = Testing::view(state);
	presence.LargeImage = "kept";
	const std::string payload = request(chat, presence);
	EXPECT_LE(payload.size(), DiscordRpcClient::MaxRequestSize);
	EXPECT_GT(payload.size(), DiscordRpcClient::MaxRequestSize - 3);
	Zelk2::Resources::JsonDocument document;
	ASSERT_TRUE(document.Parse(Testing::view(payload))) << "whole characters only";
	const auto* activity = document.GetRoot().Find("args")->Find("activity");
	EXPECT_EQ(activity->Find("state")->GetString().size() % 3, 0u);
	EXPECT_EQ(str(activity->Find("assets")->Find("large_image")->GetString()), "kept");

	// Very long texts in every field, or texts that double when escaped: each keeps a share, the
	// request fills the buffer without passing it, and a text of any length costs no more than one
	// of a kilobyte (the loop would not end in time otherwise).
	const std::string huge(1 << 20, 'h');
	const std::string quotes(3000, '"');
	RichPresence full;
	for (String* field : {&full.State, &full.Details, &full.LargeImage, &full.LargeText, &full.SmallImage, &full.SmallText}) {
		*field = Testing::view(huge);
	}
	RichPresence escaped;
	escaped.Details = Testing::view(quotes);
	escaped.SmallText = Testing::view(quotes);
	for (const RichPresence* longPresence : {&full, &escaped}) {
		const std::string text = request(chat, *longPresence);
		EXPECT_LE(text.size(), DiscordRpcClient::MaxRequestSize);
		EXPECT_GT(text.size(), DiscordRpcClient::MaxRequestSize - 6 * 2);
		ASSERT_TRUE(document.Parse(Testing::view(text))) << text;
		const auto* fields = document.GetRoot().Find("args")->Find("activity");
		const auto* assets = fields->Find("assets");
		if (longPresence == &full) {
			for (const auto* value : {fields->Find("state"), fields->Find("details"), assets->Find("large_image"), assets->Find("large_text"),
					 assets->Find("small_image"), assets->Find("small_text")}) {
				ASSERT_NE(value, nullptr);
				EXPECT_GT(value->GetString().size(), 100u);
			}
		} else {
			EXPECT_NEAR(double(fields->Find("details")->GetString().size()), double(assets->Find("small_text")->GetString().size()), 2.0);
		}
	}
}

TEST_F(DiscordRpcClientTest, ADispatchCarriesTheUserAndTheIdIsItsLeadingDigits)
{
	FakeChatServer chat;
	ASSERT_TRUE(connect(chat).has_value());
	const struct
	{
		std::string user;
		std::uint64_t id;
		const char* name;
	} cases[] = {
		{"{\"id\":\"12345678901234567\",\"global_name\":\"Quill\"}", 12345678901234567ull, "Quill"},
		{"{\"id\":\"123456789012345678\",\"global_name\":\"Eighteen\"}", 123456789012345678ull, "Eighteen"},
		{"{\"id\":\"12ab\",\"global_name\":\"Short\"}", 12, "Short"},
		{"{\"id\":\"x12\",\"global_name\":\"Letter\"}", 0, "Letter"},
		{"{\"id\":\"99999999999999999999\",\"global_name\":\"Past\"}", 0, "Past"},
	};
	for (const auto& c : cases) {
		// Set apart from the expected id first, so that the wait sees this case's answer.
		chat.send(1, dispatch("{\"id\":\"7\",\"global_name\":\"x\"}"));
		ASSERT_TRUE(waitForUser(7));
		chat.send(1, dispatch(c.user));
		EXPECT_TRUE(FakeChatServer::waitFor([&] { return str(client.GetUserDisplayName()) == c.name; })) << c.user;
		EXPECT_EQ(client.GetUserId(), c.id) << c.user;
	}

	// Nothing is taken from a user without a string name, from another command, or from a frame that is not JSON.
	for (const std::string& payload : {dispatch("{\"id\":\"55\",\"global_name\":null}"), std::string("{\"cmd\":\"SET_ACTIVITY\",\"data\":{\"user\":{\"id\":\"55\",\"global_name\":\"n\"}}}"),
			 std::string("{not json")}) {
		chat.send(1, payload);
	}
	chat.send(1, dispatch("{\"id\":\"8\",\"global_name\":\"last\"}"));
	ASSERT_TRUE(waitForUser(8));
}

TEST_F(DiscordRpcClientTest, APingIsAnsweredWithItsOwnPayload)
{
	FakeChatServer chat;
	ASSERT_TRUE(connect(chat).has_value());
	for (const std::string& payload : {std::string("{\"n\":1}"), std::string()}) {
		chat.send(3, payload);
		const std::optional<ChatFrame> pong = chat.receive();
		ASSERT_TRUE(pong.has_value());
		EXPECT_EQ(pong->opcode, 4u);
		EXPECT_EQ(pong->payload, payload);
	}
	// A pong and any unknown opcode are ignored; the connection stays.
	chat.send(4, "{}");
	chat.send(77, "{}");
	chat.send(3, "after");
	ASSERT_EQ(chat.receive()->payload, "after");
}

TEST_F(DiscordRpcClientTest, AFrameTooLargeIsSkippedAndOneCutShortIsNeverHandled)
{
	FakeChatServer chat;
	ASSERT_TRUE(connect(chat).has_value());
	// A ping of 3000 bytes is read past unanswered; the frame behind it is handled.
	chat.send(3, std::string(3000, 'p'));
	chat.send(3, "next");
	const std::optional<ChatFrame> pong = chat.receive();
	ASSERT_TRUE(pong.has_value());
	EXPECT_EQ(pong->payload, "next");

	// A DISPATCH whose bytes stop early: the connection ends and the user is not taken.
	Testing::LogCapture log;
	const std::string whole = dispatch("{\"id\":\"66\",\"global_name\":\"cut\"}");
	chat.sendBytes(ChatTesting::frameBytes(1, whole.substr(0, 20), std::uint32_t(whole.size())));
	chat.closeConnection();
	ASSERT_TRUE(FakeChatServer::waitFor([&] { return !client.IsConnected(); }));
	EXPECT_NE(client.GetUserId(), 66u);
	EXPECT_TRUE(FakeChatServer::waitFor([&] { return log.contains(Haxel::TraceLevel::Error, "Failed to read from socket: 0"); }));
}

TEST_F(DiscordRpcClientTest, AHandshakeOrCloseFromThePeerEndsTheConnectionAndDisconnectTwiceIsHarmless)
{
	Testing::LogCapture log;
	for (std::uint32_t opcode : {0u, 2u}) {
		FakeChatServer chat;
		ASSERT_TRUE(connect(chat).has_value());
		chat.send(opcode, "{}");
		EXPECT_TRUE(FakeChatServer::waitFor([&] { return !client.IsConnected(); })) << opcode;
		EXPECT_TRUE(chat.clientClosed());
		client.Disconnect();
	}

	FakeChatServer chat;
	ASSERT_TRUE(connect(chat).has_value());
	client.Disconnect();
	EXPECT_FALSE(client.IsConnected());
	EXPECT_TRUE(chat.clientClosed());
	// Ours to close, and the reading thread was joined: neither side's end is taken for a failed read.
	EXPECT_FALSE(log.contains(Haxel::TraceLevel::Error, "Failed to read from socket"));
	client.Disconnect();
	EXPECT_FALSE(client.IsConnected());
	// Nothing is sent without a connection.
	client.SetRichPresence(RichPresence{});
}

// Run only in a fresh process by the test below: the process ends with its connection open and
// the reading thread back in its read, once the user came.
TEST_F(DiscordRpcClientTest, DISABLED_ExitWithTheConnectionOpen)
{
	if (!client.Connect("123456789012345678")) {
		std::exit(3);
	}
	std::exit(waitForUser(42) ? 0 : 4);
}

TEST_F(DiscordRpcClientTest, AtExitAnOpenConnectionIsClosedAndItsThreadJoined)
{
	FakeChatServer chat;
	ASSERT_TRUE(chat.listening);
	std::optional<ChatFrame> handshake;
	std::thread server([&] {
		if (chat.accept()) {
			handshake = chat.receive();
			chat.send(1, dispatch("{\"id\":\"42\",\"global_name\":\"Exit\"}"));
		}
	});
	char self[4096] = {};
	ASSERT_GT(::readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
	Testing::ChildOptions options;
	options.timeoutSeconds = 30;
	const Testing::ChildResult child = Testing::RunProgram(
		{self, "--gtest_also_run_disabled_tests", "--gtest_filter=DiscordRpcClientTest.DISABLED_ExitWithTheConnectionOpen"}, options);
	server.join();
	// A destructor that joined the thread still blocked in its read would keep the process from ending.
	ASSERT_TRUE(child.exited) << "ended by signal " << child.signal << "\n" << child.err;
	EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
	ASSERT_TRUE(handshake.has_value());
	EXPECT_EQ(handshake->opcode, 0u);
	EXPECT_TRUE(chat.clientClosed());
}

TEST_F(DiscordRpcClientTest, WithoutAnApplicationIdNoChatClientIsEverContacted)
{
	FakeChatServer chat;
	ASSERT_TRUE(chat.listening);
	EXPECT_FALSE(client.Connect({}));
	EXPECT_FALSE(client.IsConnected());
	EXPECT_FALSE(chat.clientWaiting());
}

TEST_F(DiscordRpcClientTest, OutsideTheRuntimeFolderASocketOfAnotherUserIsSkipped)
{
	std::optional<FakeChatServer> chat;
	chat.emplace(0);
	// The same socket, now found through TMPDIR only.
	FolderVariables folders({{"TMPDIR", chat->folder().c_str()}});
	ASSERT_TRUE(client.Connect("1"));
	ASSERT_TRUE(chat->accept());
	client.Disconnect();

	if (::getuid() != 0) {
		ZELK2_SKIP_INAPPLICABLE("giving the socket to another user needs root");
	}
	ASSERT_EQ(::chown(chat->socketPath.c_str(), 4242, 4242), 0);
	EXPECT_FALSE(client.Connect("1"));
	EXPECT_FALSE(client.IsConnected());
}

// The rich-presence client against a chat client of the test's own on a Unix socket: the socket
// paths tried and where, the handshake, presence requests and their texts, the user taken from a
// DISPATCH, pings, frames too large or cut short, and the connection closed by either side.

#include "Fixtures/FakeChatServer.h"

#include <Support/TestSupport.h>

#include <Zelk2/Resources/JsonDocument.h>
#include <Zelk2/UI/DiscordRpcClient.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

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
	const std::optional<ChatFrame> handshake = connect(chat, "4\"2");
	ASSERT_TRUE(handshake.has_value());
	EXPECT_EQ(handshake->opcode, 0u);
	EXPECT_EQ(handshake->payload, "{\"v\":1,\"client_id\":\"4\\\"2\"}");
	EXPECT_TRUE(client.IsConnected());

	// Connecting again changes nothing: no second handshake, and the requests count on.
	EXPECT_EQ(request(chat, RichPresence{}), activityOf(1, "\"assets\":{}"));
	EXPECT_TRUE(client.Connect("999"));
	EXPECT_EQ(request(chat, RichPresence{}), activityOf(2, "\"assets\":{}"));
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
	client.Disconnect();
	EXPECT_FALSE(client.IsConnected());
	// Nothing is sent without a connection.
	client.SetRichPresence(RichPresence{});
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
		GTEST_SKIP() << "giving the socket to another user needs root";
	}
	ASSERT_EQ(::chown(chat->socketPath.c_str(), 4242, 4242), 0);
	EXPECT_FALSE(client.Connect("1"));
	EXPECT_FALSE(client.IsConnected());
}

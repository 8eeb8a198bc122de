// The webhook's event objects as the server composes them, and its queue's limit.

#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/WebhookClient.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <string>

using Haxel::Containers::SmallVector;
using Haxel::Containers::StringView;
using Testing::str;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::WebhookClient;

namespace
{
	std::string escaped(void (*append)(Haxel::Containers::SmallVectorImpl<char>&, StringView), const std::string& text)
	{
		SmallVector<char, 64> buffer;
		append(buffer, Testing::view(text));
		return std::string(buffer.data(), buffer.size());
	}

	/** A manager whose configuration names the server `name`, for a client of its own. */
	struct Server
	{
		explicit Server(const std::string& name)
		{
			manager.GetServerConfiguration().ServerName = Testing::view(name);
			manager.GetServerConfiguration().WebhookEvents = 1;
		}
		NetworkManager manager;
	};
}

TEST(WebhookClientTest, TextsAreEscapedForJsonAndNamesForTheChatServicesMarkdown)
{
	const std::pair<std::string, std::string> json[] = {
		{"plain \xE2\x9C\x93", "plain \xE2\x9C\x93"},
		{"tab\tline\nreturn\r\"quote\" back\\slash", "tab\\tline\\nreturn\\\"quote\\\" back\\\\slash"},
		{std::string("\x01\x1F", 2), "\\u0001\\u001f"},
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

TEST(WebhookClientTest, TheServerNameIsCutAtACharacterAndStatusObjectsHaveTheirFields)
{
	// 79 ASCII bytes, then a two-byte character across the 80-byte limit.
	Server server(std::string(79, 's') + "\xC3\xA9" + "tail");
	WebhookClient client(&server.manager);
	const WebhookClient::Field fields[2] = {{"Level", "one \"two\""}, {"Players", "3"}};
	const std::string status = str(client.BuildServerStatusEmbed("Round over", fields));
	EXPECT_EQ(status.find("{\"description\":\"Round over\",\"fields\":[{\"name\":\"Level\",\"value\":\"one \\\"two\\\"\",\"inline\":true},"
						  "{\"name\":\"Players\",\"value\":\"3\",\"inline\":true}],\"footer\":{\"text\":\"" + std::string(79, 's') + "\"},\"timestamp\":\""),
		0u)
		<< status;
	EXPECT_NE(status.find("Z\",\"color\":15912558}"), std::string::npos) << status;
	// Without a text there is no description.
	EXPECT_EQ(str(client.BuildEmbed("", 5)).find("{\"footer\""), 0u);

	client.OnServerStopped();
	const auto events = client.CopyQueuedEvents();
	ASSERT_EQ(events.size(), 1u);
	EXPECT_NE(str(events[0]).find("\"description\":\"\xF0\x9F\x94\xB4\xE2\x80\x83**" + std::string(79, 's') + "\xC3\xA9tail** has been stopped\""), std::string::npos);
	EXPECT_NE(str(events[0]).find("\"color\":15895426}"), std::string::npos);
}

TEST(WebhookClientTest, AFullQueueDropsItsOldestEvent)
{
	Server server("Queue");
	WebhookClient client(&server.manager);
	for (int i = 0; i < 100; i++) {
		client.Enqueue(Haxel::format("event {}", i));
	}
	Testing::LogCapture log;
	client.Enqueue("newest");
	EXPECT_EQ(log.count(Haxel::TraceLevel::Warning), 1u);
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "Webhook event queue is full, dropping the oldest event"));
	const auto events = client.CopyQueuedEvents();
	ASSERT_EQ(events.size(), 100u);
	EXPECT_EQ(str(events[0]), "event 1");
	EXPECT_EQ(str(events[99]), "newest");
}

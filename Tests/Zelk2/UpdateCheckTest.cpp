// The update check against a service on 127.0.0.1: which answers count as newer, the request it
// sends, and the failures that only warn.

#include <Zelk2/UpdateCheck.h>

#include <Zelk2/PreferencesCache/PreferencesCache.h>

#include "../Support/TestSupport.h"
#include "LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using Zelk2::UpdateCheck;

namespace
{
	class UpdateCheckTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// The service runs on the loopback address; no proxy of the environment may step in.
			for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
				unsetenv(name);
			}
			ASSERT_FALSE(_server.Endpoint().empty());
			UpdateCheck::SetEndpoint(Testing::view(_server.Endpoint()));
		}
		void TearDown() override
		{
			UpdateCheck::SetEndpoint("");
		}

		Testing::LoopbackHttpServer _server;
	};
}

TEST_F(UpdateCheckTest, OnlyAHigherVersionIsKeptExactlyAsReceived)
{
	const struct
	{
		const char* answer;
		const char* kept;
	} cases[] = {
		{"3.9.0", ""},
		{"3.8.5", ""},
		{"3.10.0", "3.10.0"},
		{"3.9.1", "3.9.1"},
		// A release-candidate patch parses above every numbered one.
		{"3.9.r2", "3.9.r2"},
		{"4.0.0\n", "4.0.0\n"},
		{"", ""},
		{"not a version", ""},
	};
	for (const auto& c : cases) {
		_server.SetAnswer(200, c.answer);
		EXPECT_EQ(Testing::str(UpdateCheck::Run()), c.kept) << c.answer;
	}
}

TEST_F(UpdateCheckTest, RequestCarriesVersionAndDeviceDescription)
{
	_server.SetAnswer(200, "3.9.0");
	static_cast<void>(UpdateCheck::Run());
	const auto requests = _server.Requests();
	ASSERT_EQ(requests.size(), 1u);
	const std::string description = Testing::str(Zelk2::PreferencesCache::GetDeviceDescription());
	EXPECT_EQ(requests[0], "GET /downloads/games/zelk2/updates?v=3.9.0&d=" + description + " HTTP/1.1");
}

TEST_F(UpdateCheckTest, FailuresOnlyWarn)
{
	const struct
	{
		int status;
		std::string body;
	} cases[] = {
		{500, "3.10.0"},
		{404, "not here"},
		// A body beyond the limit is never kept, whatever it says.
		{200, "3.10.0" + std::string(200, ' ')},
	};
	for (const auto& c : cases) {
		_server.SetAnswer(c.status, c.body);
		Testing::LogCapture log;
		EXPECT_TRUE(UpdateCheck::Run().empty()) << c.status;
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "Failed to check for updates: ")) << c.status;
	}
}

TEST_F(UpdateCheckTest, NoEndpointNoRequest)
{
	UpdateCheck::SetEndpoint("");
	_server.SetAnswer(200, "9.9.9");
	EXPECT_TRUE(UpdateCheck::Run().empty());
	EXPECT_TRUE(_server.Requests().empty());
}

TEST_F(UpdateCheckTest, UrlJoinsEndpointPathAndQuery)
{
	EXPECT_EQ(Testing::str(UpdateCheck::GetRequestUrl("https://updates.example.org/", "ZGV2")),
		"https://updates.example.org/downloads/games/zelk2/updates?v=3.9.0&d=ZGV2");
}

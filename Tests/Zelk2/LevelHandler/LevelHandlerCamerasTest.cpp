// Camera operations, level texts and rich presence: the camera range and the views it affects,
// shakes, the pieces and overrides of level texts, and what the chat client is told.

#include "LevelTestSupport.h"
#include "../UI/Fixtures/FakeChatServer.h"

#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/Rendering/PlayerViewport.h>
#include <Zelk2/UI/DiscordRpcClient.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using LevelTesting::HeadlessLevel;
using LevelTesting::LevelContent;
using LevelTesting::ViewPreferences;
using Zelk2::LevelHandler;
using Zelk2::PreferencesCache;
using Zelk2::Actors::Player;
using Zelk2::Rendering::PlayerViewport;

namespace
{
	// Only the rumble call is replaced here; the using-declarations merely republish inherited
	// members, so the tests read the same bounds and texts that the level itself works with.
	class CameraLevel : public LevelHandler
	{
	public:
		using LevelHandler::LevelHandler;
		using LevelHandler::_levelTexts;
		using LevelHandler::_viewBounds;
		using LevelHandler::_viewBoundsAnimated;
		using LevelHandler::UpdateRichPresence;

		// Records the request instead of handing it to the base, so no gamepad is needed. Each
		// entry is the player's index and the effect's name, as in "0 Shake"; a null player is
		// written as -1.
		void PlayerExecuteRumble(Player* player, Haxel::Containers::StringView effectName) override
		{
			rumbles.push_back(std::to_string(player != nullptr ? player->_playerIndex : -1) + " " + Testing::str(effectName));
		}

		std::vector<std::string> rumbles;
	};

	class LevelHandlerCamerasTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// These are set before start() runs, because the view size that start() checks depends
			// on them: other values would shift the widths the expectations below are worked out
			// from.
			PreferencesCache::RenderingResolution = 100;
			PreferencesCache::PreferVerticalSplitscreen = true;
			PreferencesCache::PreferZoomOut = false;
		}

		/** A 40 × 10 level with two players whose views, side by side, are 360 pixels wide each. */
		void start(const std::vector<std::string>& texts = {})
		{
			// Tiles are 32 pixels wide and high, so 40 columns by 10 rows give the 1280 × 320
			// pixels that the tests expect as the whole level.
			std::vector<std::string> rows(10, std::string(40, '.'));
			rows.back() = std::string(40, '#');
			rows[5][20] = 'S';
			Fixtures::LevelFile level = LevelTesting::textLevel(rows);
			level.texts = texts;
			_content.writeLevel("tests/cameras", level);
			// An ASSERT macro returns from the function it stands in, which is why this helper has
			// to return void.
			ASSERT_TRUE(_level.level->Initialize(LevelTesting::levelRecord("tests/cameras", {1, 2})));
			_level.level->OnInitializeViewport(1920, 1080);
			ASSERT_EQ(_level.level->GetViewports()[0]->GetTargetSize().X, 360);
		}

		// Looks the player up in whichever level is current, so it may only be called after
		// start() has filled the list.
		Player& player(std::size_t index)
		{
			return *_level.level->GetPlayers()[index];
		}

		// Members are built in this order and destroyed in reverse: the preferences object exists
		// before SetUp changes anything, and the level is gone before the content it was loaded
		// from.
		ViewPreferences _preferences;
		LevelTesting::WithoutTileTextures _withoutTextures;
		LevelContent _content{false};
		HeadlessLevel<CameraLevel> _level;
	};
}

TEST_F(LevelHandlerCamerasTest, TheWholeLevelComesBackAtOnceAndANarrowRangeIsWidened)
{
	start();
	CameraLevel& level = *_level.level;
	// A left edge and a width of 0 ask for the whole level. The animated bounds and the second
	// player's view must have it right after the call, with no frame run in between.
	level.LimitCameraView(&player(0), player(0)._position, 0, 0);
	EXPECT_EQ(level._viewBoundsAnimated, Vorn::Rectf(0.0f, 0.0f, 1280.0f, 320.0f));
	EXPECT_EQ(level.GetViewports()[1]->_bounds, level._viewBoundsAnimated);

	// Both players stand inside the coming range of 600 to 900, so neither is brought along and
	// only the widening is seen.
	player(0)._position = Vorn::Vector2f(700.0f, 200.0f);
	player(1)._position = Vorn::Vector2f(700.0f, 200.0f);
	level.LimitCameraView(&player(0), player(0)._position, 600, 300);
	// The range as asked for is kept beside the widened one. Its right edge stays put: 600 + 300
	// and 540 + 360 are both 900.
	EXPECT_EQ(level._viewBounds.X, 600);
	EXPECT_EQ(level._viewBounds.W, 300);
	// Narrower than the views: the left edge moves 60 pixels left.
	EXPECT_EQ(level._viewBoundsAnimated, Vorn::Rectf(540.0f, 0.0f, 360.0f, 320.0f));
}

TEST_F(LevelHandlerCamerasTest, AnotherPlayerFarOutsideTheRangeIsBroughtAlong)
{
	const struct
	{
		// Pixels between the second player and the range's left edge at 400: 150 puts it at x =
		// 250 and it is moved, 90 puts it at x = 310 and it stays.
		float outside;
		bool warped;
	} cases[] = {{150.0f, true}, {90.0f, false}};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.outside);
		HeadlessLevel<CameraLevel> fresh;
		// start() initialises whatever level is held here, so each case swaps in a new one and no
		// range or position carries over from the case before.
		_level.level = fresh.level;
		start();
		const Vorn::Vector2f caller(400.0f, 200.0f);
		player(0)._position = caller;
		player(1)._position = Vorn::Vector2f(400.0f - c.outside, 200.0f);
		_level.level->LimitCameraView(&player(0), caller, 400, 500);
		// A player brought along lands exactly on the position passed by the caller, so plain
		// equality tells the two outcomes apart.
		EXPECT_EQ(player(1)._position == caller, c.warped);
	}
}

TEST_F(LevelHandlerCamerasTest, AShorterShakeKeepsTheLongerButStillRumbles)
{
	start();
	CameraLevel& level = *_level.level;
	level.ShakeCameraView(&player(0), 30.0f);
	level.ShakeCameraView(&player(0), 10.0f);
	// The times are neither added nor replaced by the shorter one: 30 and then 10 leaves 30, and
	// the other player's view is not touched.
	EXPECT_FLOAT_EQ(level.GetViewports()[0]->_shakeTime, 30.0f);
	EXPECT_FLOAT_EQ(level.GetViewports()[1]->_shakeTime, 0.0f);
	EXPECT_EQ(level.rumbles, (std::vector<std::string>{"0 Shake", "0 Shake"}));

	// Near a place: only the views whose players are within 800 pixels (the second is 801 away).
	level.rumbles.clear();
	player(0)._position = Vorn::Vector2f(100.0f, 100.0f);
	player(1)._position = Vorn::Vector2f(1001.0f, 100.0f);
	level.ShakeCameraViewNear(Vorn::Vector2f(200.0f, 100.0f), 40.0f);
	// The first player is 100 pixels away. Its view still had 30 left, and the longer 40 takes
	// over rather than adding up to 70.
	EXPECT_FLOAT_EQ(level.GetViewports()[0]->_shakeTime, 40.0f);
	EXPECT_FLOAT_EQ(level.GetViewports()[1]->_shakeTime, 0.0f);
	EXPECT_EQ(level.rumbles, (std::vector<std::string>{"0 Shake"}));
}

TEST_F(LevelHandlerCamerasTest, LevelTextsComeInPiecesAndOverridesGrowTheListWithinOneByte)
{
	start({"first|second|third", "whole"});
	CameraLevel& level = *_level.level;
	const struct
	{
		std::uint32_t id;
		// Picks a piece between separators, counted from 0; -1 returns the text unsplit. A piece
		// or an id past the end gives an empty text, not an error.
		std::int32_t index;
		const char* expected;
	} cases[] = {
		{0, 0, "first"},
		{0, 1, "second"},
		{0, 2, "third"},
		{0, 3, ""},
		{0, -1, "first|second|third"},
		{1, 0, "whole"},
		{1, 1, ""},
		{7, 0, ""},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.index));
		EXPECT_EQ(Testing::str(level.GetLevelText(c.id, c.index, '|')), c.expected);
	}

	level.OverrideLevelText(5, "x");
	// The list held two texts, so reaching id 5 takes six entries; the skipped ids 2 to 4 must
	// come out empty.
	ASSERT_EQ(level._levelTexts.size(), 6u);
	for (std::size_t i = 2; i < 5; i++) {
		EXPECT_TRUE(level._levelTexts[i].empty());
	}
	EXPECT_EQ(Testing::str(level.GetLevelText(5, 0, '|')), "x");
	// An empty value beyond the list, or an id no event can name, changes nothing.
	level.OverrideLevelText(9, "");
	// 255 is the largest id that fits a byte, so 256 is the first one refused. 0xFFFFFFFF covers
	// the wrap: adding 1 to it in 32 bits gives 0, which would pass for a tiny list size.
	level.OverrideLevelText(256, "y");
	level.OverrideLevelText(0xFFFFFFFFu, "y");
	EXPECT_EQ(level._levelTexts.size(), 6u);
	// Within the list an empty value does count: it blanks "whole" but keeps the entry.
	level.OverrideLevelText(1, "");
	EXPECT_TRUE(level._levelTexts[1].empty());
}

TEST_F(LevelHandlerCamerasTest, RichPresenceNamesTheEpisodeAndTheCharacter)
{
	ChatTesting::FakeChatServer chat;
	ASSERT_TRUE(chat.signIn("7", "Level"));
	Zelk2::UI::DiscordRpcClient& client = Zelk2::UI::DiscordRpcClient::Get();
	const struct
	{
		const char* level;
		std::uint8_t type;
		const char* details;
		const char* largeImage;
		// Empty means that the request must not contain a small image at all.
		const char* smallImage;
	} cases[] = {
		{"share/01_anything", 1, "Playing episode as Zelk", "level-share", ""},
		{"prince/03_carrot1", 2, "Playing episode as Brix", "level-prince-02", ""},
		{"unknown/fixture", 3, "Playing as Ivra", "main-transparent", "playing-ivra"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.level);
		_content.writeLevel(c.level, LevelTesting::textLevel({"..S..", "#####"}));
		HeadlessLevel<CameraLevel> run;
		ASSERT_TRUE(run.level->Initialize(LevelTesting::levelRecord(c.level, {c.type})));
		run.level->UpdateRichPresence();
		// A request of the test's own follows: the level's last request is the one before it.
		Zelk2::UI::RichPresence marker;
		marker.State = "marker";
		client.SetRichPresence(marker);
		std::string presence;
		// Frames are read until the marker arrives, each overwriting the one before. The loop
		// leaves before storing the marker, so `presence` ends up as the last request the level
		// sent.
		for (;;) {
			const std::optional<ChatTesting::ChatFrame> frame = chat.receive();
			ASSERT_TRUE(frame.has_value());
			if (frame->payload.find("\"state\":\"marker\"") != std::string::npos) {
				break;
			}
			presence = frame->payload;
		}
		EXPECT_NE(presence.find("\"details\":\"" + std::string(c.details) + "\""), std::string::npos) << presence;
		EXPECT_NE(presence.find("\"large_image\":\"" + std::string(c.largeImage) + "\""), std::string::npos) << presence;
		// With a name expected, key and value are searched for together; without one, the bare key
		// is, so that a small image of whatever name fails the case.
		const std::string smallImage = (c.smallImage[0] != '\0' ? "\"small_image\":\"" + std::string(c.smallImage) + "\"" : "small_image");
		EXPECT_EQ(presence.find(smallImage) != std::string::npos, c.smallImage[0] != '\0') << presence;
	}
	// The client comes from Get() and not from the fixture, so its connection would otherwise
	// outlast this test.
	client.Disconnect();
}

// The line of mode status each game mode draws, as the HUD is asked to draw it: kills, laps with the
// lap time (the clock moved through its seam), treasure before and after the target, the flags'
// states in their teams' colours, and the score with the Reforged HUD preference on and off.

#include "../Fixtures/ServiceTime.h"
#include "GameModeTestSupport.h"

#include <Vorn/Base/TimeStamp.h>
#include <Zelk2/Actors/Multiplayer/MpPlayer.h>
#include <Zelk2/Multiplayer/GameModes/GameModeRules.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/Font.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using GameModeTesting::FakeLevelView;
using GameModeTesting::HudCall;
using GameModeTesting::RecordingHud;
using Zelk2::Actors::Multiplayer::MpPlayer;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::MpLevelHandler;

namespace
{
	// Font and alignment are both plain integers here, and Small and Centre are both 0, so the
	// compiler does not notice when the two arguments are swapped.
	constexpr std::int32_t Small = 0;
	constexpr std::int32_t Medium = 1;
	constexpr std::int32_t Centre = 0;
	constexpr std::int32_t TopCentre = 4;
	constexpr std::int32_t TopLeft = 5;
	constexpr std::int32_t TopRight = 6;
	const Vorn::Colorf Default = Zelk2::UI::Font::DefaultColor;

	/** The view every case draws on. */
	constexpr float X = 10.0f;
	// X and Y are different and not zero, so a rule that forgets the view's origin or mixes up the
	// axes ends at other coordinates than the expected ones.
	constexpr float Y = 20.0f;
	constexpr float W = 320.0f;
	constexpr float H = 200.0f;

	// Fills HudCall by position, so the order of these values must follow the order of its fields.
	// The last three stay 0 unless a case names them, so a text drawn with an unexpected angle,
	// variance or speed does not compare equal.
	HudCall text(std::int32_t font, const char* value, std::int32_t alignment, Vorn::Colorf color, float x, float y, float shadow, float scale,
		float spacing, float angle = 0.0f, float variance = 0.0f, float speed = 0.0f)
	{
		return {"text", font, value, alignment, color, x, y, shadow, scale, spacing, angle, variance, speed};
	}
	// scaleY goes into the position where text() puts the spacing, as both build the same record.
	HudCall element(std::int32_t kind, std::int32_t alignment, Vorn::Colorf color, float x, float y, float shadow, float scaleX, float scaleY)
	{
		return {"element", kind, "", alignment, color, x, y, shadow, scaleX, scaleY};
	}
	// Packs the arguments of a standings call into fields named for text: the player's index goes
	// into `kind`, the view's width into `scale` and its height into `spacing`.
	HudCall standings(std::int32_t player)
	{
		HudCall call;
		call.call = "standings";
		call.kind = player;
		call.x = X;
		call.y = Y;
		call.scale = W;
		call.spacing = H;
		return call;
	}

	// Makes new rules and a new recorder for every draw, while the view is the caller's, so a case
	// can change the view and draw again without seeing earlier calls. Comparing the returned
	// vectors checks the order of the calls as well as their values.
	std::vector<HudCall> drawn(MpGameMode mode, FakeLevelView& view, MpPlayer* player)
	{
		RecordingHud hud;
		Zelk2::Multiplayer::CreateGameModeRules(mode)->DrawHud(view, hud, player, X, Y, W, H);
		return hud.calls;
	}
}

TEST(GameModeRulesHudTest, BattleShowsKillsDeathsAndTheTarget)
{
	for (const MpGameMode mode : {MpGameMode::Battle, MpGameMode::TeamBattle}) {
		SCOPED_TRACE(std::uint32_t(mode));
		FakeLevelView view;
		view.configuration.TotalKills = 10;
		// Takes the first place, so the player under test is the second one and the standings must
		// be asked for index 1 rather than 0.
		view.addPlayer();
		MpPlayer* player = view.addPlayer();
		FakeLevelView::descriptorOf(player).Kills = 3;
		FakeLevelView::descriptorOf(player).TimesKilled = 2;

		EXPECT_EQ(drawn(mode, view, player),
			(std::vector<HudCall>{text(Medium, "K: 3  D: 2  /10", TopLeft, Default, X + 14, Y + 5, 2.0f, 0.8f, 1.0f), standings(1)}));
	}
}

TEST(GameModeRulesHudTest, RaceShowsTheLapUnderWayAndItsTime)
{
	// Must exist before a lap start is stamped. It lives through all cases and its advances add
	// up, which does no harm because each case stamps its lap from the current time.
	MultiplayerTesting::FakeClock clock;
	const struct
	{
		const char* name;
		/** Milliseconds the lap started before now; negative: after. */
		std::int64_t lapAgo;
		// Minutes, seconds and hundredths: 125500 ms are 2 minutes, 5 seconds and 50 hundredths.
		// Minutes do not roll over into hours, so 5401250 ms read "90:01:25".
		const char* time;
	} cases[] = {
		{"a lap under way", 125500, "2:05:50"},
		{"a lap just started", 0, "0:00:00"},
		{"an hour and a half", 5401250, "90:01:25"},
		{"a lap stamped after now", -3000, "0:00:00"},
	};
	for (const MpGameMode mode : {MpGameMode::Race, MpGameMode::TeamRace}) {
		for (const auto& c : cases) {
			SCOPED_TRACE(testing::Message() << std::uint32_t(mode) << ": " << c.name);
			FakeLevelView view;
			view.configuration.TotalLaps = 3;
			MpPlayer* player = view.addPlayer();
			// Counts finished laps; the HUD shows the one under way, so 1 of 3 reads "2/3".
			FakeLevelView::descriptorOf(player).Laps = 1;
			if (c.lapAgo >= 0) {
				FakeLevelView::descriptorOf(player).LapStartTime = Vorn::TimeStamp::Now();
				MultiplayerTesting::FakeClock::Advance(std::uint64_t(c.lapAgo));
			} else {
				// The clock is not turned back for this; the stamp itself is put ahead. A
				// millisecond is 1000000 ticks, so -3000 gives a start 3000000000 ticks after now,
				// and the time shown must stay at zero.
				FakeLevelView::descriptorOf(player).LapStartTime = Vorn::TimeStamp(Vorn::TimeStamp::Now().Ticks() + std::uint64_t(-c.lapAgo) * 1000000);
			}

			const std::vector<HudCall> expected = {
				text(Medium, "2/3", TopRight, Default, X + 65, Y + 7, 2.0f, 0.88f, 1.0f),
				text(Medium, c.time, TopLeft, Default, X + 94, Y + 10, 1.4f, 0.7f, 1.0f),
				standings(0),
			};
			EXPECT_EQ(drawn(mode, view, player), expected);
		}
	}
}

TEST(GameModeRulesHudTest, TreasureShowsTheCountAndFindExitOnceTheTargetIsHeld)
{
	const Vorn::Colorf elementColor(1.0f, 1.0f, 1.0f, 0.8f);
	const Vorn::Colorf completeColor(0.34f, 0.5f, 0.38f, 0.5f);
	for (const MpGameMode mode : {MpGameMode::TreasureHunt, MpGameMode::TeamTreasureHunt}) {
		SCOPED_TRACE(std::uint32_t(mode));
		FakeLevelView view;
		view.configuration.TotalTreasureCollected = 40;
		MpPlayer* player = view.addPlayer();

		// One short of the target, the last count that still shows the searching state.
		FakeLevelView::descriptorOf(player).TreasureCollected = 39;
		const std::vector<HudCall> searching = {
			element(1, TopLeft, elementColor, X + 8, Y + 8, 2.5f, 0.8f, 0.8f),
			text(Medium, "39/40", TopLeft, Default, X + 38, Y + 10, 2.0f, 0.8f, 1.0f),
			standings(0),
		};
		EXPECT_EQ(drawn(mode, view, player), searching);

		FakeLevelView::descriptorOf(player).TreasureCollected = 40;
		// Reaching 40 changes the element's kind from 1 to 2 and the count's colour, and adds the
		// moving "Find exit!" between the count and the standings.
		const std::vector<HudCall> complete = {
			element(2, TopLeft, elementColor, X + 8, Y + 8, 2.5f, 0.8f, 0.8f),
			text(Medium, "40/40", TopLeft, completeColor, X + 38, Y + 10, 2.0f, 0.8f, 1.0f),
			text(Small, "Find exit!", Centre, Default, X + W * 0.5f, Y + 36, 2.5f, 1.0f, 1.0f, 0.72f, 0.8f, 0.4f),
			standings(0),
		};
		EXPECT_EQ(drawn(mode, view, player), complete);
	}
}

TEST(GameModeRulesHudTest, CaptureTheFlagLabelsEachFlagInItsTeamsColour)
{
	FakeLevelView view;
	MpPlayer* player = view.addPlayer();

	// With a single flag nothing at all is drawn.
	view.flagStates = {1};
	EXPECT_EQ(drawn(MpGameMode::CaptureTheFlag, view, player), std::vector<HudCall>{});

	// Four flags stand 54 pixels apart around the view's middle; a state past "dropped" reads "home".
	view.flagStates = {0, 1, 2, 3};
	// The middle is 10 + 160 = 170, so the labels stand at 89, 143, 197 and 251. The mode draws no
	// standings after them.
	const float middle = X + W * 0.5f;
	const std::vector<HudCall> labels = {
		text(Small, "home", TopCentre, MpLevelHandler::GetTeamColor(0), middle - 81, Y + 26, 1.0f, 0.7f, 0.88f),
		text(Small, "taken", TopCentre, MpLevelHandler::GetTeamColor(1), middle - 27, Y + 26, 1.0f, 0.7f, 0.88f),
		text(Small, "dropped", TopCentre, MpLevelHandler::GetTeamColor(2), middle + 27, Y + 26, 1.0f, 0.7f, 0.88f),
		text(Small, "home", TopCentre, MpLevelHandler::GetTeamColor(3), middle + 81, Y + 26, 1.0f, 0.7f, 0.88f),
	};
	EXPECT_EQ(drawn(MpGameMode::CaptureTheFlag, view, player), labels);
}

TEST(GameModeRulesHudTest, CooperationShowsTheScoreAsTheReforgedHudPreferenceSays)
{
	// The preference is a static shared with other tests, so it is put back at the end. The checks
	// in between are EXPECTs, which do not leave the test; an ASSERT that failed would skip the
	// restore.
	const bool reforged = Zelk2::PreferencesCache::EnableReforgedHUD;
	FakeLevelView view;
	MpPlayer* player = view.addPlayer();
	// The score is read from the player, not from its descriptor, and is padded with zeros to
	// eight digits.
	player->_score = 1234;

	Zelk2::PreferencesCache::EnableReforgedHUD = true;
	const std::vector<HudCall> reforgedScore = {
		element(0, TopLeft, Vorn::Colorf(1.0f, 1.0f, 1.0f, 1.0f), X + 3, Y + 3, 1.6f, 1.0f, 1.0f),
		text(Small, "00001234", TopLeft, Default, X + 14, Y + 5, 1.0f, 1.0f, 0.88f),
	};
	EXPECT_EQ(drawn(MpGameMode::Cooperation, view, player), reforgedScore);

	Zelk2::PreferencesCache::EnableReforgedHUD = false;
	EXPECT_EQ(drawn(MpGameMode::Cooperation, view, player),
		(std::vector<HudCall>{text(Small, "00001234", TopLeft, Default, X + 4, Y + 1, 1.0f, 1.2f, 0.88f)}));

	Zelk2::PreferencesCache::EnableReforgedHUD = reforged;
}

TEST(GameModeRulesHudTest, EveryTeamHasItsColour)
{
	const struct
	{
		std::uint8_t team;
		Vorn::Colorf color;
	} cases[] = {
		{0, {0.30f, 0.48f, 0.74f, 1.0f}},
		{1, {0.68f, 0.36f, 0.36f, 1.0f}},
		{2, {0.34f, 0.48f, 0.32f, 1.0f}},
		{3, {0.62f, 0.44f, 0.34f, 1.0f}},
		{4, {0.70f, 0.70f, 0.70f, 1.0f}},
		{255, {0.70f, 0.70f, 0.70f, 1.0f}},
	};
	// Teams 0 to 3 have colours of their own; 4 and 255 lie past them and must both get the same
	// grey.
	for (const auto& c : cases) {
		SCOPED_TRACE(std::uint32_t(c.team));
		const Vorn::Colorf color = MpLevelHandler::GetTeamColor(c.team);
		// Compared channel by channel, so a failure names the one that differs. The floats must
		// match exactly.
		EXPECT_EQ(color.R, c.color.R);
		EXPECT_EQ(color.G, c.color.G);
		EXPECT_EQ(color.B, c.color.B);
		EXPECT_EQ(color.A, c.color.A);
	}
}

// The event tiles that act on the character, on a character of the real level: the path sampled at
// most 16 times a frame and each tile entered once, the level exit paid with coins and its retry
// sound, the weapons tile, belts, float-up areas, the kill zone below a map whose bottom kills, tubes,
// warps, the water surface and the tiles that tell the level; and the boss fight that the character's
// own step onto the boss-area tile starts.

#include "PlayerTestSupport.h"

#include <Zelk2/Actors/Bosses/BossBase.h>
#include <Zelk2/Events/EventMap.h>
#include <Zelk2/Events/EventSpawner.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using ActorTesting::LevelSpec;
using PlayerTesting::Player;
using PlayerTesting::PlayerRun;
using Zelk2::EventType;
using Zelk2::ExitType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::PlayerType;
using namespace Zelk2::Actors::PlayerPhysics;

namespace
{
	/** Writes down the broadcasts of the level: the event type and the tile's first parameter byte. */
	class BroadcastListener : public Zelk2::Actors::ActorBase
	{
	public:
		bool OnActivated(const Zelk2::Actors::ActorActivationDetails&) override
		{
			SetState(ActorState::Gravity | ActorState::ActorCollisions | ActorState::TileCollisions, false);
			return true;
		}
		void OnTriggeredEvent(EventType type, const std::uint8_t* params) override
		{
			heard.push_back({type, params != nullptr ? params[0] : std::uint8_t(255)});
		}

		std::vector<std::pair<EventType, std::uint8_t>> heard;
	};

	class PlayerEventTilesTest : public ::testing::Test
	{
	protected:
		/** `rows` with the players' start; the symbols of the test beside the standard ones. */
		void start(std::vector<std::string> rows, std::map<char, LevelTesting::Symbol> symbols, bool reforged = true, std::uint16_t levelFlags = 0,
			std::vector<std::string> texts = {})
		{
			LevelSpec spec;
			spec.rows = std::move(rows);
			spec.symbols = std::move(symbols);
			spec.reforged = reforged;
			spec.players = {1};
			spec.levelFlags = levelFlags;
			spec.texts = std::move(texts);
			ActorTesting::ActorRun::reseed();
			ASSERT_TRUE(run.run.start(spec));
			ASSERT_TRUE(run.settle());
			listener = run.run.spawn<BroadcastListener>({8.0f, 8.0f});
		}

		Player& player()
		{
			return run.player();
		}

		/** The event-tile step of one frame over the path from `from` to `to`; whether the character may fire. */
		bool cross(Vorn::Vector2f from, Vorn::Vector2f to)
		{
			// Placing sets the frame's start too: the path's start is given after it.
			player().SetPosition(to);
			player()._framePosition = from;
			return player().UpdateEventTiles(1.0f);
		}

		/** The first parameter bytes of the 66 tiles heard so far, in order. */
		std::vector<std::uint8_t> heardTiles()
		{
			std::vector<std::uint8_t> tiles;
			for (const auto& [type, param] : listener->heard) {
				if (type == EventType::RollingRockTrigger) {
					tiles.push_back(param);
				}
			}
			return tiles;
		}

		PlayerRun run;
		std::shared_ptr<BroadcastListener> listener;
	};

	/** A row of tiles 0 to 39 each telling the level its own column (event 66, parameter 0). */
	std::map<char, LevelTesting::Symbol> columnSymbols()
	{
		return {{'c', LevelTesting::event(EventType::RollingRockTrigger)}};
	}

	std::vector<std::string> columnRows()
	{
		std::vector<std::string> rows = PlayerTesting::flatRows();
		rows[4] = std::string(40, 'c');
		return rows;
	}

	TEST_F(PlayerEventTilesTest, AFastCharacterSamplesItsPathAtMostSixteenTimesAndEntersEachTileOnce)
	{
		start(columnRows(), columnSymbols());
		// Every tile of row 4 names its column.
		Zelk2::Events::EventMap& events = *run.run.level().GetEventMap();
		for (std::int32_t tx = 0; tx < 40; tx++) {
			std::uint8_t* params = nullptr;
			ASSERT_EQ(events.GetEventByTile(tx, 4, &params), EventType::RollingRockTrigger);
			params[0] = std::uint8_t(tx);
		}
		const float y = 4 * 32 + 16;
		// 960 pixels in one frame: 16 samples, 60 pixels apart; the tiles between them are missed.
		cross({16.0f, y}, {976.0f, y});
		std::vector<std::uint8_t> expected;
		for (std::int32_t i = 1; i <= 16; i++) {
			expected.push_back(std::uint8_t(std::int32_t(16.0f + 60.0f * float(i)) / 32));
		}
		EXPECT_EQ(heardTiles(), expected);

		// Slower: a sample every 16 pixels or fewer, two of them in one tile enter it once.
		listener->heard.clear();
		cross({976.0f, y}, {1000.0f, y});
		EXPECT_EQ(heardTiles(), std::vector<std::uint8_t>({31}));
		// Staying in the tile enters it no more, however many frames.
		cross({1000.0f, y}, {1004.0f, y});
		cross({1004.0f, y}, {1006.0f, y});
		EXPECT_EQ(heardTiles(), std::vector<std::uint8_t>({31}));
		// Out and back in: entered again.
		cross({1006.0f, y}, {1030.0f, y});
		cross({1030.0f, y}, {1000.0f, y});
		EXPECT_EQ(heardTiles(), std::vector<std::uint8_t>({31, 32, 31}));
	}

	TEST_F(PlayerEventTilesTest, ALevelExitWithoutTheCoinsSoundsAtMostEvery400FramesAndWithThemLeaves)
	{
		// Exit kind 3 (bonus) to the level named by piece 1 of text 1, for 10 coins.
		start({"........", "...E....", "........", "S.......", "########"}, {{'E', LevelTesting::event(EventType::EndOfLevel, {3, 1, 1, 1, 10, 0})}}, true,
			0, {"", "ep/first|ep/bonus"});
		Player& p = player();
		const Vorn::Vector2f on(3 * 32 + 16, 1 * 32 + 16);
		const Vorn::Vector2f off(5 * 32 + 16, 1 * 32 + 16);
		p._inventory.coins = 4;
		std::int32_t sounds = 0;
		for (std::int32_t frame = 0; frame < 900; frame++) {
			// On and off the tile every other frame, with the frame's timers.
			cross(frame % 2 == 0 ? off : on, frame % 2 == 0 ? on : off);
			p.UpdateTimersAndAnimation(1.0f);
			sounds = std::int32_t(run.run.level().countSounds("BonusWarpNotEnoughCoins"));
			if (frame == 398) {
				EXPECT_EQ(sounds, 1);
			}
		}
		EXPECT_EQ(sounds, 3) << "frames 0, 400 and 800";
		EXPECT_EQ(p._inventory.coins, 4);
		EXPECT_TRUE(run.run.level().levelChanges.empty());

		// Put back onto the exit by a restored level state: not taken until the character has left it.
		p._inventory.coins = 15;
		p._isOnUnleftExit = true;
		cross(on, on);
		cross(on, on);
		EXPECT_TRUE(run.run.level().levelChanges.empty());
		cross(on, off);
		cross(off, on);
		ASSERT_EQ(run.run.level().levelChanges.size(), 1u);
		EXPECT_EQ(run.run.level().levelChanges[0].first, ExitType(0x83));
		EXPECT_EQ(run.run.level().levelChanges[0].second, "ep/bonus");
		EXPECT_EQ(p._inventory.coins, 5);
	}

	TEST_F(PlayerEventTilesTest, TheWeaponsTileBlocksFiringOnlyWhileTheCharacterStaysOnIt)
	{
		start({"........", "..0.1.2.", "........", "S.......", "########"},
			{{'0', LevelTesting::event(EventType::WeaponsControl, {0})}, {'1', LevelTesting::event(EventType::WeaponsControl, {1})},
				{'2', LevelTesting::event(EventType::WeaponsControl, {2})}});
		const auto at = [](std::int32_t tx) { return Vorn::Vector2f(float(tx * 32 + 16), 1 * 32 + 16); };
		EXPECT_FALSE(cross(at(0), at(2))) << "entering";
		EXPECT_FALSE(cross(at(2), at(2))) << "staying";
		EXPECT_TRUE(cross(at(2), at(3))) << "off it";
		EXPECT_TRUE(player()._isWeaponsEnabled);
		EXPECT_TRUE(cross(at(5), at(6)));
		EXPECT_FALSE(player()._isWeaponsEnabled) << "p0 = 2 switches the weapons off";
		EXPECT_TRUE(cross(at(6), at(7)));
		EXPECT_FALSE(player()._isWeaponsEnabled) << "until a tile switches them on";
		EXPECT_TRUE(cross(at(3), at(4)));
		EXPECT_TRUE(player()._isWeaponsEnabled);
	}

	TEST_F(PlayerEventTilesTest, BeltsCarryBy0Point7AUnitInReforgedGameplayAnd0Point58InLegacy)
	{
		for (const bool reforged : {true, false}) {
			SCOPED_TRACE(reforged ? "Reforged" : "Legacy");
			PlayerRun fresh;
			LevelSpec spec;
			// An area belt in the air (p4, p5) and a belt floor (p0, p1; p2, p3 its Reforged push).
			spec.rows = {"........", "...a....", "........", "S.......", "###bb###"};
			spec.symbols['a'] = LevelTesting::event(EventType::Push, {0, 0, 0, 0, 1, 3});
			LevelTesting::Symbol floor = LevelTesting::event(EventType::Push, {0, 2, 0, 5});
			floor.Tile = LevelTesting::Tiles::Solid;
			spec.symbols['b'] = floor;
			spec.reforged = reforged;
			spec.players = {1};
			ActorTesting::ActorRun::reseed();
			ASSERT_TRUE(fresh.run.start(spec));
			ASSERT_TRUE(fresh.settle());
			Player& p = fresh.player();

			const Vorn::Vector2f inArea(3 * 32 + 8, 1 * 32 + 16);
			p.SetState(ActorState::Grounded, false);
			p.SetPosition(inArea);
			p.UpdateEventTiles(1.0f);
			EXPECT_NEAR(p._position.X, inArea.X + 2.0f * (reforged ? Reforged::BeltAreaSpeed : Legacy::BeltAreaSpeed), 1e-4f);

			// Resting on the belt as the movement leaves a character: its box's bottom just above the floor.
			p.SetPosition(Vorn::Vector2f(3 * 32 + 16, 4 * 32 - 21.5f));
			p.SetState(ActorState::Grounded, true);
			p._velocity = Vorn::Vector2f();
			const float x = p._position.X;
			p.UpdateEventTiles(1.0f);
			EXPECT_NEAR(p._position.X, x + 2.0f * (reforged ? Reforged::BeltFloorSpeed : Legacy::BeltFloorSpeed), 1e-4f);
			EXPECT_NEAR(p._velocity.X, reforged ? 0.5f : 0.0f, 1e-6f) << "Legacy gameplay reads p2 and p3 as the belt's acceleration instead";
			EXPECT_EQ(p.GetBeltAcceleration(), 5);
		}
	}

	TEST_F(PlayerEventTilesTest, BelowTheLastRowOfAMapWhoseBottomKillsEvenAnInvulnerableCharacterDies)
	{
		for (const std::uint16_t flags : {std::uint16_t(0x03), std::uint16_t(0)}) {
			SCOPED_TRACE(flags);
			PlayerRun fresh;
			LevelSpec spec;
			spec.rows = {"........", "S.......", "##....##"};
			spec.players = {1};
			spec.levelFlags = flags;
			ActorTesting::ActorRun::reseed();
			ASSERT_TRUE(fresh.run.start(spec));
			Player& p = fresh.player();
			p.SetState(ActorState::Invulnerable, true);
			// The row just below the map is not yet below its last row: "greater than" the height, as the map's own kill zone.
			p.SetPosition(Vorn::Vector2f(100.0f, 3 * 32 + 16));
			p.UpdateEventTiles(1.0f);
			EXPECT_GT(p._hitPoints, 0);
			p.SetPosition(Vorn::Vector2f(100.0f, 4 * 32 + 16));
			p.UpdateEventTiles(1.0f);
			EXPECT_EQ(p._hitPoints > 0, flags == 0);
		}
	}

	TEST_F(PlayerEventTilesTest, FloatUpAreasLiftByTheRulesOfEachGame)
	{
		for (const bool reforged : {true, false}) {
			SCOPED_TRACE(reforged ? "Reforged" : "Legacy");
			PlayerRun fresh;
			LevelSpec spec;
			spec.rows = {"........", "...u....", "........", "S.......", "########"};
			spec.symbols['u'] = LevelTesting::event(EventType::Updraft);
			spec.reforged = reforged;
			spec.players = {1};
			ActorTesting::ActorRun::reseed();
			ASSERT_TRUE(fresh.run.start(spec));
			ASSERT_TRUE(fresh.settle());
			Player& p = fresh.player();
			const float g = fresh.run.level().GetGravity();
			p.SetPosition(Vorn::Vector2f(3 * 32 + 16, 1 * 32 + 16));
			p.SetState(ActorState::Grounded, false);
			p._velocity = Vorn::Vector2f(0.0f, 3.0f);
			p.UpdateEventTiles(1.0f);
			if (reforged) {
				EXPECT_FLOAT_EQ(p._pushForce.Y, -Reforged::FloatUpPushFactor * g);
				EXPECT_FLOAT_EQ(p._velocity.Y, g);
			} else {
				EXPECT_FLOAT_EQ(p._velocity.Y, -Legacy::FloatUpSpeed);
				EXPECT_TRUE(p._isJumpCutArmed);
				EXPECT_TRUE(p._isInFloatArea);
			}
			// Without gravity (hovering) it rises by the gravity each frame, up to 6.
			p.SetState(ActorState::Gravity, false);
			p._velocity.Y = -5.0f;
			p.UpdateEventTiles(1.0f);
			EXPECT_FLOAT_EQ(p._velocity.Y, -5.0f - g);
			p._velocity.Y = -5.9f;
			p.UpdateEventTiles(1.0f);
			EXPECT_FLOAT_EQ(p._velocity.Y, -FloatUpMostRiseSpeed);
		}
	}

	TEST_F(PlayerEventTilesTest, ATubeSendsTheCharacterOnAlongItsLine)
	{
		start({"........", "..tT....", "........", "S.......", "########"},
			{{'t', LevelTesting::event(EventType::Tube, {4, 0, 0, 0, 0, 0})}, {'T', LevelTesting::event(EventType::Tube, {0, std::uint8_t(-3), 0, 0, 1, 0})}});
		Player& p = player();
		bool canFire = true;
		std::int32_t water = -1;
		const Vorn::Vector2f into(2 * 32 + 5, 1 * 32 + 22);
		EXPECT_TRUE(p.HandleEventTiles(1, canFire, water, into));
		EXPECT_FLOAT_EQ(p._velocity.X, 4 * TubeSpeedUnit);
		EXPECT_EQ(p._velocity.Y, 0.0f);
		EXPECT_EQ(p._position, Vorn::Vector2f(into.X, 1 * 32 + 15)) << "on the tube's line";
		EXPECT_EQ(p._animation->State, 7u);
		EXPECT_FALSE(p._controllable);
		EXPECT_FALSE(p.GetState(ActorState::Gravity));
		EXPECT_FLOAT_EQ(p._noControlFlightTime, TubeShortFlightFrames);
		EXPECT_TRUE(p.GetState(ActorState::TileCollisions));

		const Vorn::Vector2f up(3 * 32 + 9, 1 * 32 + 20);
		EXPECT_FALSE(p.HandleEventTiles(2, canFire, water, up)) << "a tube acts only when entered";
		EXPECT_TRUE(p.HandleEventTiles(1, canFire, water, up));
		EXPECT_FLOAT_EQ(p._velocity.Y, -3 * TubeSpeedUnit);
		EXPECT_EQ(p._position, Vorn::Vector2f(3 * 32 + 16, up.Y));
		EXPECT_FALSE(p.GetState(ActorState::TileCollisions)) << "p4: flying through walls";
		EXPECT_EQ(p._noControlFlightTime, TubeFlightFrames);
		// A tube for what flies with tile collisions (p5 = 0) does not take a character without them.
		EXPECT_FALSE(p.HandleEventTiles(1, canFire, water, into));
	}

	TEST_F(PlayerEventTilesTest, TilesThatTellTheLevelOrChangeTheCharacter)
	{
		start({"..........", ".LW4Tr.s..", "12......3.", "S.........", "##########"},
			{{'L', LevelTesting::event(EventType::AmbientLight, {51})}, {'W', LevelTesting::event(EventType::LocalWater, {std::uint8_t(-6)})},
				{'4', LevelTesting::event(EventType::CameraLimit, {2, 0, 5, 0})}, {'T', LevelTesting::event(EventType::ShowText, {1, 0, 1})},
				{'r', LevelTesting::event(EventType::TriggerZone, {7, 1})}, {'s', LevelTesting::event(EventType::KillZone)},
				{'1', LevelTesting::event(EventType::MorphZivo)}, {'2', LevelTesting::event(EventType::RevertMorph)},
				{'3', LevelTesting::event(EventType::ActivateBoss)}},
			true, 0, {"", "A sign"});
		Player& p = player();
		const auto at = [](std::int32_t tx, std::int32_t ty) { return Vorn::Vector2f(float(tx * 32 + 16), float(ty * 32 + 16)); };

		cross(at(0, 1), at(1, 1));
		EXPECT_NEAR(p._ambientLightTarget, 0.2f, 1e-6f);

		// A water surface of its own, 6 pixels above the tile's top, while the character is in the tile.
		cross(at(1, 1), at(2, 1));
		EXPECT_EQ(p._waterSurfaceY, 1 * 32 - 6);
		cross(at(2, 1), at(2, 1));
		EXPECT_EQ(p._waterSurfaceY, 1 * 32 - 6);
		cross(at(2, 1), at(3, 1));
		EXPECT_EQ(p._waterSurfaceY, -1);

		EXPECT_EQ(run.run.level().GetCameraLimitX().X, 2 * 32);
		EXPECT_EQ(run.run.level().GetCameraLimitX().W, 5 * 32);

		cross(at(3, 1), at(4, 1));
		EXPECT_EQ(run.run.level().GetEventMap()->GetEventByTile(4, 1, nullptr), EventType::Empty) << "a text shown once";

		EXPECT_FALSE(run.run.level().GetTrigger(7));
		cross(at(4, 1), at(5, 1));
		EXPECT_TRUE(run.run.level().GetTrigger(7));

		cross(at(0, 1), at(0, 2));
		EXPECT_EQ(p._playerType, PlayerType::Zivo);
		cross(at(0, 2), at(1, 2));
		EXPECT_EQ(p._playerType, PlayerType::Zelk);

		// The kill zone kills even the invulnerable.
		p.SetState(ActorState::Invulnerable, true);
		cross(at(6, 1), at(7, 1));
		EXPECT_EQ(p._hitPoints, 0);

		// The boss-area tile tells the level, which without a boss goes on to the next level, and ends a sugar rush soon.
		p._sugarRushLeft = 300.0f;
		cross(at(7, 2), at(8, 2));
		EXPECT_EQ(p._sugarRushLeft, 1.0f);
		ASSERT_FALSE(run.run.level().levelChanges.empty());
		EXPECT_EQ(run.run.level().levelChanges.back().first, ExitType::Boss);
	}

	TEST_F(PlayerEventTilesTest, AWarpTileTakesTheCharacterUnlessAnUncancellableTransitionRuns)
	{
		start({"..........", ".w......t.", "..........", "S.........", "##########"},
			{{'w', LevelTesting::event(EventType::WarpOrigin, {5, 1})}, {'t', LevelTesting::event(EventType::WarpTarget, {5})}});
		Player& p = player();
		const Vorn::Vector2f tile(1 * 32 + 16, 1 * 32 + 16);
		bool canFire = true;
		std::int32_t water = -1;
		ASSERT_TRUE(p.SetUncancellableTransition(Zelk2::AnimState(0x40000013)));
		EXPECT_FALSE(p.HandleEventTiles(1, canFire, water, tile));
		p.DiscardTransition();
		ASSERT_TRUE(p.SetUncancellableTransition(Zelk2::AnimState(7)));
		EXPECT_TRUE(p.HandleEventTiles(1, canFire, water, tile)) << "the tube's pose gives way";
		ASSERT_FALSE(run.run.level().warps.empty());
		EXPECT_EQ(run.run.level().warps.back().second, Zelk2::WarpFlags::Fast);
		EXPECT_NEAR(p._position.X, 8 * 32 + 16, 16.0f);
	}

	/** A boss whose fight is counted. */
	class CountingBoss : public Zelk2::Actors::Bosses::BossBase
	{
	public:
		static void Preload(const Zelk2::Actors::ActorActivationDetails&) {}
		bool OnActivated(const Zelk2::Actors::ActorActivationDetails&) override
		{
			SetState(ActorState::Gravity, false);
			return true;
		}
		bool OnActivatedBoss() override
		{
			activations++;
			SetHealthByDifficulty(50);
			return true;
		}
		std::int32_t activations = 0;
	};

	TEST_F(PlayerEventTilesTest, WalkingOntoTheBossAreaStartsTheFight)
	{
		for (const bool reforged : {true, false}) {
			SCOPED_TRACE(reforged ? "Reforged" : "Legacy");
			PlayerRun fresh;
			LevelSpec spec;
			spec.rows = {"..............", "..............", ".S....A...B...", "##############"};
			spec.symbols['A'] = LevelTesting::event(EventType::ActivateBoss);
			spec.symbols['B'] = LevelTesting::event(EventType::Tharn);
			spec.reforged = reforged;
			spec.players = {1};
			ActorTesting::ActorRun::reseed();
			ASSERT_TRUE(fresh.run.start(spec));
			fresh.run.level().GetEventSpawner()->RegisterSpawnable(EventType::Tharn, &Zelk2::Events::EventSpawner::Create<CountingBoss>,
				&CountingBoss::Preload);
			ASSERT_TRUE(fresh.settle());
			std::int32_t health = 0, maxHealth = 0;
			EXPECT_FALSE(fresh.run.level().GetBossHealth(health, maxHealth));
			fresh.key(PlayerTesting::Keys::Right, true);
			bool started = false;
			for (std::int32_t frame = 0; frame < 240 && !started; frame++) {
				fresh.run.step();
				started = fresh.run.level().GetBossHealth(health, maxHealth);
			}
			ASSERT_TRUE(started) << "the character's step onto the tile started it";
			ASSERT_EQ(fresh.run.actorsOf<CountingBoss>().size(), 1u);
			EXPECT_EQ(fresh.run.actorsOf<CountingBoss>()[0]->activations, 1);
			EXPECT_GE(fresh.player()._position.X, 6 * 32.0f);
			// Going on over the tile starts nothing again.
			fresh.run.step(30);
			EXPECT_EQ(fresh.run.actorsOf<CountingBoss>()[0]->activations, 1);
		}
	}
}

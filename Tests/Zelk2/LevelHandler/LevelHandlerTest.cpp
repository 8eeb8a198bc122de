// The level handler's class: the type query, its answers before and after a level starts, the
// small queries actors rely on, and the hooks a derived level handler reaches.

#include "LevelTestSupport.h"

#include <Zelk2/Actors/Bosses/BossBase.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Rendering/PlayerViewport.h>

#include <Zelk2/UI/HUD.h>
#include <Zelk2/UI/Menu/Core/InGameMenu.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using LevelTesting::HeadlessLevel;
using LevelTesting::LevelContent;
using Zelk2::ILevelHandler;
using Zelk2::IScreenHandler;
using Zelk2::LevelHandler;
using Zelk2::Actors::Player;
using Zelk2::Multiplayer::MpLevelHandler;

namespace
{
	/** A derived level handler that records which of its base's hooks were reached, and reads its state. */
	class TestLevel : public LevelHandler
	{
	public:
		using LevelHandler::LevelHandler;

		// Names are added in the order in which the hooks are entered. Each override records
		// itself before it calls its base, so a hook reached from within another one stands after
		// it.
		std::vector<std::string> hooks;
		using LevelHandler::_activeBoss;
		using LevelHandler::_elapsedFrames;

	protected:
		bool LoadLevel(Zelk2::LevelDescriptor& descriptor) override
		{
			hooks.push_back("LoadLevel");
			return LevelHandler::LoadLevel(descriptor);
		}
		Zelk2::LevelLoadOptions GetDifficultyForLoading() override
		{
			hooks.push_back("GetDifficultyForLoading");
			return LevelHandler::GetDifficultyForLoading();
		}
		void AttachComponents(Zelk2::LevelDescriptor&& descriptor) override
		{
			hooks.push_back("AttachComponents");
			// The named parameter is an lvalue although its type is an rvalue reference, so it
			// must be moved again to reach the base. After this call the descriptor may be
			// emptied.
			LevelHandler::AttachComponents(std::move(descriptor));
		}
		void LoadLevelScripts(Haxel::Containers::StringView levelPath) override
		{
			hooks.push_back("LoadLevelScripts");
			LevelHandler::LoadLevelScripts(levelPath);
		}
		void SpawnPlayers(const Zelk2::LevelInitialization& levelInit) override
		{
			hooks.push_back("SpawnPlayers");
			LevelHandler::SpawnPlayers(levelInit);
		}
		std::shared_ptr<Player> CreatePlayer(std::int32_t playerIndex) override
		{
			// The index is part of the entry, so the list shows for which slot a player was
			// created and not just that one was.
			hooks.push_back("CreatePlayer " + std::to_string(playerIndex));
			return LevelHandler::CreatePlayer(playerIndex);
		}
		std::unique_ptr<Zelk2::UI::HUD> CreateHUD() override
		{
			hooks.push_back("CreateHUD");
			return LevelHandler::CreateHUD();
		}
		void PreloadCommonResources() override
		{
			hooks.push_back("PreloadCommonResources");
			LevelHandler::PreloadCommonResources();
		}
	};

	/** A multiplayer level that shows what it asks its loader for. */
	class TestMpLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;
		using MpLevelHandler::GetDifficultyForLoading;
		using MpLevelHandler::SupportsStateSnapshots;
	};

	/** Two starts on a floor: the players stand in the middle of the second row. */
	const std::vector<std::string> TwoStarts = {
		"......",
		"..S...",
		"######",
	};

	TEST(LevelHandlerTest, TheTypeQueryAnswersTheLevelItsInterfaceAndItsScreenBase)
	{
		// The handler is created without a root and no level is started, since the type query
		// needs neither.
		std::shared_ptr<LevelHandler> level = IScreenHandler::Create<LevelHandler>(nullptr);
		IScreenHandler* screen = level.get();
		struct Case
		{
			std::uint64_t typeId;
			void* answer;
		};
		// The ids are written as plain numbers, so a change to a type's id fails here. Each answer
		// is the address of the requested base within the object. A query hands out an untyped
		// pointer, and casting it back is valid only if it already points at that base.
		const Case cases[] = {
			{0x4384C30DD733BEA4ull, static_cast<void*>(level.get())},
			{0x279F63D9B35ADB57ull, static_cast<void*>(static_cast<ILevelHandler*>(level.get()))},
			{0x93983F75DC1CE2A2ull, static_cast<void*>(screen)},
			{MpLevelHandler::TypeId, nullptr},
			{0, nullptr},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.typeId);
			EXPECT_EQ(level->RuntimeCast(c.typeId), c.answer);
			// The same question through the screen base has to give the same address, whichever
			// pointer the caller happens to hold.
			EXPECT_EQ(screen->RuntimeCast(c.typeId), c.answer);
		}
		EXPECT_EQ(screen->As<LevelHandler>(), level.get());
		EXPECT_EQ(static_cast<ILevelHandler*>(level.get())->As<LevelHandler>(), level.get());
	}

	TEST(LevelHandlerTest, TheMultiplayerLevelAlsoAnswersItselfAndItsLevelInformation)
	{
		std::shared_ptr<TestMpLevel> level = IScreenHandler::Create<TestMpLevel>(nullptr, nullptr);
		IScreenHandler* screen = level.get();
		MpLevelHandler* mp = level.get();
		// The list repeats the three ids of the plain level and adds two of its own. The plain
		// level answers null to the multiplayer id, so the query tells the two kinds apart. An
		// unknown id gives null here as well.
		const std::pair<std::uint64_t, void*> cases[] = {
			{0xC56D6FDD106CE67Dull, static_cast<void*>(mp)},
			{0x4384C30DD733BEA4ull, static_cast<void*>(static_cast<LevelHandler*>(mp))},
			{0x279F63D9B35ADB57ull, static_cast<void*>(static_cast<ILevelHandler*>(mp))},
			{0x93983F75DC1CE2A2ull, static_cast<void*>(screen)},
			{0xAB1A6DBB9BAE7029ull, static_cast<void*>(static_cast<Zelk2::Multiplayer::ILevelInfoSource*>(mp))},
			{0x1234, nullptr},
		};
		for (const auto& [typeId, answer] : cases) {
			SCOPED_TRACE(typeId);
			EXPECT_EQ(mp->RuntimeCast(typeId), answer);
			EXPECT_EQ(screen->RuntimeCast(typeId), answer);
		}
		// It loads the events of multiplayer games and keeps no state for returns or checkpoints.
		EXPECT_TRUE(level->GetDifficultyForLoading().MultiplayerEvents);
		EXPECT_FALSE(level->SupportsStateSnapshots());
		// Both handlers are created with null arguments, yet the plain level calls itself local
		// and a server while this one does neither.
		EXPECT_FALSE(level->IsLocalSession());
		EXPECT_FALSE(level->IsServer());
	}

	TEST(LevelHandlerTest, AFreshHandlerAnswersItsDefaults)
	{
		std::shared_ptr<LevelHandler> level = IScreenHandler::Create<LevelHandler>(nullptr);
		// The default is the largest finite float. As y grows downwards, no position in a level
		// lies below such a water surface, so a level without a water level of its own stays dry.
		EXPECT_EQ(level->GetWaterLevel(), 3.4028235e38f);
		EXPECT_EQ(level->GetWaterLevel(), std::numeric_limits<float>::max());
		EXPECT_EQ(level->GetHurtInvulnerableTime(), 180.0f);
		EXPECT_EQ(level->GetGravity(), 0.24f);
		EXPECT_EQ(level->GetTileMap(), nullptr);
		EXPECT_EQ(level->GetEventMap(), nullptr);
		EXPECT_NE(level->GetEventSpawner(), nullptr);
		EXPECT_TRUE(level->GetActors().empty());
		EXPECT_FALSE(level->CanPlayersStack());
		EXPECT_TRUE(level->IsLocalSession());
		EXPECT_TRUE(level->IsServer());
		EXPECT_TRUE(level->IsPausable());
		EXPECT_TRUE(level->IsSugarRushAllowed());
		EXPECT_TRUE(level->IsEventTypeAllowed(Zelk2::EventType::GemCollectible));
		// Without a level the color comes back unchanged, and the query accepts a null player, as
		// do the two other queries here that are given one.
		EXPECT_EQ(level->GetPlayerPalette(nullptr, 0x1234u), 0x1234u);
		EXPECT_FALSE(level->IsPlayerPaletteForced(nullptr));
		EXPECT_EQ(level->GetElapsedFrames(), 0.0f);
		EXPECT_EQ(level->GetAmbientLight(nullptr), 0.0f);

		// Both values start at 7, so the zeros below prove that the call writes its outputs even
		// when it returns false.
		std::int32_t health = 7, maxHealth = 7;
		EXPECT_FALSE(level->GetBossHealth(health, maxHealth));
		EXPECT_EQ(health, 0);
		EXPECT_EQ(maxHealth, 0);
	}

	TEST(LevelHandlerTest, GravityFollowsTheRulesOfTheGame)
	{
		LevelContent content;
		content.writeLevel("tests/floor", LevelTesting::textLevel(TwoStarts));
		for (const bool reforged : {true, false}) {
			HeadlessLevel<> level;
			Zelk2::LevelInitialization record = LevelTesting::levelRecord("tests/floor");
			record.IsReforged = reforged;
			ASSERT_TRUE(level.start(record));
			EXPECT_EQ(level.level->IsReforged(), reforged);
			// The lower value is also what a handler answers before any level has started. A start
			// under the reforged rules raises it to 0.3.
			EXPECT_EQ(level.level->GetGravity(), reforged ? 0.3f : 0.24f);
		}
	}

	TEST(LevelHandlerTest, PlayersStackOnlyWhenThereAreSeveral)
	{
		LevelContent content;
		content.writeLevel("tests/floor", LevelTesting::textLevel(TwoStarts));
		HeadlessLevel<> single;
		ASSERT_TRUE(single.start(LevelTesting::levelRecord("tests/floor", {1})));
		EXPECT_FALSE(single.level->CanPlayersStack());
		HeadlessLevel<> two;
		ASSERT_TRUE(two.start(LevelTesting::levelRecord("tests/floor", {1, 2})));
		EXPECT_TRUE(two.level->CanPlayersStack());
	}

	TEST(LevelHandlerTest, ThePlayerToStandOnIsTheFirstOneBelowWithinReach)
	{
		LevelContent content;
		content.writeLevel("tests/floor", LevelTesting::textLevel(TwoStarts));
		HeadlessLevel<> level;
		ASSERT_TRUE(level.start(LevelTesting::levelRecord("tests/floor", {1, 2, 3})));
		auto players = level.level->GetPlayers();
		ASSERT_EQ(players.size(), 3u);
		Player* top = players[0];
		Player* below = players[1];
		Player* aside = players[2];
		// The boxes are given as left, top, right and bottom. The second player's box begins 4
		// pixels under the first one's feet, 84 - 80, and shares 120 - 110 = 10 pixels of width
		// with it. The third has the same height but shares no width. No frame runs afterwards, so
		// nothing moves the boxes.
		top->_hitbox = Vorn::AABBf(100.0f, 50.0f, 120.0f, 80.0f);
		below->_hitbox = Vorn::AABBf(110.0f, 84.0f, 130.0f, 110.0f);
		aside->_hitbox = Vorn::AABBf(300.0f, 84.0f, 320.0f, 110.0f);

		struct Case
		{
			float speedY;
			float timeMult;
			bool spectatorBelow;
			Player* expected;
		};
		// Upward speed is negative. At -0.2 the player rises too fast to land on anybody, while
		// -0.05 stays within the limit. In the last case the box still fits, but a spectator
		// cannot be stood on.
		const Case cases[] = {
			{0.0f, 1.0f, false, below},
			// Rising faster than 0.1 pixel per frame: nobody.
			{-0.2f, 1.0f, false, nullptr},
			{-0.05f, 1.0f, false, below},
			{0.0f, 1.0f, true, nullptr},
		};
		for (const Case& c : cases) {
			top->_velocity = Vorn::Vector2f(0.0f, c.speedY);
			// The type is set for every case and not just for the spectator one, so the result of
			// a case does not depend on the one before it.
			below->_playerType = (c.spectatorBelow ? Zelk2::Actors::PlayerType::Spectator : Zelk2::Actors::PlayerType::Brix);
			EXPECT_EQ(level.level->FindPlayerToStandOn(top, c.timeMult), c.expected);
		}
		// Less than 4 pixels of overlap is not enough.
		below->_playerType = Zelk2::Actors::PlayerType::Brix;
		// The shared width is now 120 - 117 = 3 pixels, one short of what is needed, while the
		// vertical gap is the same as before.
		below->_hitbox = Vorn::AABBf(117.0f, 84.0f, 137.0f, 110.0f);
		EXPECT_EQ(level.level->FindPlayerToStandOn(top, 1.0f), nullptr);
	}

	TEST(LevelHandlerTest, TheBossHealthIsShownOnlyForAMaximumThatABarCanShow)
	{
		std::shared_ptr<TestLevel> level = IScreenHandler::Create<TestLevel>(nullptr);
		auto boss = std::make_shared<Zelk2::Actors::Bosses::BossBase>();
		// The boss is put in place directly and is never activated or updated. The query has only
		// its two health fields to go by.
		level->_activeBoss = boss;
		struct Case
		{
			std::int32_t health, maxHealth;
			bool shown;
		};
		// A maximum of zero and the largest 32-bit value both mean that no bar is shown. One less
		// than the largest is an ordinary maximum again, and a health of 0 does not hide the bar.
		for (const Case& c : {Case{30, 100, true}, Case{0, 1, true}, Case{5, 0, false}, Case{5, 2147483647, false}, Case{5, 2147483646, true}}) {
			SCOPED_TRACE(c.maxHealth);
			boss->_hitPoints = c.health;
			boss->_maxHitPoints = c.maxHealth;
			std::int32_t health = -1, maxHealth = -1;
			EXPECT_EQ(level->GetBossHealth(health, maxHealth), c.shown);
			// Both values are written out even when the answer is false, so a caller has to go by
			// the return value and not by the numbers.
			EXPECT_EQ(health, c.health);
			EXPECT_EQ(maxHealth, c.maxHealth);
		}
	}

	TEST(LevelHandlerTest, AnAmbientLightSetInTheFirstFramesShowsAtOnceAndLaterOnlyBecomesTheTarget)
	{
		LevelContent content;
		content.writeLevel("tests/floor", LevelTesting::textLevel(TwoStarts));
		HeadlessLevel<TestLevel> level;
		ASSERT_TRUE(level.start(LevelTesting::levelRecord("tests/floor")));
		Player* player = level.level->GetPlayers()[0];
		ASSERT_EQ(level.level->GetViewports().size(), 1u);
		Zelk2::Rendering::PlayerViewport& viewport = *level.level->GetViewports()[0];

		// The frame count is set by hand on either side of the limit of 15. Because no frame runs
		// in between, the view does not move towards its goal on its own.
		level.level->_elapsedFrames = 14.9f;
		level.level->SetAmbientLight(player, 0.25f);
		EXPECT_EQ(viewport._ambientLevel, 0.25f);
		EXPECT_EQ(viewport._ambientGoal.X, 0.25f);
		EXPECT_EQ(player->_ambientLightTarget, 0.25f);
		EXPECT_EQ(level.level->GetAmbientLight(player), 0.25f);

		level.level->_elapsedFrames = 15.0f;
		level.level->SetAmbientLight(player, 0.75f);
		// From frame 15 on the shown level keeps its old 0.25 and only the goal moves to 0.75.
		EXPECT_EQ(viewport._ambientLevel, 0.25f);
		EXPECT_EQ(viewport._ambientGoal.X, 0.75f);
		EXPECT_EQ(player->_ambientLightTarget, 0.75f);
		// The query answers the target kept with the player and not what the view currently shows:
		// it gives 0.75 while the view is still at 0.25.
		EXPECT_EQ(level.level->GetAmbientLight(player), 0.75f);
	}

	TEST(LevelHandlerTest, ADerivedHandlerReachesEveryStepOfTheLevelStart)
	{
		LevelContent content;
		content.writeLevel("tests/floor", LevelTesting::textLevel(TwoStarts));
		HeadlessLevel<TestLevel> level;
		// The first slot is left empty. No player is created for it, and the second keeps its
		// index, which gives the single entry "CreatePlayer 1".
		ASSERT_TRUE(level.start(LevelTesting::levelRecord("tests/floor", {0, 1})));
		const std::vector<std::string> expected = {"LoadLevel", "GetDifficultyForLoading", "AttachComponents", "LoadLevelScripts", "SpawnPlayers",
			"CreatePlayer 1", "CreateHUD", "PreloadCommonResources"};
		// The whole list is compared, so a step that is skipped, repeated or moved fails here. A
		// derived handler may count on the players existing when its HUD is created.
		EXPECT_EQ(level.level->hooks, expected);
	}

	TEST(LevelHandlerTest, EscapeOpensThePauseMenuAndClosesIt)
	{
		// Escape is bound to Menu: the level pauses into its menu, and the menu's Escape resumes it.
		HeadlessLevel<> level;
		Vorn::KeyboardEvent event{};
		// A key that is not bound to Menu goes first, to show that the menu does not open on just
		// any press.
		event.sym = Vorn::KeySym::A;
		level.level->OnKeyPressed(event);
		// Each press is followed by a frame before anything is checked, as the handler acts on its
		// input while it updates.
		level.runFrames(1);
		EXPECT_EQ(level.level->GetPauseMenu(), nullptr);
		event.sym = Vorn::KeySym::ESCAPE;
		level.level->OnKeyPressed(event);
		level.runFrames(1);
		EXPECT_NE(level.level->GetPauseMenu(), nullptr);
		EXPECT_FALSE(level.level->GetRootNode() != nullptr && level.level->GetRootNode()->IsUpdateEnabled());
		// The menu runs its frame under the level's pass, as the engine updates it: the press that opened it
		// does not close it; a new press does, and that press does not open it again.
		auto menuFrame = [&level]() {
			level.runFrames(1);
			level.level->GetActiveUpscalePass().GetNode()->OnUpdate(1.0f);
		};
		menuFrame();
		EXPECT_NE(level.level->GetPauseMenu(), nullptr);
		// Without this release the key would still count as held from the first press, and the
		// next one would not be seen as new.
		level.level->OnKeyReleased(event);
		menuFrame();
		level.level->OnKeyPressed(event);
		menuFrame();
		EXPECT_EQ(level.level->GetPauseMenu(), nullptr);
		// The key is still held during these two frames. They show that the press that closed the
		// menu is not taken by the level as a request to open it again.
		menuFrame();
		menuFrame();
		EXPECT_EQ(level.level->GetPauseMenu(), nullptr);
		// Closing the menu with Escape returns to the level. It must not be mistaken for leaving
		// to the main menu, which the root would have counted.
		EXPECT_EQ(level.root.mainMenuRequests, 0);
	}
}

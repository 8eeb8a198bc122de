// The server's own player: it selects the weapons it picks up as the local preference says and tells
// nobody, and as a spectator it follows the players that play: Fire or Right the next, Left the
// previous, Run back to the free camera.

#include "../../LevelHandler/LevelTestSupport.h"
#include "../../Multiplayer/Fixtures/LevelSession.h"
#include "../../Multiplayer/Fixtures/RecordingTransport.h"

#include <Zelk2/Actors/Multiplayer/MpHostPlayer.h>
#include <Zelk2/Actors/WeaponType.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ServerConfiguration.h>
#include <Zelk2/PlayerAction.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <utility>

using MultiplayerTesting::SessionRole;
using Zelk2::PlayerAction;
using Zelk2::PreferencesCache;
using Zelk2::Actors::WeaponType;
using Zelk2::Actors::Multiplayer::MpHostPlayer;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::ServerConfiguration;

namespace
{
	/** A server level whose players' hit actions the test gives. */
	class HostLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;
		using MpLevelHandler::_spectatedPlayerIndex;

		// Answers from `hits` alone, whichever player asks and with or without gamepads. Reading
		// doesn't use a hit up: it lasts until the test replaces the set.
		bool IsActionHit(Zelk2::Actors::Player* player, PlayerAction action, bool includeGamepads) override
		{
			static_cast<void>(player);
			static_cast<void>(includeGamepads);
			return hits.count(action) != 0;
		}

		std::set<PlayerAction> hits;
	};

	// The mode and the privacy are set after SetDefaults(), so that the defaults can't overwrite
	// them.
	ServerConfiguration battle()
	{
		ServerConfiguration configuration;
		configuration.SetDefaults();
		configuration.IsPrivate = true;
		configuration.GameMode = MpGameMode::Battle;
		return configuration;
	}

	class MpHostPlayerTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// The preference is static and outlives the test, so its value is kept here and put
			// back in TearDown().
			_switchToNewWeapon = PreferencesCache::SwitchToNewWeapon;
		}
		void TearDown() override
		{
			_session.reset();
			PreferencesCache::SwitchToNewWeapon = _switchToNewWeapon;
		}

		// Starts a server level with one player for each entry of `playerTypes`. What the start
		// itself sent is cleared at the end, so a test sees only the packets it causes.
		void start(std::initializer_list<std::uint8_t> playerTypes)
		{
			_session = std::make_unique<MultiplayerTesting::LevelSession<HostLevel>>(SessionRole::Server, battle());
			_content.writeLevel("tests/host", LevelTesting::textLevel({"....................", "..S.................", "....................", "####################"}));
			ASSERT_TRUE(_session->run->start(LevelTesting::levelRecord("tests/host", playerTypes)));
			_session->transport.clear();
		}
		HostLevel& level()
		{
			return *_session->run->level;
		}
		// The index isn't checked: `i` must be below the number of types given to start().
		MpHostPlayer* player(std::size_t i)
		{
			return level().GetPlayers()[i]->As<MpHostPlayer>();
		}

		LevelTesting::LevelContent _content;
		std::unique_ptr<MultiplayerTesting::LevelSession<HostLevel>> _session;
		bool _switchToNewWeapon = true;
	};
}

TEST_F(MpHostPlayerTest, AWeaponPickedUpIsSelectedOnlyWithThePreferenceAndNobodyIsTold)
{
	struct Case
	{
		const char* name;
		WeaponType current;
		WeaponType weapon;
		// In this table only reason 3, a pickup, depends on the preference; with 1 and 4 the
		// weapon is selected even when it is off.
		std::int32_t reason;
		bool switchToNew;
		WeaponType selected;
	};
	const Case cases[] = {
		{"chosen by the player", WeaponType::Blaster, WeaponType::Seeker, 1, false, WeaponType::Seeker},
		{"picked up, preference on", WeaponType::Blaster, WeaponType::Seeker, 3, true, WeaponType::Seeker},
		{"picked up, preference off", WeaponType::Blaster, WeaponType::Seeker, 3, false, WeaponType::Blaster},
		{"an upgrade, preference off", WeaponType::Blaster, WeaponType::Seeker, 4, false, WeaponType::Seeker},
		{"the same weapon again", WeaponType::Seeker, WeaponType::Seeker, 1, true, WeaponType::Seeker},
	};
	start({1});
	MpHostPlayer* host = player(0);
	ASSERT_NE(host, nullptr);
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		PreferencesCache::SwitchToNewWeapon = c.switchToNew;
		// Written to the field directly, so each case begins from its own weapon and not from what
		// the case before selected.
		host->_currentWeapon = c.current;
		host->SetCurrentWeapon(c.weapon, c.reason);
		EXPECT_EQ(host->_currentWeapon, c.selected);
	}
	// Checked once after the loop: a packet sent by one of the cases would still be recorded here.
	EXPECT_TRUE(_session->transport.sent().empty());
}

TEST_F(MpHostPlayerTest, ASpectatorFollowsThePlayersInIdOrderAndRunFreesTheCamera)
{
	// Two players besides the spectator, so that Right can both reach a next player and run past
	// the last.
	start({1, 1, 1});
	MpHostPlayer* spectator = player(0);
	ASSERT_NE(spectator, nullptr);
	spectator->_peerDescriptor->SpectateState = 1;
	// The positions differ from each other and from the free camera's, so a position alone tells
	// who is followed.
	player(1)->SetPosition(Vorn::Vector2f(200.0f, 40.0f));
	player(2)->SetPosition(Vorn::Vector2f(400.0f, 40.0f));
	const Vorn::Vector2f freeCamera(64.0f, 32.0f);
	spectator->SetPosition(freeCamera);

	struct Step
	{
		const char* name;
		std::initializer_list<PlayerAction> hits;
		// The index of the followed player, or -1 for the free camera.
		std::int32_t followed;
	};
	// One sequence, not separate cases: each step starts from the player the step before left
	// followed. From 1, Right gives 2, and Right again gives -1 instead of wrapping round to 1.
	const Step steps[] = {
		{"nothing hit: the free camera", {}, -1},
		{"Left does nothing without a player followed", {PlayerAction::Left}, -1},
		{"Fire follows the first", {PlayerAction::Fire}, 1},
		{"Right the next", {PlayerAction::Right}, 2},
		{"Right past the last frees the camera", {PlayerAction::Right}, -1},
		{"Fire again the first", {PlayerAction::Fire}, 1},
		{"Left before the first frees the camera", {PlayerAction::Left}, -1},
		{"Fire beats Run", {PlayerAction::Fire, PlayerAction::Run}, 1},
		{"nothing hit: it keeps following", {}, 1},
		{"Run frees the camera", {PlayerAction::Run}, -1},
	};
	// Carried from step to step. After Right frees the camera from player 2 it is still (400, 40),
	// not the (64, 32) the spectator began with.
	Vorn::Vector2f expected = freeCamera;
	for (const Step& step : steps) {
		SCOPED_TRACE(step.name);
		level().hits = std::set<PlayerAction>(step.hits);
		spectator->UpdateSpectator(1.0f);
		EXPECT_EQ(level()._spectatedPlayerIndex, step.followed);
		if (step.followed >= 0) {
			// Read only for an index of 0 or more, since -1 cast to std::size_t would be a huge
			// index.
			expected = player(std::size_t(step.followed))->_position;
			EXPECT_EQ(spectator->_framePosition, expected);
		}
		// The free camera stays where the followed player left it: no axis moves it.
		EXPECT_EQ(spectator->_position, expected);
	}
}

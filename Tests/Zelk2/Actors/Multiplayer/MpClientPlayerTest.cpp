// A client's own player when the server's copy of it warps: it leaves in place, stays hidden until the
// new position comes, and appears there with the arrival the level hears of. In a client level it
// fires nothing itself, tells the server of the weapons it selects but not of those the server
// ordered, keeps a respawn order that came before its death, and takes the carry-over its
// descriptor holds once.

#include "../../LevelHandler/LevelTestSupport.h"
#include "../../Multiplayer/Fixtures/ControllablePlayerBytes.h"
#include "../../Multiplayer/Fixtures/LevelPacketBytes.h"
#include "../../Multiplayer/Fixtures/LevelSession.h"
#include "../../Multiplayer/Fixtures/RecordingTransport.h"
#include "../Player/PlayerTestSupport.h"

#include <Zelk2/Actors/Multiplayer/MpClientPlayer.h>
#include <Zelk2/Actors/WeaponType.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ServerConfiguration.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using MultiplayerTesting::SentPacket;
using MultiplayerTesting::SessionRole;
using PlayerTesting::PlayerRun;
using Zelk2::PreferencesCache;
using Zelk2::Actors::WeaponType;
using Zelk2::Multiplayer::ClientPacketType;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::ServerConfiguration;
using Zelk2::WarpFlags;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Multiplayer::MpClientPlayer;

namespace
{
	class MpClientPlayerTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ActorTesting::LevelSpec spec;
			spec.rows = PlayerTesting::flatRows();
			spec.players = {1};
			spec.makePlayer = [] { return std::make_shared<MpClientPlayer>(); };
			ActorTesting::ActorRun::reseed();
			ASSERT_TRUE(_run.run.start(spec));
			ASSERT_TRUE(_run.settle());
			_player = static_cast<MpClientPlayer*>(_run.player().CastTo(MpClientPlayer::TypeId));
			ASSERT_NE(_player, nullptr);
		}

		ActorTesting::SpyLevel& level() { return _run.run.level(); }

		PlayerRun _run;
		MpClientPlayer* _player = nullptr;
	};

	/** A multiplayer level whose own player is a client player. */
	class ClientLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;

	protected:
		/** A local session's players are made here, so that a client's own player can be tried where the level is its own server. */
		std::shared_ptr<Zelk2::Actors::Player> CreatePlayer(std::int32_t playerIndex) override
		{
			static_cast<void>(playerIndex);
			return std::make_shared<MpClientPlayer>();
		}
	};

	class MpClientPlayerInLevelTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			_switchToNewWeapon = PreferencesCache::SwitchToNewWeapon;
		}
		void TearDown() override
		{
			_session.reset();
			PreferencesCache::SwitchToNewWeapon = _switchToNewWeapon;
		}

		MpClientPlayer& start(SessionRole role)
		{
			ServerConfiguration configuration;
			configuration.SetDefaults();
			configuration.IsPrivate = true;
			configuration.GameMode = Zelk2::Multiplayer::MpGameMode::Battle;
			_session = std::make_unique<MultiplayerTesting::LevelSession<ClientLevel>>(role, std::move(configuration));
			_content.writeLevel("tests/client", LevelTesting::textLevel({"..........", "..S.......", "##########"}));
			EXPECT_TRUE(_session->run->start(LevelTesting::levelRecord("tests/client")));
			if (role == SessionRole::Client) {
				// A client's own player is the server's to give.
				const std::vector<std::uint8_t> payload = MultiplayerTesting::controllablePlayerPayload(0, 1, 5, 0x03, 0, 80, 48);
				EXPECT_TRUE(_session->run->level->OnPacketReceived(Zelk2::Multiplayer::Peer(),
					std::uint8_t(Zelk2::Multiplayer::ServerPacketType::CreateControllablePlayer), MultiplayerTesting::viewOf(payload)));
				_session->run->root.runCallbacks();
			}
			_session->transport.clear();
			MpClientPlayer* player = MpClientPlayer::FromActor(_session->run->level->GetPlayers()[0]);
			EXPECT_NE(player, nullptr);
			return *player;
		}
		/** The weapon changes the client told the server of. */
		std::vector<SentPacket> weaponChanges() const
		{
			std::vector<SentPacket> result;
			for (const SentPacket& packet : _session->transport.sent()) {
				if (packet.Type == std::uint8_t(ClientPacketType::PlayerChangeWeapon)) {
					result.push_back(packet);
				}
			}
			return result;
		}

		LevelTesting::LevelContent _content;
		std::unique_ptr<MultiplayerTesting::LevelSession<ClientLevel>> _session;
		bool _switchToNewWeapon = true;
	};
}

TEST_F(MpClientPlayerTest, AWarpInLeavesInPlaceAndTheLatePositionMakesThePlayerAppear)
{
	const Vorn::Vector2f start = _player->_position;
	_player->BeginWarpIn();
	EXPECT_TRUE(_player->_warpPending);
	EXPECT_FALSE(_player->_controllable);
	EXPECT_TRUE(_player->GetState(ActorState::Invulnerable));
	EXPECT_FALSE(_player->GetState(ActorState::Gravity));
	EXPECT_EQ(level().countSounds("WarpIn"), 1u);
	// The departure ends before the position comes: control is back, the player is not seen.
	_run.run.step(30);
	EXPECT_EQ(_player->_position, start) << "it did not move";
	EXPECT_TRUE(_player->_controllable);
	EXPECT_FALSE(_player->_renderer.IsVisitEnabled());
	EXPECT_TRUE(level().warps.empty());

	// The server moved it; the arrival shows it there and tells the level, as an animated warp.
	const Vorn::Vector2f target(600.0f, PlayerTesting::StandingY);
	_player->SetPosition(target);
	ASSERT_TRUE(_player->CompleteWarpIn(start));
	EXPECT_FALSE(_player->_warpPending);
	EXPECT_TRUE(_player->_renderer.IsVisitEnabled());
	EXPECT_EQ(level().countSounds("WarpOut"), 1u);
	ASSERT_EQ(level().warps.size(), 1u);
	EXPECT_EQ(level().warps[0].second, WarpFlags::Default);
	_run.run.step(30);
	EXPECT_FALSE(_player->GetState(ActorState::Invulnerable));
	EXPECT_TRUE(_player->GetState(ActorState::Gravity));
	EXPECT_TRUE(_player->_controllable);

	// No warp pending: nothing plays and the level hears nothing.
	EXPECT_FALSE(_player->CompleteWarpIn(target));
	EXPECT_EQ(level().countSounds("WarpOut"), 1u);
	EXPECT_EQ(level().warps.size(), 1u);
}

TEST_F(MpClientPlayerInLevelTest, FiringShowsThePoseOnlyAndMakesNoShot)
{
	struct Case
	{
		const char* name;
		WeaponType weapon;
		float cooldown;
		bool fires;
	};
	const Case cases[] = {
		{"TNT during its cooldown", WeaponType::TNT, 10.0f, false},
		{"TNT after its cooldown", WeaponType::TNT, 0.0f, true},
		{"the Blaster during a cooldown", WeaponType::Blaster, 10.0f, true},
		{"the Toaster", WeaponType::Toaster, 0.0f, true},
	};
	MpClientPlayer& player = start(SessionRole::Client);
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		player._inventory.weaponAmmo[std::size_t(c.weapon)] = 5 * 256;
		player._weaponCooldown = c.cooldown;
		const std::size_t actors = _session->run->level->GetActors().size();
		EXPECT_EQ(player.FireWeapon(c.weapon), c.fires);
		// The server makes the shot, and the client shows its mirror when it comes.
		EXPECT_EQ(_session->run->level->GetActors().size(), actors);
		EXPECT_EQ(player._inventory.weaponAmmo[std::size_t(c.weapon)], 5 * 256);
		EXPECT_EQ(player._weaponCooldown, c.cooldown);
	}
	EXPECT_TRUE(_session->transport.sent().empty());
}

TEST_F(MpClientPlayerInLevelTest, ASelectedWeaponIsToldToTheServerUnlessTheServerOrderedIt)
{
	struct Case
	{
		const char* name;
		WeaponType weapon;
		std::int32_t reason;
		bool fromServer;
		WeaponType selected;
		bool told;
	};
	const Case cases[] = {
		{"chosen by the player", WeaponType::Seeker, 1, false, WeaponType::Seeker, true},
		{"the same weapon again", WeaponType::Seeker, 1, false, WeaponType::Seeker, false},
		{"picked up: the preference counts in a local session only", WeaponType::RF, 3, false, WeaponType::RF, true},
		{"ordered by the server", WeaponType::Toaster, 2, true, WeaponType::Toaster, false},
	};
	PreferencesCache::SwitchToNewWeapon = false;
	MpClientPlayer& player = start(SessionRole::Client);
	player._currentWeapon = WeaponType::Blaster;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		_session->transport.clear();
		player._weaponChangeFromServer = c.fromServer;
		player.SetCurrentWeapon(c.weapon, c.reason);
		player._weaponChangeFromServer = false;
		EXPECT_EQ(player._currentWeapon, c.selected);
		const std::vector<SentPacket> told = weaponChanges();
		ASSERT_EQ(told.size(), c.told ? 1u : 0u);
		if (c.told) {
			ASSERT_FALSE(told[0].Bytes.empty());
			EXPECT_EQ(told[0].Bytes.back(), std::uint8_t(c.weapon));
		}
	}

	// In a local session a weapon picked up waits for the player's own choice.
	_session.reset();
	MpClientPlayer& local = start(SessionRole::LocalSession);
	local._currentWeapon = WeaponType::Blaster;
	local.SetCurrentWeapon(WeaponType::RF, 3);
	EXPECT_EQ(local._currentWeapon, WeaponType::Blaster);
	local.SetCurrentWeapon(WeaponType::RF, 1);
	EXPECT_EQ(local._currentWeapon, WeaponType::RF);
}

TEST_F(MpClientPlayerInLevelTest, ARespawnOrderedBeforeTheDeathWaitsForIt)
{
	MpClientPlayer& player = start(SessionRole::Client);
	const Vorn::Vector2f target(200.0f, 30.0f);
	// Alive: the order is kept for the level's death handling.
	ASSERT_GT(player._hitPoints, 0);
	EXPECT_FALSE(player.Respawn(target));
	EXPECT_TRUE(player._pendingRespawn);
	EXPECT_EQ(player._pendingRespawnPosition, target);
	EXPECT_NE(player._position, target);

	// Waiting dead: it comes back at once.
	player._pendingRespawn = false;
	player._hitPoints = 0;
	player.SetState(ActorState::Gravity | ActorState::ActorCollisions | ActorState::TileCollisions, false);
	player.SetState(ActorState::Invulnerable, true);
	EXPECT_TRUE(player.Respawn(target));
	EXPECT_FALSE(player._pendingRespawn);
	EXPECT_EQ(player._position, target);
	EXPECT_EQ(player._hitPoints, player._maxHitPoints);
}

TEST_F(MpClientPlayerInLevelTest, TheCarryOverOfTheDescriptorIsTakenOnceAtActivation)
{
	start(SessionRole::Client);
	auto descriptor = std::make_shared<Zelk2::Multiplayer::PeerDescriptor>();
	descriptor->CarryOver.Type = 1;
	descriptor->CarryOver.Score = 4200;
	descriptor->HasProgression = true;

	auto player = std::make_shared<MpClientPlayer>();
	player->_peerDescriptor = descriptor;
	const std::uint8_t params[16] = {1, 0};
	Zelk2::Actors::ActorActivationDetails details;
	details.Level = _session->run->level.get();
	details.Position = Vorn::Vector3i(100, 30, 500);
	details.EventParams = params;
	ASSERT_TRUE(player->Initialize(details));
	EXPECT_EQ(player->_score, 4200);
	EXPECT_FALSE(descriptor->HasProgression);

	// Without a descriptor there is nothing to take.
	auto bare = std::make_shared<MpClientPlayer>();
	ASSERT_TRUE(bare->Initialize(details));
	EXPECT_EQ(bare->_score, 0);
}

TEST_F(MpClientPlayerInLevelTest, ALevelChangeUnderWayRunsOnEveryUpdate)
{
	MpClientPlayer& player = start(SessionRole::Client);
	player.OnUpdate(1.0f);
	EXPECT_EQ(player._levelExiting, 0) << "no change, nothing runs";
	// The warp-out exit waited its time: the next update runs the departure, which ends at once
	// without the character's animations.
	player._levelExiting = 2;
	player._poleCooldown = 0.0f;
	player.OnUpdate(1.0f);
	EXPECT_EQ(player._levelExiting, 4);
}

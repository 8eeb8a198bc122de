// The server's players in a server level over the test transport: which contacts hurt (attack moves,
// a stomp once it falls, sugar rush, teams and friendly fire), what a shot, a charge and a shield do,
// the push-apart of overlapping players and how often their clients hear of it, the first update,
// the respawn rule, and what the peers are told of a hit, sugar rush and a modifier.

#include "../../LevelHandler/LevelTestSupport.h"
#include "../../Multiplayer/Fixtures/LevelPacketBytes.h"
#include "../../Multiplayer/Fixtures/LevelSession.h"
#include "../../Multiplayer/Fixtures/RecordingTransport.h"
#include "../Fixtures/TestShots.h"

#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/Multiplayer/MpAuthoritativePlayer.h>
#include <Zelk2/Actors/Multiplayer/MpHostPlayer.h>
#include <Zelk2/Actors/Weapons/TNT.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ServerConfiguration.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/Resources/Metadata.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using MultiplayerTesting::SentPacket;
using MultiplayerTesting::SessionRole;
using MultiplayerTesting::viewOf;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Player;
using Zelk2::Actors::PlayerType;
using Zelk2::Actors::ShieldType;
using Zelk2::Actors::SpecialMoveType;
using Zelk2::Actors::Multiplayer::MpAuthoritativePlayer;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::PacketReadResult;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::ServerConfiguration;
using Zelk2::Multiplayer::ServerPacketType;
using Zelk2::Multiplayer::LevelPackets::ReadPacket;
namespace Server = Zelk2::Multiplayer::LevelPackets::Server;
using Bytes = std::vector<std::uint8_t>;

namespace
{
	// The tests need to know in advance which network id a report will carry. This level lets them
	// give an actor one directly, with no need to have the server create the actor; the modifier
	// test uses it for id 300.
	class ServerLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;

		/** Gives `actor` the network id `id`, as the server's registration does. */
		void registerActor(ActorBase* actor, std::uint32_t id)
		{
			RemotingActorInfo info;
			info.ActorID = id;
			_remotingActors.emplace(actor, std::move(info));
		}
	};

	// An empty `stacking` differs from false: it leaves PlayerStacking as SetDefaults left it, so
	// the game mode decides. A value given here overrides the mode in either direction, and the
	// stacking test needs all three settings.
	ServerConfiguration configuration(MpGameMode mode, bool friendlyFire = false, std::optional<bool> stacking = {})
	{
		ServerConfiguration result;
		// The defaults go in first, so that the fields written below are the ones that stand.
		result.SetDefaults();
		result.IsPrivate = true;
		result.GameMode = mode;
		result.FriendlyFire = friendlyFire;
		if (stacking.has_value()) {
			result.PlayerStacking.Set(*stacking);
		}
		return result;
	}

	/** A transition that stands for any that runs: the stomp's start, here. */
	Zelk2::Resources::AnimationEntry runningTransition;

	// What a player is doing at the moment of contact. The stomp has two entries because its
	// wind-up does not hurt others and its fall does.
	enum class Move
	{
		Idle,
		Uppercut,
		Sidekick,
		StompWindingUp,
		StompFalling,
		SugarRush,
	};

	// Puts the player straight into a move by writing its state, with no input or animation
	// played. It sets fields and clears none, so it needs a player fresh from start(); a second
	// call on the same player would mix two moves.
	void makeMove(MpAuthoritativePlayer& player, Move move)
	{
		switch (move) {
			case Move::Idle: break;
			case Move::Uppercut: player._currentSpecialMove = SpecialMoveType::Uppercut; break;
			case Move::Sidekick: player._currentSpecialMove = SpecialMoveType::Sidekick; break;
			case Move::StompWindingUp:
				player._currentSpecialMove = SpecialMoveType::Buttstomp;
				// The two stomp phases share one special move and differ here only in this
				// pointer: a transition that is set means winding up, none means falling. The
				// player keeps the raw address, so the entry it points to has namespace scope and
				// outlives each session.
				player._transition = &runningTransition;
				break;
			case Move::StompFalling: player._currentSpecialMove = SpecialMoveType::Buttstomp; break;
			case Move::SugarRush: player._sugarRushLeft = 100.0f; break;
		}
	}

	// Holds one session at a time. There is no SetUp, since the mode and role differ by test: each
	// test calls start() itself, and those that loop over cases call it again for each one, so
	// that no damage, move or packet carries over.
	class MpAuthoritativePlayerTest : public ::testing::Test
	{
	protected:
		void TearDown() override
		{
			_session.reset();
		}

		/** A server level in `config`'s mode with two host players side by side, neither invulnerable any more. */
		void start(ServerConfiguration config, SessionRole role = SessionRole::Server)
		{
			// The new session is built before the assignment destroys the old one. From then on,
			// players and peers taken from the old session must not be used; _first and _second
			// are looked up again below.
			_session = std::make_unique<MultiplayerTesting::LevelSession<ServerLevel>>(role, std::move(config));
			_content.writeLevel("tests/players", LevelTesting::textLevel({"....................", "....................", "....................", "..S.................", "....................", "####################"}));
			ASSERT_TRUE(_session->run->start(LevelTesting::levelRecord("tests/players", {1, 1})));
			ASSERT_EQ(level().GetPlayers().size(), 2u);
			_first = level().GetPlayers()[0]->As<MpAuthoritativePlayer>();
			_second = level().GetPlayers()[1]->As<MpAuthoritativePlayer>();
			ASSERT_NE(_first, nullptr);
			ASSERT_NE(_second, nullptr);
			// Both the flag and its timer are cleared, so that protection from spawning cannot
			// hide a hit. The 5 hit points are the base of the expectations written as 5 minus the
			// loss.
			for (MpAuthoritativePlayer* player : {_first, _second}) {
				player->SetState(ActorState::Invulnerable, false);
				player->_invulnerableTime = 0.0f;
				player->_hitPoints = 5;
			}
			// Ten units apart the two overlap, with _first on the left, so a push away from _first
			// has a positive X. Tests that need another overlap move them again.
			_first->SetPosition(Vorn::Vector2f(100.0f, 100.0f));
			_second->SetPosition(Vorn::Vector2f(110.0f, 100.0f));
			// Whatever the start of the level sent is dropped, so packet counts begin at zero with
			// the test's own actions.
			_session->transport.clear();
		}
		ServerLevel& level()
		{
			return *_session->run->level;
		}
		// Connects a peer and puts its descriptor straight into the given state, with no login or
		// loading exchange. The state matters for reports: in the sugar rush test a peer at
		// PlayerSpawned hears them and one at LevelLoaded hears nothing. Failures are EXPECTs
		// because the ASSERT macros cannot be used in a function that returns a value.
		Peer joinPeer(std::uint32_t state)
		{
			const Peer peer = _session->transport.makeEnetPeer();
			EXPECT_TRUE(_session->transport.connect(peer).IsSuccessful());
			if (std::shared_ptr<PeerDescriptor> descriptor = _session->manager.GetPeerDescriptor(peer)) {
				descriptor->IsAuthenticated = true;
				descriptor->LevelState = state;
			}
			return peer;
		}
		/** Gives `player` a client of its own, in game: what the player's own client hears goes there. */
		Peer giveClient(MpAuthoritativePlayer& player)
		{
			const Peer peer = joinPeer(PeerDescriptor::PlayerSpawned);
			// The peer keeps the descriptor it got on joining; the player's own descriptor is
			// merely pointed at it. The peer thus counts as an in-game peer and as this player's
			// client, and tests that expect an exact number of packets also check that it is not
			// told twice.
			player._peerDescriptor->RemotePeer = peer;
			return peer;
		}
		std::vector<SentPacket> sentTo(const Peer& peer, ServerPacketType type) const
		{
			return _session->transport.sentTo(peer, std::uint8_t(type));
		}
		/** The contact as the level's collision pass offers it: to `a`, and to `b` when `a` declines. */
		static void touch(ActorBase& a, ActorBase& b)
		{
			// True means the contact is dealt with, and the other side is then not asked. This
			// keeps one contact from being handled twice, and makes the order of the arguments
			// matter.
			if (!a.OnHandleCollision(&b)) {
				b.OnHandleCollision(&a);
			}
		}
		static std::shared_ptr<ActorBase> selfOf(ActorBase* actor)
		{
			// Shares ownership with whoever already holds the actor, as a shot's _owner needs.
			// Wrapping the raw pointer in a new shared_ptr would delete the player twice. The
			// result is null for an actor that no shared_ptr owns.
			return actor->weak_from_this().lock();
		}

		LevelTesting::LevelContent _content;
		std::unique_ptr<MultiplayerTesting::LevelSession<ServerLevel>> _session;
		// Neither pointer owns its player. Both are valid until the session is reset or start()
		// replaces it.
		MpAuthoritativePlayer* _first = nullptr;
		MpAuthoritativePlayer* _second = nullptr;
	};
}

// Each case sets a move on both players, makes one contact with _first asked first, and compares
// the hit points lost. The hit must also leave the attacker remembered on the victim, with a full
// memory time.
TEST_F(MpAuthoritativePlayerTest, APlayerHurtsAnotherOnlyByAnAttackAndOnlyAnOpponentOrWithFriendlyFire)
{
	struct Case
	{
		const char* name;
		Move first;
		Move second;
		bool sameTeam;
		bool friendlyFire;
		std::int32_t firstLoss;
		std::int32_t secondLoss;
	};
	const Case cases[] = {
		{"both attack and pass through", Move::Uppercut, Move::Sidekick, false, false, 0, 0},
		{"an uppercut hurts", Move::Uppercut, Move::Idle, false, false, 0, 1},
		{"the one touched attacks back", Move::Idle, Move::Sidekick, false, false, 1, 0},
		{"neither attacks", Move::Idle, Move::Idle, false, false, 0, 0},
		{"a stomp winding up hurts nobody", Move::StompWindingUp, Move::Idle, false, false, 0, 0},
		{"a stomp winding up is hurt", Move::StompWindingUp, Move::Uppercut, false, false, 1, 0},
		{"a falling stomp hurts", Move::StompFalling, Move::Idle, false, false, 0, 1},
		{"sugar rush hurts", Move::SugarRush, Move::Idle, false, false, 0, 1},
		{"team mates do not hurt each other", Move::Uppercut, Move::Idle, true, false, 0, 0},
		{"friendly fire lets team mates hurt", Move::Uppercut, Move::Idle, true, true, 0, 1},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		start(configuration(MpGameMode::Battle, c.friendlyFire));
		// Outside team modes every player is a team of its own.
		ASSERT_NE(_first->_peerDescriptor->Team, _second->_peerDescriptor->Team);
		if (c.sameTeam) {
			// The team is changed after the start because Battle has by then given each player its
			// own. Only the descriptors are touched, so this also shows that teams are read at the
			// time of the contact.
			_second->_peerDescriptor->Team = _first->_peerDescriptor->Team;
		}
		makeMove(*_first, c.first);
		makeMove(*_second, c.second);
		touch(*_first, *_second);
		EXPECT_EQ(_first->_hitPoints, 5 - c.firstLoss);
		EXPECT_EQ(_second->_hitPoints, 5 - c.secondLoss);
		// No case makes both players lose hit points, so one victim is enough. Where nobody is
		// hurt it stays null and the attacker memory is not checked.
		MpAuthoritativePlayer* victim = (c.secondLoss != 0 ? _second : (c.firstLoss != 0 ? _first : nullptr));
		if (victim != nullptr) {
			MpAuthoritativePlayer* attacker = (victim == _first ? _second : _first);
			EXPECT_EQ(victim->_lastAttacker.get(), attacker);
			EXPECT_EQ(victim->_attackerMemoryLeft, MpAuthoritativePlayer::AttackerMemoryFrames);
		}
	}
}

// One shot or charge touches _second, owned by _first or by _second itself. The outcome is read
// from four places: hit points, freeze time, whether the shot is destroyed, and the shield time
// left.
TEST_F(MpAuthoritativePlayerTest, ShotsChargesAndShieldsDecideWhatAHitDoes)
{
	enum class Kind
	{
		Blaster,
		Freezer,
		Charge,
	};
	struct Case
	{
		const char* name;
		Kind kind;
		bool ownShot;
		bool teamMate;
		float shieldTime;
		std::int32_t loss;
		bool frozen;
		bool shotGone;
		float shieldAfter;
	};
	// The shield rows sit on both sides of the limit. At exactly 300 frames the shield does
	// nothing and keeps its time; at 301 it absorbs the hit, pays 300 frames and has 1 left.
	const Case cases[] = {
		{"an opponent's shot hurts and is gone", Kind::Blaster, false, false, 0.0f, 1, false, true, 0.0f},
		{"an opponent's charge hurts and is gone", Kind::Charge, false, false, 0.0f, 1, false, true, 0.0f},
		{"a Freezer shot freezes and does no damage", Kind::Freezer, false, false, 0.0f, 0, true, true, 0.0f},
		{"the own shot is an ordinary contact", Kind::Blaster, true, false, 0.0f, 0, false, false, 0.0f},
		{"the own charge is an ordinary contact", Kind::Charge, true, false, 0.0f, 0, false, false, 0.0f},
		{"a team mate's shot is an ordinary contact", Kind::Blaster, false, true, 0.0f, 0, false, false, 0.0f},
		{"a shield of 300 frames lets the hit through", Kind::Blaster, false, false, 300.0f, 1, false, true, 300.0f},
		{"a shield of 300 frames lets the freeze through", Kind::Freezer, false, false, 300.0f, 0, true, true, 300.0f},
		{"a longer shield takes the hit", Kind::Blaster, false, false, 301.0f, 0, false, true, 1.0f},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		start(configuration(MpGameMode::Battle));
		const Peer watching = joinPeer(PeerDescriptor::PlayerSpawned);
		if (c.teamMate) {
			// _first is the owner of each shot that is not _second's own, so moving _first into
			// _second's team turns that shot into a team mate's.
			_first->_peerDescriptor->Team = _second->_peerDescriptor->Team;
		}
		_second->_activeShield = (c.shieldTime > 0.0f ? ShieldType::Fire : ShieldType::None);
		_second->_shieldTime = c.shieldTime;

		const std::shared_ptr<ActorBase> owner = selfOf(c.ownShot ? _second : _first);
		std::shared_ptr<ActorBase> shot;
		switch (c.kind) {
			case Kind::Blaster: {
				auto blaster = std::make_shared<Fixtures::WeaponShot>();
				blaster->_owner = owner;
				shot = blaster;
				break;
			}
			case Kind::Freezer: {
				auto freezer = std::make_shared<Fixtures::FreezerShot>();
				freezer->_owner = owner;
				shot = freezer;
				break;
			}
			case Kind::Charge: {
				auto charge = std::make_shared<Zelk2::Actors::Weapons::TNT>();
				charge->_owner = owner;
				shot = charge;
				break;
			}
		}
		// The shot is built directly and never activated by a level, so its level, hit points and
		// position are filled in by hand before the contact.
		shot->_level = &level();
		shot->_hitPoints = 1;
		shot->_position = Vorn::Vector2f(90.0f, 100.0f);
		EXPECT_EQ(Zelk2::Actors::Multiplayer::MpPlayer::FromActor(shot.get()), (c.ownShot ? _second : _first));

		// The player is asked first. If it declines, as it may for an ordinary contact, the shot
		// gets its turn through touch().
		touch(*_second, *shot);
		EXPECT_EQ(_second->_hitPoints, 5 - c.loss);
		EXPECT_EQ(_second->_freezeFrames > 0.0f, c.frozen);
		if (c.frozen) {
			EXPECT_EQ(_second->_freezeFrames, 180.0f);
		}
		EXPECT_EQ(shot->GetState(ActorState::Destroyed), c.shotGone);
		EXPECT_EQ(_second->_shieldTime, c.shieldAfter);
		// Only a shield that took the hit is reported, with what is left of it.
		const std::vector<SentPacket> shields = sentTo(watching, ServerPacketType::PlayerSetProperty);
		if (c.shieldTime > 300.0f) {
			ASSERT_EQ(shields.size(), 1u);
			// The last byte is the remaining time as a zigzag varint, which doubles a positive
			// number: 301 less 300 is 1, sent as 0x02.
			EXPECT_EQ(shields[0].Bytes, (Bytes{9, std::uint8_t(_second->_playerIndex), std::uint8_t(ShieldType::Fire), 0x02}));
		} else {
			EXPECT_TRUE(shields.empty());
		}
	}
}

// Three stages on the same player: a hit that lands and is reported, then two refusals that must
// send nothing. Before each refusal the other possible reason for it is removed, so each check
// tests one rule.
TEST_F(MpAuthoritativePlayerTest, AHitIsToldToTheVictimsClientAndNoneLandsWhileDamageIsNotAllowed)
{
	start(configuration(MpGameMode::Battle));
	const Peer victimClient = giveClient(*_second);
	const Peer otherClient = joinPeer(PeerDescriptor::PlayerSpawned);
	EXPECT_TRUE(_second->IsWeaponTarget(_first));
	EXPECT_FALSE(_second->IsWeaponTarget(_second)) << "nobody is its own target";

	makeMove(*_first, Move::Uppercut);
	touch(*_first, *_second);
	ASSERT_EQ(_second->_hitPoints, 4);
	const std::vector<SentPacket> hits = sentTo(victimClient, ServerPacketType::PlayerTakeDamage);
	ASSERT_EQ(hits.size(), 1u);
	Server::PlayerTakeDamage hit;
	ASSERT_EQ(ReadPacket(viewOf(hits[0].Bytes), hit), PacketReadResult::Read);
	EXPECT_EQ(hit.ActorId, std::uint32_t(_second->_playerIndex));
	EXPECT_EQ(hit.Health, 4);
	// Pushed away from the attacker, which stands to its left.
	EXPECT_EQ(hit.PushForceX, 4.0f);
	// This peer is in game too, yet hears nothing: the damage packet goes to the victim's own
	// client and is not broadcast.
	EXPECT_TRUE(sentTo(otherClient, ServerPacketType::PlayerTakeDamage).empty());

	// A warp its client has not acknowledged yet: no damage and no weapon's target.
	_session->transport.clear();
	// Invulnerability is switched off so that the unconfirmed position is the only thing left to
	// refuse the damage.
	_second->SetState(ActorState::Invulnerable, false);
	_second->_positionConfirmed = false;
	EXPECT_FALSE(_second->IsWeaponTarget(_first));
	EXPECT_FALSE(_second->TakeDamage(1, 0.0f, true));
	EXPECT_EQ(_second->_hitPoints, 4);
	EXPECT_TRUE(_session->transport.sent().empty());

	// A refusal of the character itself is not reported either.
	_second->_positionConfirmed = true;
	_second->SetState(ActorState::Invulnerable, true);
	EXPECT_FALSE(_second->TakeDamage(1));
	EXPECT_TRUE(_session->transport.sent().empty());
	// Lives mean nothing here.
	EXPECT_FALSE(_second->AddLives(1));
}

// Stacking is judged by whether a contact moves anyone. The last two cases set the option against
// the mode's default, which shows that the configuration wins over the mode.
TEST_F(MpAuthoritativePlayerTest, PlayersStackByTheConfigurationOrInCooperationAlone)
{
	struct Case
	{
		const char* name;
		MpGameMode mode;
		std::optional<bool> stacking;
		bool stacks;
	};
	const Case cases[] = {
		{"Cooperation stacks by default", MpGameMode::Cooperation, {}, true},
		{"Battle does not by default", MpGameMode::Battle, {}, false},
		{"the configuration lets Battle stack", MpGameMode::Battle, true, true},
		{"the configuration keeps Cooperation from stacking", MpGameMode::Cooperation, false, false},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		start(configuration(c.mode, false, c.stacking));
		// One stands half on the other's head: stacking players are only pushed apart sideways.
		_first->SetPosition(Vorn::Vector2f(100.0f, 100.0f));
		// Both have the same X and stand 20 units apart in height. A push that is only sideways
		// has no distance to work with and leaves both exactly in place, while a push in any
		// direction must move at least one of them.
		_second->SetPosition(Vorn::Vector2f(100.0f, 80.0f));
		touch(*_first, *_second);
		EXPECT_EQ(_first->_position == Vorn::Vector2f(100.0f, 100.0f) && _second->_position == Vorn::Vector2f(100.0f, 80.0f), c.stacks);
	}
}

TEST_F(MpAuthoritativePlayerTest, OverlappingPlayersArePushedEveryFrameButTellTheirClientsEverySixFrames)
{
	start(configuration(MpGameMode::Battle));
	const Peer firstClient = giveClient(*_first);
	const Peer secondClient = giveClient(*_second);
	std::int32_t pushes = 0;
	for (std::int32_t frame = 0; frame < 12; frame++) {
		_first->OnUpdate(1.0f);
		_second->OnUpdate(1.0f);
		// The positions are set again after the updates, since movement and the last push have
		// changed them. Each frame thus begins with the same overlap of 4 units apart, and the
		// contact is offered 12 times.
		_first->SetPosition(Vorn::Vector2f(100.0f, 100.0f));
		_second->SetPosition(Vorn::Vector2f(104.0f, 100.0f));
		touch(*_first, *_second);
		pushes += (_first->_position.X < 100.0f && _second->_position.X > 104.0f ? 1 : 0);
	}
	EXPECT_EQ(pushes, 12);
	for (const Peer& peer : {firstClient, secondClient}) {
		// Twelve frames at one report per six make two for each client, although the players were
		// pushed in all twelve.
		EXPECT_EQ(sentTo(peer, ServerPacketType::PlayerMoveInstantly).size(), 2u);
	}
}

TEST_F(MpAuthoritativePlayerTest, APlayerMeetsActorsFromItsFirstUpdateOnUnlessItSpectates)
{
	for (PlayerType type : {PlayerType::Zelk, PlayerType::Spectator}) {
		SCOPED_TRACE(int(type));
		start(configuration(MpGameMode::Battle));
		// This player is built and activated by hand, outside the level's player list, because the
		// character type must be chosen through the activation parameters, whose first byte it is.
		// It borrows _first's descriptor.
		auto player = std::make_shared<Zelk2::Actors::Multiplayer::MpHostPlayer>();
		player->_peerDescriptor = _first->_peerDescriptor;
		Zelk2::Actors::ActorActivationDetails details;
		const std::uint8_t params[16] = {std::uint8_t(type), 3};
		details.Level = &level();
		details.Position = Vorn::Vector3i(200, 100, 500);
		details.EventParams = params;
		ASSERT_TRUE(player->Initialize(details));
		// The flag is cleared after activation, so that if it is set at the end, the update must
		// have set it.
		player->SetState(ActorState::ActorCollisions, false);
		player->OnUpdate(1.0f);
		EXPECT_EQ(player->GetState(ActorState::ActorCollisions), type != PlayerType::Spectator);
	}
}

TEST_F(MpAuthoritativePlayerTest, SugarRushIsReportedWhenItStartsAndWhenItEnds)
{
	start(configuration(MpGameMode::Battle));
	const Peer ownClient = giveClient(*_second);
	const Peer playing = joinPeer(PeerDescriptor::PlayerSpawned);
	const Peer loading = joinPeer(PeerDescriptor::LevelLoaded);

	// Eight updates of one frame outlast 5.5 frames, so the loop covers the start, the end and
	// some frames after it. The frames between and after must add no packets, hence exactly two.
	_second->_sugarRushLeft = 5.5f;
	for (std::int32_t frame = 0; frame < 8; frame++) {
		_second->OnUpdate(1.0f);
	}
	EXPECT_LE(_second->_sugarRushLeft, 0.0f);
	const std::uint8_t id = std::uint8_t(_second->_playerIndex);
	for (const Peer& peer : {ownClient, playing}) {
		// Times are sent as zigzag varints. After one frame 4.5 is left, cut to 4 and sent as 8;
		// the end is sent as 0.
		const std::vector<SentPacket> sent = sentTo(peer, ServerPacketType::PlayerSetProperty);
		ASSERT_EQ(sent.size(), 2u);
		// The time left after the first frame, in whole frames; then 0.
		EXPECT_EQ(sent[0].Bytes, (Bytes{16, id, 0x08}));
		EXPECT_EQ(sent[1].Bytes, (Bytes{16, id, 0x00}));
	}
	EXPECT_TRUE(_session->transport.sentTo(loading).empty());
}

TEST_F(MpAuthoritativePlayerTest, AModifierIsReportedWithItsDecorationsIdOrNone)
{
	start(configuration(MpGameMode::Battle));
	const Peer ownClient = giveClient(*_second);
	const Peer playing = joinPeer(PeerDescriptor::PlayerSpawned);
	auto decoration = std::make_shared<Fixtures::WeaponShot>();
	// An id above 127 needs two varint bytes, so the expected packet also checks the encoding: 300
	// is 0x2C plus 2 times 128, sent as 0xAC 0x02.
	level().registerActor(decoration.get(), 300);

	const std::uint8_t id = std::uint8_t(_second->_playerIndex);
	ASSERT_TRUE(_second->SetModifier(Player::Modifier::LizardCopter, decoration));
	ASSERT_TRUE(_second->SetModifier(Player::Modifier::None));
	EXPECT_FALSE(_second->SetModifier(Player::Modifier::None)) << "no change, no report";
	for (const Peer& peer : {ownClient, playing}) {
		const std::vector<SentPacket> sent = sentTo(peer, ServerPacketType::PlayerSetProperty);
		ASSERT_EQ(sent.size(), 2u);
		EXPECT_EQ(sent[0].Bytes, (Bytes{6, id, 3, 0xAC, 0x02}));
		// With no decoration the id is the largest 32-bit value, which takes five varint bytes. It
		// is not zigzag encoded, unlike the times in the other properties.
		EXPECT_EQ(sent[1].Bytes, (Bytes{6, id, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
	}

	// In a local session nobody is told.
	_session.reset();
	start(configuration(MpGameMode::Battle), SessionRole::LocalSession);
	ASSERT_TRUE(_first->SetModifier(Player::Modifier::Airboard));
	EXPECT_TRUE(_session->transport.sent().empty());
}

// The rule is tested on state flags alone. Being invulnerable is not enough: a player that still
// has gravity or actor collisions counts as alive and is refused, with its hit points untouched.
TEST_F(MpAuthoritativePlayerTest, OnlyAPlayerWaitingDeadRespawnsAndThenCountsAsTeleported)
{
	struct Case
	{
		const char* name;
		ActorState state;
		bool respawns;
	};
	const Case cases[] = {
		{"waiting dead", ActorState::Invulnerable, true},
		{"alive", ActorState::Gravity | ActorState::ActorCollisions | ActorState::TileCollisions, false},
		{"invulnerable and alive", ActorState::Invulnerable | ActorState::Gravity, false},
		{"invulnerable and colliding", ActorState::Invulnerable | ActorState::ActorCollisions, false},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		start(configuration(MpGameMode::Battle));
		// The four flags are cleared first, so that the case's own flags are the only ones set.
		// Hit points are 0 in all cases and therefore cannot be what decides.
		_first->SetState(ActorState::Invulnerable | ActorState::Gravity | ActorState::ActorCollisions | ActorState::TileCollisions, false);
		_first->SetState(c.state, true);
		_first->_hitPoints = 0;
		const Vorn::Vector2f target(300.0f, 100.0f);
		EXPECT_EQ(_first->Respawn(target), c.respawns);
		EXPECT_EQ(_first->_teleported, c.respawns);
		if (c.respawns) {
			EXPECT_EQ(_first->_position, target);
			EXPECT_EQ(_first->_hitPoints, _first->_maxHitPoints);
			EXPECT_FALSE(_first->GetState(ActorState::Invulnerable));
			EXPECT_TRUE(_first->GetState(ActorState::Gravity | ActorState::ActorCollisions | ActorState::TileCollisions));
		} else {
			EXPECT_EQ(_first->_hitPoints, 0);
		}
	}
}

// Of the five calls on the shield just two are reported: giving it and lengthening it. The refused
// lengthening, the decrease that changes nothing and the removal send no packet.
TEST_F(MpAuthoritativePlayerTest, AShieldGivenOrLengthenedIsReportedWithTheBlasterSelected)
{
	start(configuration(MpGameMode::Battle));
	const Peer playing = joinPeer(PeerDescriptor::PlayerSpawned);
	const std::uint8_t id = std::uint8_t(_first->_playerIndex);
	_first->_currentWeapon = Zelk2::Actors::WeaponType::Seeker;

	EXPECT_FALSE(_first->IncreaseShieldTime(100.0f)) << "no shield to lengthen";
	ASSERT_TRUE(_first->SetShield(ShieldType::Water, 500.0f));
	// Shield shots go through the Blaster.
	EXPECT_EQ(_first->_currentWeapon, Zelk2::Actors::WeaponType::Blaster);
	ASSERT_TRUE(_first->IncreaseShieldTime(100.0f));
	EXPECT_EQ(_first->_shieldTime, 600.0f);
	// Taking 1000 frames from 600 would go past the end, so the call leaves the time as it is
	// instead of clamping it to 0.
	_first->DecreaseShieldTime(1000.0f);
	EXPECT_EQ(_first->_shieldTime, 600.0f) << "the last of a shield runs out by itself";
	ASSERT_TRUE(_first->SetShield(ShieldType::None, 0.0f));
	EXPECT_EQ(_first->_shieldTime, 0.0f);

	const std::vector<SentPacket> sent = sentTo(playing, ServerPacketType::PlayerSetProperty);
	ASSERT_EQ(sent.size(), 2u);
	EXPECT_EQ(sent[0].Bytes, (Bytes{9, id, std::uint8_t(ShieldType::Water), 0xE8, 0x07}));
	// Zigzag doubles the time before the varint encoding: 500 becomes 1000, sent as 0xE8 0x07, and
	// 600 becomes 1200, sent as 0xB0 0x09.
	EXPECT_EQ(sent[1].Bytes, (Bytes{9, id, std::uint8_t(ShieldType::Water), 0xB0, 0x09}));
}

// The lookup takes the actor itself if it is a multiplayer player, or else the owner of a shot or
// charge. It gives null for a null actor, a missing owner or an owner of another kind, and a shot
// without such a player behind it does not make anyone a target.
TEST_F(MpAuthoritativePlayerTest, ThePlayerBehindAHitIsTheActorItselfOrTheOwnerOfAShotOrCharge)
{
	start(configuration(MpGameMode::Battle));
	const std::shared_ptr<ActorBase> owner = selfOf(_first);
	auto ownedShot = std::make_shared<Fixtures::WeaponShot>();
	ownedShot->_owner = owner;
	auto ownerlessShot = std::make_shared<Fixtures::WeaponShot>();
	auto ownedCharge = std::make_shared<Zelk2::Actors::Weapons::TNT>();
	ownedCharge->_owner = owner;
	auto plainActor = std::make_shared<ActorBase>();
	// A shot of something that is no multiplayer player.
	auto strayShot = std::make_shared<Fixtures::WeaponShot>();
	strayShot->_owner = plainActor;

	using Zelk2::Actors::Multiplayer::MpPlayer;
	EXPECT_EQ(MpPlayer::FromActor(nullptr), nullptr);
	EXPECT_EQ(MpPlayer::FromActor(_first), _first);
	EXPECT_EQ(MpPlayer::FromActor(ownedShot.get()), _first);
	EXPECT_EQ(MpPlayer::FromActor(ownedCharge.get()), _first);
	EXPECT_EQ(MpPlayer::FromActor(ownerlessShot.get()), nullptr);
	EXPECT_EQ(MpPlayer::FromActor(strayShot.get()), nullptr);
	EXPECT_EQ(MpPlayer::FromActor(plainActor.get()), nullptr);
	EXPECT_FALSE(_second->IsWeaponTarget(strayShot.get()));
	EXPECT_TRUE(_second->IsWeaponTarget(ownedCharge.get()));
}

TEST_F(MpAuthoritativePlayerTest, LedgesAreClimbedOnlyWhereTheServerAllowsAndThePreferenceIsOn)
{
	// The preference is static and shared by the whole test program, so its value is kept here and
	// put back at the end.
	const bool preference = Zelk2::PreferencesCache::EnableLedgeClimbing;
	for (const bool allowed : {false, true}) {
		ServerConfiguration config = configuration(MpGameMode::Battle);
		config.AllowLedgeClimb = allowed;
		start(std::move(config));
		for (const bool on : {false, true}) {
			SCOPED_TRACE(testing::Message() << "allowed " << allowed << ", preference " << on);
			// The preference changes while the level is running, so the answer must follow its
			// current value and not one stored at the start.
			Zelk2::PreferencesCache::EnableLedgeClimbing = on;
			EXPECT_EQ(_first->IsLedgeClimbEnabled(), allowed && on);
		}
	}
	Zelk2::PreferencesCache::EnableLedgeClimbing = preference;
}

// The refused change comes first and must send nothing, so the single packet checked at the end
// can only come from the change to Brix.
TEST_F(MpAuthoritativePlayerTest, ANewCharacterIsToldToThePlayersClientAndTheSameOneIsRefused)
{
	start(configuration(MpGameMode::Battle));
	const Peer ownClient = giveClient(*_first);
	ASSERT_EQ(_first->_playerType, PlayerType::Zelk);
	EXPECT_FALSE(_first->SetPlayerType(PlayerType::Zelk));
	EXPECT_TRUE(sentTo(ownClient, ServerPacketType::PlayerSetProperty).empty());

	ASSERT_TRUE(_first->SetPlayerType(PlayerType::Brix));
	EXPECT_EQ(_first->_playerType, PlayerType::Brix);
	const std::vector<SentPacket> sent = sentTo(ownClient, ServerPacketType::PlayerSetProperty);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].Bytes, (Bytes{1, std::uint8_t(_first->_playerIndex), std::uint8_t(PlayerType::Brix)}));
}

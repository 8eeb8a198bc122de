// The server's copy of a remote participant's player: it is drawn 64 ms behind the positions its client
// reports, at once at a far jump; and what the server decides about it reaches that client alone, on
// the reliable channel, decoded here as the test transport recorded it. Time moves only through the
// clock seam.

#include "../../LevelHandler/LevelTestSupport.h"
#include "../../Multiplayer/Fixtures/LevelPacketBytes.h"
#include "../../Multiplayer/Fixtures/LevelSession.h"
#include "../../Multiplayer/Fixtures/RecordingTransport.h"
#include "../../Multiplayer/Fixtures/ServiceTime.h"
#include "../Player/PlayerTestSupport.h"

#include <Zelk2/Actors/Multiplayer/MpPeerPlayer.h>
#include <Zelk2/Multiplayer/LevelPacketHandling.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketReader.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ServerConfiguration.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using MultiplayerTesting::FakeClock;
using MultiplayerTesting::payloadOf;
using MultiplayerTesting::SentPacket;
using MultiplayerTesting::viewOf;
using Zelk2::ExitType;
using Zelk2::WarpFlags;
using Zelk2::Actors::Player;
using Zelk2::Actors::WeaponType;
using Zelk2::Actors::Multiplayer::MpPeerPlayer;
using Zelk2::Multiplayer::ClientPacketType;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::NetworkChannel;
using Zelk2::Multiplayer::PacketReader;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::ServerConfiguration;
using Zelk2::Multiplayer::ServerPacketType;
namespace Packets = Zelk2::Multiplayer::LevelPackets;

namespace
{
	/** A level whose players are copies of remote participants' players. */
	class ProxyLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;

	protected:
		// Makes the same kind of player for each index, so start() can cast the level's only
		// player to MpPeerPlayer.
		std::shared_ptr<Player> CreatePlayer(std::int32_t playerIndex) override
		{
			static_cast<void>(playerIndex);
			return std::make_shared<MpPeerPlayer>();
		}
	};

	/** The movement flag of a client whose player is shown. */
	constexpr std::uint32_t VisibleFlag = 0x20;

	using Role = MultiplayerTesting::SessionRole;
	using Session = MultiplayerTesting::LevelSession<ProxyLevel>;

	/** How one field of a recorded payload is encoded. */
	enum class Encoding
	{
		Byte,
		Word,
		Int16,
		Int32,
		VarUint,
		ZigZag,
	};

	struct Field
	{
		Encoding How;
		// Wide enough for each of the encodings, unsigned 32-bit and negative values alike, so one
		// comparison serves them all.
		std::int64_t Value;
	};

	// This maker and those below let an expected payload be written in the order of its bytes.
	// They don't check ranges: byte(256) could never match, because a byte read back is at most
	// 255.
	Field byte(std::int64_t value)
	{
		return Field{Encoding::Byte, value};
	}
	Field word(std::int64_t value)
	{
		return Field{Encoding::Word, value};
	}
	Field int16(std::int64_t value)
	{
		return Field{Encoding::Int16, value};
	}
	Field int32(std::int64_t value)
	{
		return Field{Encoding::Int32, value};
	}
	Field index(std::int64_t value)
	{
		return Field{Encoding::VarUint, value};
	}
	Field zigzag(std::int64_t value)
	{
		return Field{Encoding::ZigZag, value};
	}

	/** The payload read field by field in the encodings of `expected`, and that nothing is left over. */
	void expectFields(const SentPacket& sent, const std::vector<Field>& expected)
	{
		// The fields must be listed in the order they were written: where one begins depends on
		// the width of those before it, so a wrong encoding also spoils what follows.
		PacketReader reader(viewOf(sent.Bytes));
		for (std::size_t i = 0; i < expected.size(); i++) {
			SCOPED_TRACE("field " + std::to_string(i));
			std::int64_t value = 0;
			// Stays false when no case reads the field, so an encoding added without a case here
			// fails the assertion below.
			bool read = false;
			switch (expected[i].How) {
				case Encoding::Byte: {
					std::uint8_t v = 0;
					read = reader.ReadValue(v);
					value = v;
					break;
				}
				case Encoding::Word: {
					std::uint16_t v = 0;
					read = reader.ReadValue(v);
					value = v;
					break;
				}
				case Encoding::Int16: {
					std::int16_t v = 0;
					read = reader.ReadValue(v);
					value = v;
					break;
				}
				case Encoding::Int32: {
					std::int32_t v = 0;
					read = reader.ReadValue(v);
					value = v;
					break;
				}
				case Encoding::VarUint: {
					std::uint32_t v = 0;
					read = reader.ReadVariable(v);
					value = v;
					break;
				}
				case Encoding::ZigZag: {
					std::int32_t v = 0;
					read = reader.ReadVariableSigned(v);
					value = v;
					break;
				}
			}
			// A failed read ends the check, since the later fields would be read from the wrong
			// place. A wrong value doesn't: the reader still stands at the next field, and the
			// rest is compared too.
			ASSERT_TRUE(read);
			EXPECT_EQ(value, expected[i].Value);
		}
		EXPECT_EQ(reader.GetRemaining(), 0u);
	}

	// Keeps the order of sending, and is empty when no packet has the type. Tests use it where an
	// action may send other packets besides the one they look at.
	std::vector<SentPacket> ofType(const std::vector<SentPacket>& sent, ServerPacketType type)
	{
		std::vector<SentPacket> result;
		for (const SentPacket& packet : sent) {
			if (packet.Type == std::uint8_t(type)) {
				result.push_back(packet);
			}
		}
		return result;
	}

	class MpPeerPlayerTest : public ::testing::Test
	{
	protected:
		void TearDown() override
		{
			_session.reset();
		}

		/** A level in `role`; its one player is a remote participant's, owned by a peer in game when `owned`. */
		void start(Role role = Role::Server, bool owned = true)
		{
			// The old session goes before the new one is built: tests call start() once for each
			// row of a table, and two sessions would otherwise exist for a moment.
			_session.reset();
			ServerConfiguration configuration;
			configuration.SetDefaults();
			configuration.IsPrivate = true;
			configuration.GameMode = MpGameMode::Battle;
			_session = std::make_unique<Session>(role, std::move(configuration));
			_content.writeLevel("tests/proxy", LevelTesting::textLevel({"..........", "..S.......", "##########"}));
			ASSERT_TRUE(_session->run->start(LevelTesting::levelRecord("tests/proxy")));
			ASSERT_EQ(level().GetPlayers().size(), 1u);
			_player = static_cast<MpPeerPlayer*>(level().GetPlayers()[0]->CastTo(MpPeerPlayer::TypeId));
			ASSERT_NE(_player, nullptr);
			// The expected payloads name the player by index 0, and report() uses actor id 0 by
			// default.
			ASSERT_EQ(_player->_playerIndex, 0);
			if (role == Role::LocalSession) {
				// A local session connects nobody: the descriptor only names a peer.
				_peer = transport().makeEnetPeer();
				_player->_peerDescriptor = std::make_shared<PeerDescriptor>();
				_player->_peerDescriptor->RemotePeer = _peer;
				_player->_peerDescriptor->Player = _player;
				transport().clear();
				return;
			}
			if (owned) {
				// Joins like any participant, so the manager holds the descriptor that is then
				// tied to the level's player.
				_peer = joinPeer();
				const std::shared_ptr<PeerDescriptor> descriptor = _session->manager.GetPeerDescriptor(_peer);
				ASSERT_NE(descriptor, nullptr);
				// Tied in both directions: from the descriptor to the player its client's reports
				// move, and from the player to the peer that hears of the decisions.
				descriptor->Player = _player;
				_player->_peerDescriptor = descriptor;
			} else {
				// The host's own kind of descriptor: no connection behind it.
				_player->_peerDescriptor = std::make_shared<PeerDescriptor>();
				_player->_peerDescriptor->Player = _player;
			}
			// A second participant in game, there to show whether a packet meant for one client
			// goes to others. The transport is cleared after it joined, so joining leaves nothing
			// in the record.
			_bystander = joinPeer();
			transport().clear();
		}
		Peer joinPeer()
		{
			const Peer peer = transport().makeEnetPeer();
			// EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
			// returns a value; hence the null check below.
			EXPECT_TRUE(transport().connect(peer).IsSuccessful());
			const std::shared_ptr<PeerDescriptor> descriptor = _session->manager.GetPeerDescriptor(peer);
			EXPECT_NE(descriptor, nullptr);
			if (descriptor != nullptr) {
				descriptor->PlayerName = "Visitor";
				// The descriptor is put straight into the state of an authenticated participant
				// with a spawned player, without playing through the messages that would lead
				// there.
				descriptor->IsAuthenticated = true;
				descriptor->LevelState = PeerDescriptor::PlayerSpawned;
			}
			return peer;
		}
		ProxyLevel& level()
		{
			return *_session->run->level;
		}
		MultiplayerTesting::RecordingTransport& transport()
		{
			return _session->transport;
		}
		/** The packets the player's own client got, each checked to travel on the reliable channel. */
		std::vector<SentPacket> ownPackets()
		{
			const std::vector<SentPacket> sent = transport().sentTo(_peer);
			for (const SentPacket& packet : sent) {
				EXPECT_EQ(packet.Channel, NetworkChannel::Main) << "packet " << std::uint32_t(packet.Type);
			}
			return sent;
		}
		/** The client reports its player at `pos` now; the report runs at the next frame's start. */
		void report(const Vorn::Vector2f& pos, std::uint32_t actorId = 0, std::uint32_t flags = VisibleFlag)
		{
			// Stamped with the fake clock's time, so a test must advance the clock between two
			// reports for them to lie apart in the history.
			const Packets::Client::PlayerUpdate update{actorId, FakeClock::NowMs(), pos.X, pos.Y, 0.0f, 0.0f, flags};
			EXPECT_TRUE(level().OnPacketReceived(_peer, std::uint8_t(ClientPacketType::PlayerUpdate), viewOf(payloadOf(update))));
			// Taking the packet doesn't move the player yet. Without running the callbacks here
			// the test would still see the position from before the report.
			_session->run->root.runCallbacks();
		}
		// Not a plain getter: each call moves the drawing to the clock's present time, so how
		// often and when a test calls it is part of what it tests.
		Vorn::Vector2f drawnNow()
		{
			_player->UpdateDrawnPosition(std::int64_t(Zelk2::Multiplayer::PacketHandling::NowMs()));
			return _player->_drawnPosition;
		}

		// Declared before the session, so it is constructed first and destroyed last, and the
		// session doesn't outlive the fake time.
		FakeClock _clock;
		LevelTesting::LevelContent _content;
		std::unique_ptr<Session> _session;
		// Belongs to the level and is valid only until the next start(), which sets it anew.
		MpPeerPlayer* _player = nullptr;
		Peer _peer;
		Peer _bystander;
	};

	/** One thing the server decides about the player, and the one packet its client hears of it. */
	struct ReportRow
	{
		const char* Name;
		// Sets up what the decision needs and makes it, on a player fresh from start(). The checks
		// inside show that the decision took place, also where no packet is expected.
		std::function<void(MpPeerPlayer&)> Act;
		ServerPacketType Type;
		std::vector<Field> Fields;
	};

	std::vector<ReportRow> reportRows()
	{
		const std::int64_t bouncer = std::int64_t(WeaponType::Bouncer);
		// A property packet starts with the property's type as a byte, then the player's index;
		// the encoding of what follows depends on the property.
		const auto property = [](Zelk2::Multiplayer::PlayerPropertyType type) { return byte(std::int64_t(type)); };
		using Type = Zelk2::Multiplayer::PlayerPropertyType;
		// The values are chosen to show what is sent: the new total and not the change, as 2 + 1 =
		// 3 for health and 100 + 150 = 250 for the score, and times without their fraction, as
		// 120.9 sent as 120.
		return {
			{"health", [](MpPeerPlayer& p) { p._hitPoints = 2; p._maxHitPoints = 3; EXPECT_TRUE(p.AddHealth(1)); }, ServerPacketType::PlayerSetProperty,
				{property(Type::Health), index(0), zigzag(3)}},
			{"invulnerability", [](MpPeerPlayer& p) { p.SetInvulnerability(120.9f, 1); }, ServerPacketType::PlayerSetProperty,
				{property(Type::Invulnerability), index(0), zigzag(120), byte(1)}},
			{"dizzy", [](MpPeerPlayer& p) { EXPECT_TRUE(p.SetDizzyTime(90.7f)); }, ServerPacketType::PlayerSetProperty,
				{property(Type::Dizzy), index(0), zigzag(90)}},
			{"freeze", [](MpPeerPlayer& p) { EXPECT_TRUE(p.Freeze(180.5f)); }, ServerPacketType::PlayerSetProperty,
				{property(Type::Freeze), index(0), zigzag(180)}},
			// Only a solid player looks for what stands on it; a non-solid one keeps the flag as it is.
			{"carries a player", [](MpPeerPlayer& p) {
				 p.SetState(Zelk2::Actors::ActorState::Solid, false);
				 // Set by hand, with no other player in the level; the update then reports the
				 // flag as it finds it.
				 p._isCarryingPlayer = true;
				 p.OnUpdate(1.0f);
			 }, ServerPacketType::PlayerSetProperty,
				{property(Type::CarriesPlayer), index(0), byte(1)}},
			{"flight cheat", [](MpPeerPlayer& p) { p.SetFlightCheat(true); }, ServerPacketType::PlayerSetProperty,
				{property(Type::FlightCheat), index(0), byte(1)}},
			{"ammunition", [](MpPeerPlayer& p) {
				 // Ammunition is counted in 256ths of a shot: 256 + 2 × 256 = 768, and the packet
				 // carries that total.
				 p._inventory.weaponAmmo[std::size_t(WeaponType::Bouncer)] = 256;
				 EXPECT_TRUE(p.AddAmmo(WeaponType::Bouncer, 2));
			 }, ServerPacketType::PlayerSetProperty, {property(Type::WeaponAmmo), index(0), byte(bouncer), word(768)}},
			{"upgrades", [](MpPeerPlayer& p) {
				 // The bit already held differs from the one added, so 0x02 | 0x01 = 0x03 shows
				 // that the client gets the whole set and not just the new upgrade.
				 p._inventory.weaponUpgrades[std::size_t(WeaponType::Bouncer)] = 0x02;
				 p.AddWeaponUpgrade(WeaponType::Bouncer, 0x01);
			 }, ServerPacketType::PlayerSetProperty, {property(Type::WeaponUpgrades), index(0), byte(bouncer), byte(0x03)}},
			{"score", [](MpPeerPlayer& p) { p._score = 100; p.AddScore(150); }, ServerPacketType::PlayerSetProperty,
				{property(Type::Score), index(0), zigzag(250)}},
			{"weapon fired", [](MpPeerPlayer& p) { p.OnWeaponFired(); }, ServerPacketType::PlayerWeaponFired, {index(0)}},
			{"weapon change", [](MpPeerPlayer& p) {
				 p._inventory.weaponAmmo[std::size_t(WeaponType::Seeker)] = 256;
				 p.SetCurrentWeapon(WeaponType::Seeker, 1);
			 }, ServerPacketType::PlayerChangeWeapon, {index(0), byte(std::int64_t(WeaponType::Seeker)), byte(1)}},
			// -2.3 × 512 = -1177.6, cut toward zero.
			{"pushing speed", [](MpPeerPlayer& p) { p.SetPushingSpeed(1.0f, -2.3f); }, ServerPacketType::PlayerSetPushingSpeed, {index(0), int32(-1177)}},
		};
	}
}

TEST_F(MpPeerPlayerTest, EachDecisionReachesThePlayersOwnClientAloneAsItsPacket)
{
	for (const ReportRow& row : reportRows()) {
		SCOPED_TRACE(row.Name);
		// A fresh session for each row, so the single packet counted below is this row's own.
		start();
		row.Act(*_player);
		const std::vector<SentPacket> own = ownPackets();
		ASSERT_EQ(own.size(), 1u);
		EXPECT_EQ(own[0].Type, std::uint8_t(row.Type));
		expectFields(own[0], row.Fields);
		// The bystander is in game as well, so a packet sent to everyone would show up here.
		EXPECT_TRUE(transport().sentTo(_bystander).empty());
	}
}

TEST_F(MpPeerPlayerTest, NothingIsSentForAPlayerWithoutAClientOrOutsideAServer)
{
	// The two reasons for silence, each alone: a server whose player has no peer behind it, and a
	// player with a peer in a session that isn't a server.
	const struct
	{
		const char* Name;
		Role SessionRole;
		bool Owned;
	} cases[] = {
		{"host's descriptor", Role::Server, false},
		{"local session", Role::LocalSession, true},
	};
	for (const auto& c : cases) {
		for (const ReportRow& row : reportRows()) {
			SCOPED_TRACE(std::string(c.Name) + ": " + row.Name);
			start(c.SessionRole, c.Owned);
			row.Act(*_player);
			// Looks at the whole record and not just at one client, since here nobody may hear
			// anything.
			EXPECT_TRUE(transport().sent().empty());
		}
	}
}

TEST_F(MpPeerPlayerTest, AFarReportIsDrawnAtOnceAndANearOneSlides)
{
	// The same report 600 px away is drawn at once and 300 px away slides, so the limit lies
	// between them. A hidden player jumps whatever the distance: 40 px would slide if it were
	// shown.
	const struct
	{
		const char* Name;
		float Offset;
		bool Hidden;
		bool Jumps;
	} cases[] = {
		{"600 px away", 600.0f, false, true},
		{"300 px away", 300.0f, false, false},
		{"near, while hidden", 40.0f, true, true},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.Name);
		start();
		const Vorn::Vector2f from(100.0f, 80.0f);
		// Ten reports 16 ms apart cover more than the 64 ms of delay, so the drawing has settled
		// at `from` before the report that counts.
		for (std::int32_t i = 0; i < 10; i++) {
			report(from);
			FakeClock::Advance(16);
		}
		EXPECT_EQ(drawnNow(), from);

		// Hidden only now, after the history is filled, while the next report still carries
		// VisibleFlag: the case is a player that comes back into sight.
		_player->_renderer.SetVisitEnabled(!c.Hidden);
		const Vorn::Vector2f to(from.X + c.Offset, from.Y);
		report(to);
		EXPECT_EQ(_player->_position, to) << "the logic stands at the report at once";
		// A frame later the drawing is there, or still where it was 64 ms ago.
		FakeClock::Advance(16);
		// The report is 16 ms old, so the drawing shows the moment 48 ms before it, when the
		// player still stood at `from`.
		EXPECT_EQ(drawnNow(), c.Jumps ? to : from);
		// Halfway through the last stretch: there, or on the way.
		FakeClock::Advance(40);
		const Vorn::Vector2f drawn = drawnNow();
		if (c.Jumps) {
			EXPECT_EQ(drawn, to);
		} else {
			// Now 56 ms have passed since the report, so the drawing shows the moment 8 ms before
			// it, halfway between the last two reports. For 300 px that is 100 + 150 = 250.
			EXPECT_NEAR(drawn.X, from.X + c.Offset * 0.5f, 0.01f);
		}
		_player->UpdateRenderPosition();
		EXPECT_EQ(_player->_renderer.GetPosition(), drawn) << "the renderer shows the drawn position";
	}
}

TEST_F(MpPeerPlayerTest, ReportsAtSixtyASecondAreDrawnSmoothly64MsBehind)
{
	start();
	// Whole milliseconds of a 60 Hz client: 16, 17, 17, ...; the position moves 0.25 px a millisecond.
	const std::uint64_t startMs = FakeClock::NowMs();
	// The position is a function of time alone, so the same formula gives both what is reported
	// and what should be drawn. At 0.25 px a millisecond, 64 ms behind is 16 px behind. `nowMs`
	// must not be before `startMs`, as the difference is unsigned.
	const auto reportedAt = [&](std::uint64_t nowMs) { return Vorn::Vector2f(100.0f + 0.25f * float(nowMs - startMs), 80.0f); };
	float lastDrawnX = -1.0f;
	for (std::int32_t frame = 0; frame < 60; frame++) {
		SCOPED_TRACE("frame " + std::to_string(frame));
		// 16 + 17 + 17 = 50 ms for three frames, which is 60 frames a second.
		const std::uint64_t interval = (frame % 3 == 0 ? 16 : 17);
		report(reportedAt(FakeClock::NowMs()));
		// Drawn when the report came, and once more halfway to the next one.
		for (const std::uint64_t step : {std::uint64_t(0), std::uint64_t(8)}) {
			FakeClock::Advance(step);
			const Vorn::Vector2f drawn = drawnNow();
			// The history reaches 64 ms back once five reports are in.
			if (frame >= 5) {
				// From frame 5 on at least 16 + 17 + 17 + 16 + 17 = 83 ms have passed, so going 64
				// ms back doesn't reach before `startMs`.
				EXPECT_NEAR(drawn.X, reportedAt(FakeClock::NowMs() - 64).X, 0.01f);
				// Strictly greater: a drawing that stood still between two calls, or stepped back
				// when a report came, would fail here.
				EXPECT_GT(drawn.X, lastDrawnX);
				EXPECT_EQ(drawn.Y, 80.0f);
			}
			// Kept in the early frames too, so the first comparison in frame 5 is with the drawing
			// of frame 4.
			lastDrawnX = drawn.X;
		}
		// Half of the frame has passed in the loop above; this adds the remaining 8 or 9 ms.
		FakeClock::Advance(interval - 8);
	}

	// The reports stop: the drawing goes on while it is inside the history, then holds where it was
	// drawn last, however long it takes; the logic stays at the last report.
	const Vorn::Vector2f last = _player->_position;
	// The last frame ended 17 ms after its report, so the clock is now 47 ms past it. The drawing
	// shows the moment 17 ms before the last report, still inside the history.
	FakeClock::Advance(30);
	const Vorn::Vector2f held = drawnNow();
	EXPECT_NEAR(held.X, reportedAt(FakeClock::NowMs() - 64).X, 0.01f);
	FakeClock::Advance(1000);
	// It isn't carried on to the last report: it holds 17 × 0.25 = 4.25 px short of it, at the
	// place of the call before.
	EXPECT_EQ(drawnNow(), held);
	EXPECT_EQ(_player->_position, last);
}

TEST_F(MpPeerPlayerTest, OnlyTheOwnPlayersReportsMoveIt)
{
	start();
	const Vorn::Vector2f before = _player->_position;
	// The actor id 7 isn't this peer's player. The packet is still taken, as report() checks, but
	// moves nothing.
	report(Vorn::Vector2f(300.0f, 40.0f), 7);
	EXPECT_EQ(_player->_position, before);
	// Longer than the 64 ms of delay, so a position that had slipped into the history would be
	// drawn by now.
	FakeClock::Advance(100);
	EXPECT_EQ(drawnNow(), before);
}

TEST_F(MpPeerPlayerTest, AWornDecorationIsDrawnWithThePlayer)
{
	start();
	// The least an actor needs to be activated: it loads nothing, so its position changes only
	// through the player that wears it.
	class Decoration : public Zelk2::Actors::ActorBase
	{
	public:
		bool OnActivated(const Zelk2::Actors::ActorActivationDetails& details) override
		{
			static_cast<void>(details);
			return true;
		}
	};
	const auto decoration = std::make_shared<Decoration>();
	Zelk2::Actors::ActorActivationDetails details;
	details.Level = &level();
	details.Position = Vorn::Vector3i(10, 10, 500);
	ASSERT_TRUE(decoration->Initialize(details));
	_player->_modifierActor = decoration;

	// Far enough to be drawn at once, so a single update is enough and the clock needn't move.
	const Vorn::Vector2f to(_player->_position.X + 600.0f, _player->_position.Y);
	report(to);
	// The whole update and not drawnNow(), because the decoration has to be moved along with the
	// drawing.
	_player->OnUpdate(1.0f);
	EXPECT_EQ(_player->_drawnPosition, to);
	EXPECT_EQ(decoration->_position, to);
	_player->_modifierActor = nullptr;
}

TEST_F(MpPeerPlayerTest, ContinuousJumpAndLedgeClimbFollowTheParticipant)
{
	start();
	report(_player->_position, 0, VisibleFlag | MpPeerPlayer::ContinuousJumpFlag);
	EXPECT_TRUE(_player->IsContinuousJumpEnabled());
	// The same report without the flag switches it off again: the player takes over the state of
	// each report, not just the switching on.
	report(_player->_position, 0, VisibleFlag);
	EXPECT_FALSE(_player->IsContinuousJumpEnabled());

	const struct
	{
		bool Allowed;
		bool Wanted;
	} cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
	// Both the server's setting and the participant's wish are needed. They are changed on the
	// running level with no new start, so the player must look at them at each call.
	for (const auto& c : cases) {
		SCOPED_TRACE(std::to_string(c.Allowed) + " " + std::to_string(c.Wanted));
		level().GetServerConfiguration()->AllowLedgeClimb = c.Allowed;
		_player->_peerDescriptor->EnableLedgeClimb = c.Wanted;
		EXPECT_EQ(_player->IsLedgeClimbEnabled(), c.Allowed && c.Wanted);
	}
}

TEST_F(MpPeerPlayerTest, AnAcknowledgedWarpStartsTheDrawingAtTheServersPosition)
{
	start();
	// Leaves a history of moving positions longer than the delay. If the acknowledgement didn't
	// drop it, the drawing would still run along x from 100 to 170.
	for (std::int32_t i = 0; i < 8; i++) {
		report(Vorn::Vector2f(100.0f + 10.0f * float(i), 80.0f));
		FakeClock::Advance(16);
	}
	// Put by hand into the state of a warp the client hasn't acknowledged yet; the check at the
	// end shows that the acknowledgement ends it.
	_player->_positionConfirmed = false;
	const Vorn::Vector2f target(420.0f, 60.0f);
	_player->SetPosition(target);
	// The client's own idea of where it stands is not taken.
	const Packets::Client::PlayerAckWarped ack{0, FakeClock::NowMs(), 10.0f, 10.0f, 0.0f, 0.0f};
	EXPECT_TRUE(level().OnPacketReceived(_peer, std::uint8_t(ClientPacketType::PlayerAckWarped), viewOf(payloadOf(ack))));
	_session->run->root.runCallbacks();
	EXPECT_EQ(drawnNow(), target);
	// Far beyond the delay, so neither an old report nor the position named in the acknowledgement
	// appears later.
	FakeClock::Advance(500);
	EXPECT_EQ(drawnNow(), target);
	EXPECT_TRUE(_player->_positionConfirmed);
	EXPECT_TRUE(_player->_teleported);
}

TEST_F(MpPeerPlayerTest, OnlyAWarpTheClientDoesNotShowByItselfIsAnnounced)
{
	// Either Fast or SkipWarpIn keeps the packet back, and adding Freeze doesn't bring it back.
	// Freeze and CountsLap by themselves don't matter.
	const struct
	{
		WarpFlags Flags;
		bool Announced;
	} cases[] = {
		{WarpFlags::Default, true},
		{WarpFlags::Freeze, true},
		{WarpFlags::CountsLap, true},
		{WarpFlags::Fast, false},
		{WarpFlags::SkipWarpIn, false},
		{WarpFlags::Fast | WarpFlags::Freeze, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::uint32_t(c.Flags));
		start();
		_player->WarpToPosition(Vorn::Vector2f(200.0f, 40.0f), c.Flags);
		const std::vector<SentPacket> changing = ofType(ownPackets(), ServerPacketType::PlayerLevelChanging);
		ASSERT_EQ(changing.size(), c.Announced ? 1u : 0u);
		if (c.Announced) {
			expectFields(changing[0], {index(0), byte(Packets::Server::PlayerLevelChanging::WarpIn)});
		}
	}
}

TEST_F(MpPeerPlayerTest, OnlyTheStartOfALevelChangeOfALivingPlayerIsAnnounced)
{
	start();
	_player->OnLevelChanging(nullptr, ExitType::Bonus);
	std::vector<SentPacket> changing = ofType(ownPackets(), ServerPacketType::PlayerLevelChanging);
	ASSERT_EQ(changing.size(), 1u);
	expectFields(changing[0], {index(0), byte(std::int64_t(ExitType::Bonus))});

	// The change runs: its frames tell nothing more.
	ASSERT_NE(_player->_levelExiting, 0);
	transport().clear();
	_player->OnLevelChanging(nullptr, ExitType::None);
	_player->OnLevelChanging(nullptr, ExitType::Normal);
	EXPECT_TRUE(ofType(ownPackets(), ServerPacketType::PlayerLevelChanging).empty());

	// A dead player leaves without a word.
	start();
	_player->_hitPoints = 0;
	_player->OnLevelChanging(nullptr, ExitType::Normal);
	EXPECT_TRUE(ofType(ownPackets(), ServerPacketType::PlayerLevelChanging).empty());
}

TEST_F(MpPeerPlayerTest, ASpringLaunchIsSentScaledAndTruncated)
{
	start();
	bool removeSpecialMove = false;
	// From rest, so that the upward speed checked at the end comes from the spring alone.
	_player->_velocity = Vorn::Vector2f(0.0f, 0.0f);
	// Only the first of the two switches is set, so KeepSpeedX must be the one flag in the packet.
	// The position is sent in 32 bits and the force in 16, which at 512 to a pixel holds forces up
	// to almost 64.
	_player->OnSpring(Vorn::Vector2f(100.3f, 50.7f), Vorn::Vector2f(0.0f, -15.9f), true, false, removeSpecialMove);
	const std::vector<SentPacket> own = ownPackets();
	ASSERT_EQ(own.size(), 1u);
	EXPECT_EQ(own[0].Type, std::uint8_t(ServerPacketType::PlayerOnSpring));
	// 100.3 × 512 = 51353.6, 50.7 × 512 = 25958.4, -15.9 × 512 = -8140.8: each cut toward zero.
	expectFields(own[0], {index(0), int32(51353), int32(25958), int16(0), int16(-8140), byte(Packets::Server::PlayerOnSpring::KeepSpeedX)});
	EXPECT_LT(_player->_velocity.Y, 0.0f) << "the server launched its copy too";
}

TEST_F(MpPeerPlayerTest, NothingOfTheCopyIsCarriedIntoTheNextLevel)
{
	start();
	// Each of these values is non-zero, so one that was copied into the carry-over would show as a
	// difference from the zeros below.
	_player->_score = 1200;
	_player->_lives = 3;
	_player->_inventory.weaponAmmo[std::size_t(WeaponType::Bouncer)] = 512;
	_player->_inventory.weaponUpgrades[std::size_t(WeaponType::Bouncer)] = 1;
	_player->_currentWeapon = WeaponType::Bouncer;
	const Zelk2::PlayerCarryOver carryOver = _player->PrepareLevelCarryOver();
	EXPECT_EQ(carryOver.Type, 0);
	EXPECT_EQ(carryOver.CurrentWeapon, 0);
	EXPECT_EQ(carryOver.Lives, 0);
	EXPECT_EQ(carryOver.FoodEaten, 0);
	EXPECT_EQ(carryOver.Score, 0);
	for (const std::int32_t gems : carryOver.Gems) {
		EXPECT_EQ(gems, 0);
	}
	for (const std::uint16_t ammo : carryOver.Ammo) {
		EXPECT_EQ(ammo, 0);
	}
	for (const std::uint8_t upgrades : carryOver.WeaponUpgrades) {
		EXPECT_EQ(upgrades, 0);
	}
}

TEST_F(MpPeerPlayerTest, FiringReportsTheAmmunitionOnlyWhenItChanged)
{
	const struct
	{
		const char* Name;
		WeaponType Weapon;
		float Cooldown;
		// The count the packet must report, or -1 when no packet about ammunition may be sent.
		std::int64_t AmmoAfter;
	} cases[] = {
		{"blaster", WeaponType::Blaster, 0.0f, -1},
		{"bouncer", WeaponType::Bouncer, 0.0f, 512},
		{"bouncer cooling down", WeaponType::Bouncer, 10.0f, -1},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.Name);
		start();
		// Three shots of 256. One shot leaves 768 - 256 = 512; the blaster doesn't draw on this
		// count, and a weapon cooling down doesn't fire, so neither has a change to report.
		_player->_inventory.weaponAmmo[std::size_t(WeaponType::Bouncer)] = 768;
		_player->_weaponCooldown = c.Cooldown;
		_player->FireWeapon(c.Weapon);
		// Picked out by type, since a shot may be announced by a packet of its own.
		const std::vector<SentPacket> properties = ofType(ownPackets(), ServerPacketType::PlayerSetProperty);
		if (c.AmmoAfter < 0) {
			EXPECT_TRUE(properties.empty());
			continue;
		}
		ASSERT_EQ(properties.size(), 1u);
		expectFields(properties[0], {byte(std::int64_t(Zelk2::Multiplayer::PlayerPropertyType::WeaponAmmo)), index(0),
										byte(std::int64_t(c.Weapon)), word(c.AmmoAfter)});
	}
}

namespace
{
	// Runs the same kind of player in the level run of the player tests, without a network
	// session, because that level records the sounds played.
	class MpPeerPlayerPickupTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ActorTesting::LevelSpec spec;
			spec.rows = PlayerTesting::flatRows();
			spec.players = {1};
			spec.makePlayer = [] { return std::make_shared<MpPeerPlayer>(); };
			// Reseeded before the level starts, so the run doesn't depend on the tests before it.
			ActorTesting::ActorRun::reseed();
			ASSERT_TRUE(_run.run.start(spec));
			// The player settles first, so that nothing left of the start plays into the pickups.
			ASSERT_TRUE(_run.settle());
			_player = static_cast<MpPeerPlayer*>(_run.player().CastTo(MpPeerPlayer::TypeId));
			ASSERT_NE(_player, nullptr);
		}

		PlayerTesting::PlayerRun _run;
		MpPeerPlayer* _player = nullptr;
	};
}

TEST_F(MpPeerPlayerPickupTest, HealthIsTakenUpToFiveWithItsSound)
{
	const struct
	{
		const char* Name;
		std::int32_t Health;
		std::int32_t MaxHealth;
		// -1 asks for a full restore: up to five, or to the maximum when that is higher. Other
		// amounts are added and cut at five, and raise the maximum when the result passes it: 1 +
		// 2 = 3 lifts a maximum of 2 to 3, and 4 + 3 = 7 is cut to 5.
		std::int32_t Amount;
		bool Taken;
		// May end above the maximum: a full restore at 2 of 3 gives 5 and leaves the maximum at 3.
		std::int32_t HealthAfter;
		std::int32_t MaxHealthAfter;
		const char* Sound;
	} cases[] = {
		{"full", 5, 5, 1, false, 5, 5, nullptr},
		{"full restore below five", 2, 3, -1, true, 5, 3, "PickupMaxCarrot"},
		{"full restore to a higher maximum", 2, 7, -1, true, 7, 7, "PickupMaxCarrot"},
		{"food raises the maximum", 1, 2, 2, true, 3, 3, "PickupFood"},
		{"food stops at five", 4, 4, 3, true, 5, 5, "PickupFood"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.Name);
		_run.run.level().sounds.clear();
		_player->_hitPoints = c.Health;
		_player->_maxHitPoints = c.MaxHealth;
		EXPECT_EQ(_player->AddHealth(c.Amount), c.Taken);
		EXPECT_EQ(_player->_hitPoints, c.HealthAfter);
		EXPECT_EQ(_player->_maxHitPoints, c.MaxHealthAfter);
		// The total is checked besides the count by name below, so a second sound with another
		// name would be noticed.
		EXPECT_EQ(_run.run.level().sounds.size(), c.Sound != nullptr ? 1u : 0u);
		if (c.Sound != nullptr) {
			EXPECT_EQ(_run.run.level().countSounds(c.Sound), 1u);
		}
	}
}

TEST_F(MpPeerPlayerTest, ARefusedPickupTellsTheClientNothing)
{
	start();
	// At five no more food is taken. The refusal must come before anything is sent, or the client
	// would be told of a change that didn't happen.
	_player->_hitPoints = 5;
	EXPECT_FALSE(_player->AddHealth(1));
	EXPECT_TRUE(ownPackets().empty());
}

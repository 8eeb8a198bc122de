// The server's actor update as its peers receive it over the test transport: inflated and decoded
// field by field, complete and reliable at first and after a resynchronisation, then unsequenced
// with only what changed; a player's one-shot mark sent once; the outline renderer sent as the
// default; coordinates beyond the wire's range saturated; nothing while the host is alone.

#include "../LevelHandler/LevelTestSupport.h"
#include "Fixtures/ActorUpdateReader.h"
#include "Fixtures/LevelPacketBytes.h"
#include "Fixtures/RecordingHandler.h"
#include "Fixtures/RecordingTransport.h"

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Graphics/RenderFrame.h>
#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/Multiplayer/MpPeerPlayer.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketEncoding.h>
#include <Zelk2/Multiplayer/PacketReader.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ServicePause.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

using MultiplayerTesting::RecordingHandler;
using MultiplayerTesting::RecordingTransport;
using MultiplayerTesting::SentPacket;
using MultiplayerTesting::viewOf;
using Zelk2::Actors::Multiplayer::MpPeerPlayer;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::NetworkChannel;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::PacketReader;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;
using Zelk2::Multiplayer::ServerPacketType;

namespace
{
	// The level under test: MpLevelHandler with its full-update flag opened to the tests, a way to
	// register actors by hand, and peer synchronisation reduced to a counter.
	class UpdateLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;
		using MpLevelHandler::_forceFullUpdate;

		// Puts the actor straight into the table the update is built from, under an id the test
		// picks. Only the raw pointer is handed over, so the test must keep its shared_ptr while
		// frames run.
		void addRemotingActor(Zelk2::Actors::ActorBase* actor, std::uint32_t id, bool lightsOff = false)
		{
			// The table is changed under the level's own lock, which is held until the function
			// returns.
			Vorn::SpinLock::Guard guard(_lock);
			RemotingActorInfo info;
			info.ActorID = id;
			info.LightsOff = lightsOff;
			_remotingActors.emplace(actor, std::move(info));
		}
		// Replaces the base's work with a count, so the tests can tell how many ticks reached this
		// step.
		void SynchronizePeers(float timeMult) override
		{
			static_cast<void>(timeMult);
			synchronizations++;
		}

		std::int32_t synchronizations = 0;

	protected:
		// Makes an MpPeerPlayer for every index, which is what lets SetUp cast the first player to
		// that type.
		std::shared_ptr<Zelk2::Actors::Player> CreatePlayer(std::int32_t playerIndex) override
		{
			static_cast<void>(playerIndex);
			return std::make_shared<MpPeerPlayer>();
		}
	};

	/** An actor with no behaviour of its own, placed by the test. */
	class StillActor : public Zelk2::Actors::ActorBase
	{
	};

	using Entry = MultiplayerTesting::ActorUpdateEntry;
	using Update = MultiplayerTesting::ActorUpdate;

	// Runs a headless level on a server whose transport records what is sent. A test joins a peer,
	// changes actors, then steps with nextUpdate and inspects the decoded packet.
	class MpLevelHandlerActorUpdateTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// Installed before the server exists, so that a pause requested through this hook
			// returns at once instead of holding up the test.
			Zelk2::Multiplayer::ServicePause::SetPauseFunction([](std::int32_t) {});
			Zelk2::Multiplayer::ServerConfiguration configuration;
			configuration.SetDefaults();
			configuration.IsPrivate = true;
			configuration.PreGameSecs = 1000;
			ASSERT_TRUE(_manager.CreateServer(&_handler, std::move(configuration)));
			_content.writeLevel("tests/arena", LevelTesting::textLevel({"..........", "..S.......", "##########"}));
			_run = std::make_unique<LevelTesting::HeadlessLevel<UpdateLevel>>(&_manager);
			ASSERT_TRUE(_run->start(LevelTesting::levelRecord("tests/arena", {1, 255})));
			ASSERT_EQ(level().GetPlayers().size(), 2u);
			// A borrowed pointer: it is usable only until TearDown destroys the level.
			_player = static_cast<MpPeerPlayer*>(level().GetPlayers()[0]->CastTo(MpPeerPlayer::TypeId));
			ASSERT_NE(_player, nullptr);
			// Called for its effect of creating the local descriptor; the returned one isn't
			// needed here.
			static_cast<void>(_manager.GetOrCreateLocalPeerDescriptor(0));
		}
		void TearDown() override
		{
			// The level was built with a pointer to the manager, so it goes first. The pause
			// function is shared beyond this fixture and is put back last.
			_run.reset();
			_manager.Dispose();
			Zelk2::Multiplayer::ServicePause::SetPauseFunction(nullptr);
		}
		UpdateLevel& level()
		{
			return *_run->level;
		}
		/** A peer in game, as a client that receives the updates. */
		Peer joinPeer()
		{
			const Peer peer = _transport.makeEnetPeer();
			EXPECT_TRUE(_transport.connect(peer).IsSuccessful());
			std::shared_ptr<PeerDescriptor> descriptor = _manager.GetPeerDescriptor(peer);
			// Sets the end state of joining directly on the descriptor, so no login or level
			// loading has to be played through.
			descriptor->IsAuthenticated = true;
			descriptor->LevelState = PeerDescriptor::PlayerSpawned;
			return peer;
		}
		/** Runs the frames up to the next tick; its update to `peer`, if one went. */
		std::optional<Update> nextUpdate(const Peer& peer)
		{
			// Updates already recorded for this peer stay in the list, so a new one is recognised
			// by the count growing.
			const std::size_t before = _transport.sentTo(peer, std::uint8_t(ServerPacketType::UpdateAllActors)).size();
			for (int frame = 0; frame < 3; frame++) {
				// One frame at a time, so the function returns in the very frame that sent the
				// update and the level's state still matches it.
				_run->runFrames(1);
				const std::vector<SentPacket> sent = _transport.sentTo(peer, std::uint8_t(ServerPacketType::UpdateAllActors));
				if (sent.size() != before) {
					EXPECT_EQ(sent.size(), before + 1);
					return MultiplayerTesting::readActorUpdate(sent.back());
				}
			}
			return std::nullopt;
		}
		// Returns a pointer into the given update, valid only as long as that update, or null if
		// the id has no entry.
		const Entry* find(const Update& update, std::uint32_t id)
		{
			for (const Entry& entry : update.Entries) {
				if (entry.Id == id) {
					return &entry;
				}
			}
			return nullptr;
		}

		RecordingHandler _handler;
		NetworkManager _manager;
		// Bound to the manager, so it must be declared after it.
		RecordingTransport _transport{_manager};
		LevelTesting::LevelContent _content;
		std::unique_ptr<LevelTesting::HeadlessLevel<UpdateLevel>> _run;
		MpPeerPlayer* _player = nullptr;
	};
}

TEST_F(MpLevelHandlerActorUpdateTest, AFullReliableUpdateComesFirstAndAfterAResyncAndOnlyChangesBetween)
{
	const Peer peer = joinPeer();
	auto actor = std::make_shared<StillActor>();
	actor->_position = Vorn::Vector2f(100.75f, -20.5f);
	actor->_renderer.SetRotation(-1.5707964f);
	actor->_renderer.SetScale(Vorn::Vector2f(2.0f, 0.5f));
	level().addRemotingActor(actor.get(), 256);
	auto dark = std::make_shared<StillActor>();
	level().addRemotingActor(dark.get(), 257, true);

	// The first: every field of every entry, on the reliable channel. The spectator has none.
	const std::optional<Update> first = nextUpdate(peer);
	ASSERT_TRUE(first.has_value());
	EXPECT_EQ(first->Channel, NetworkChannel::Main);
	EXPECT_TRUE(first->Full);
	EXPECT_EQ(first->Sequence, 0u);
	// Holds because nextUpdate stops in the sending frame; one frame more and the level's counter
	// would be ahead.
	EXPECT_EQ(first->Frames, std::uint64_t(level().GetElapsedFrames()));
	ASSERT_EQ(first->Entries.size(), 3u);
	const Entry& player = first->Entries[0];
	EXPECT_EQ(player.Id, 0u);
	// In the flags, 0x01 marks a position, 0x02 the appearance, 0x40 the one-shot mark and 0x80
	// the lights. The mask leaves the other bits unchecked; 0x83 means all but the one-shot mark.
	EXPECT_EQ(player.Flags & 0xC3, 0x83);
	EXPECT_EQ(player.X, Zelk2::Multiplayer::ToFixed512(_player->_position.X));
	EXPECT_EQ(player.Y, Zelk2::Multiplayer::ToFixed512(_player->_position.Y));
	// The player's own light, relative to it: one record of 10 bytes.
	ASSERT_EQ(player.Lights.size(), 11u);
	EXPECT_EQ(player.Lights[0], 1);
	EXPECT_EQ(player.Lights[1] | player.Lights[2] | player.Lights[3] | player.Lights[4], 0);
	const Entry* still = find(*first, 256);
	ASSERT_NE(still, nullptr);
	EXPECT_EQ(still->Flags & 0xC3, 0x83);
	// Positions travel in 1/512 px: 100.75 * 512 = 51584, and -20.5 * 512 = -10496.
	EXPECT_EQ(still->X, 51584);
	EXPECT_EQ(still->Y, -10496);
	// The angle is wrapped to one positive turn and scaled to 65535: -90 degrees becomes 270, and
	// 0.75 * 65535 = 49151.25, sent as 49151.
	EXPECT_EQ(still->Rotation, 49151);
	// Scales are half floats: 0x4000 is 2.0 and 0x3800 is 0.5.
	EXPECT_EQ(still->ScaleX, 0x4000);
	EXPECT_EQ(still->ScaleY, 0x3800);
	// A lone zero count: the lights field is present but holds no records.
	EXPECT_EQ(still->Lights, std::vector<std::uint8_t>{0});
	const Entry* unlit = find(*first, 257);
	ASSERT_NE(unlit, nullptr);
	// An actor registered with its lights off lacks the 0x80 bit even in a full update.
	EXPECT_EQ(unlit->Flags & 0x83, 0x03);

	// Nothing changed: the actors' entries carry their look bits alone, unsequenced.
	const std::optional<Update> second = nextUpdate(peer);
	ASSERT_TRUE(second.has_value());
	EXPECT_EQ(second->Channel, NetworkChannel::UnreliableUpdates);
	EXPECT_FALSE(second->Full);
	EXPECT_EQ(second->Sequence, 1u);
	ASSERT_EQ(second->Entries.size(), 3u);
	// The player's entry repeats position and appearance although neither changed, unlike the
	// actor's below.
	EXPECT_EQ(second->Entries[0].Flags & 0x83, 0x03);
	EXPECT_EQ(find(*second, 256)->Flags & 0x83, 0x00);

	// A move of 1/512 px sends the position alone; a turn the appearance alone.
	actor->_position.X += 1.0f / 512.0f;
	// The smallest step the wire can show: 51584 becomes 51585.
	const std::optional<Update> moved = nextUpdate(peer);
	ASSERT_TRUE(moved.has_value());
	EXPECT_EQ(find(*moved, 256)->Flags & 0x83, 0x01);
	EXPECT_EQ(find(*moved, 256)->X, 51585);
	actor->_renderer.SetRotation(0.0f);
	const std::optional<Update> turned = nextUpdate(peer);
	ASSERT_TRUE(turned.has_value());
	EXPECT_EQ(find(*turned, 256)->Flags & 0x83, 0x02);
	EXPECT_EQ(find(*turned, 256)->Rotation, 0);

	// A client's resynchronisation: complete and reliable once more, then changes again.
	level()._forceFullUpdate = true;
	const std::optional<Update> resync = nextUpdate(peer);
	ASSERT_TRUE(resync.has_value());
	EXPECT_EQ(resync->Channel, NetworkChannel::Main);
	EXPECT_TRUE(resync->Full);
	EXPECT_EQ(find(*resync, 256)->Flags & 0x83, 0x83);
	const std::optional<Update> after = nextUpdate(peer);
	ASSERT_TRUE(after.has_value());
	EXPECT_FALSE(after->Full);
	EXPECT_EQ(after->Channel, NetworkChannel::UnreliableUpdates);
	// One synchronisation for each of the six updates above, full or not.
	EXPECT_EQ(level().synchronizations, 6);
}

TEST_F(MpLevelHandlerActorUpdateTest, APlayersOneShotMarkGoesOnceAndTheOutlineIsSentAsTheDefault)
{
	const Peer peer = joinPeer();
	_player->_oneShotUpdate = true;
	_player->_renderer.SetRendererType(Zelk2::Actors::RendererType::Outline);
	const std::optional<Update> first = nextUpdate(peer);
	ASSERT_TRUE(first.has_value());
	EXPECT_EQ(first->Entries[0].Flags & 0x40, 0x40);
	EXPECT_EQ(first->Entries[0].RendererType, 0);
	// Sending the update clears the mark on the player itself, which is why the second one lacks
	// it.
	EXPECT_FALSE(_player->_oneShotUpdate);
	const std::optional<Update> second = nextUpdate(peer);
	ASSERT_TRUE(second.has_value());
	EXPECT_EQ(second->Entries[0].Flags & 0x40, 0);

	// Another special renderer keeps its own value, so the 0 above comes from replacing the
	// outline and not from a field that is always zero.
	_player->_renderer.SetRendererType(Zelk2::Actors::RendererType::FrozenMask);
	const std::optional<Update> frozen = nextUpdate(peer);
	ASSERT_TRUE(frozen.has_value());
	EXPECT_EQ(frozen->Entries[0].RendererType, 4);
}

TEST_F(MpLevelHandlerActorUpdateTest, ACoordinateBeyondTheWiresRangeIsSentAsItsNearestEnd)
{
	const Peer peer = joinPeer();
	auto far = std::make_shared<StillActor>();
	// 1.0e9 * 512 is about 5.1e11, far outside a signed 32-bit integer, so each axis must clamp to
	// its own end instead of wrapping.
	far->_position = Vorn::Vector2f(1.0e9f, -1.0e9f);
	level().addRemotingActor(far.get(), 300);
	const std::optional<Update> update = nextUpdate(peer);
	ASSERT_TRUE(update.has_value());
	const Entry* entry = find(*update, 300);
	ASSERT_NE(entry, nullptr);
	EXPECT_EQ(entry->X, 2147483647);
	// The lowest 32-bit value is written as a subtraction because 2147483648 doesn't fit in a
	// 32-bit int literal.
	EXPECT_EQ(entry->Y, -2147483647 - 1);
}

TEST_F(MpLevelHandlerActorUpdateTest, AHostAloneSendsNoUpdateAndSynchronisesNobody)
{
	// Twelve frames with no peer joined, in steps of three, the span within which nextUpdate
	// expects a tick.
	for (int tick = 0; tick < 4; tick++) {
		_run->runFrames(3);
	}
	EXPECT_TRUE(_transport.sent().empty());
	EXPECT_EQ(level().synchronizations, 0);
}

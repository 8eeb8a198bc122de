// A client's level follows the server's actor update (packet 114): stale updates are ignored, a gap
// asks for a full one, the level clock moves towards the server's, and the mirrors take positions
// into their history, animation, rotation, renderer type, blending and lights, in the order the
// packets came with the mirrors' creations and removals. Broken updates keep what they read before
// the fault. An update the server writes reads back on the client as it was.

#include "../LevelHandler/LevelTestSupport.h"
#include "Fixtures/ActorUpdateWriter.h"
#include "Fixtures/LevelPacketBytes.h"
#include "Fixtures/LevelSession.h"
#include "Fixtures/MirrorRecord.h"
#include "Fixtures/ServiceTime.h"

#include <Shared/IO/MemoryStream.h>
#include <Support/TestSupport.h>
#include <Vorn/Graphics/RHI/DrawFlags.h>
#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/LightEmitter.h>
#include <Zelk2/Actors/Multiplayer/RemoteActor.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/Multiplayer/PacketEncoding.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/ServerConfiguration.h>
#include <Zelk2/Multiplayer/ServicePause.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using MultiplayerTesting::FakeClock;
using MultiplayerTesting::payloadOf;
using MultiplayerTesting::UpdateBody;
using MultiplayerTesting::UpdateLight;
using MultiplayerTesting::UpdateRecord;
using MultiplayerTesting::viewOf;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::LightEmitter;
using Zelk2::Actors::RendererType;
using Zelk2::Actors::Multiplayer::RemoteActor;
using Zelk2::Multiplayer::ClientPacketType;
using Zelk2::Multiplayer::MpLevelHandler;
using Zelk2::Multiplayer::NetworkChannel;
using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::ServerConfiguration;
using Zelk2::Multiplayer::ServerPacketType;
namespace Flags = MultiplayerTesting::UpdateFlags;
namespace Server = Zelk2::Multiplayer::LevelPackets::Server;
using Bytes = std::vector<std::uint8_t>;

namespace
{
	// Makes the handler's protected replication state and writers public for the tests and
	// replaces only the round-trip time, so packets still go through the handler's own code.
	class ReplicaLevel : public MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;
		using MpLevelHandler::_elapsedFrames;
		using MpLevelHandler::_forceFullUpdate;
		using MpLevelHandler::_lastActorUpdateSequence;
		using MpLevelHandler::_remoteActors;
		using MpLevelHandler::CompressActorUpdate;
		using MpLevelHandler::OnPacketReceived;
		using MpLevelHandler::WriteActorUpdateBody;
		using MpLevelHandler::WriteLightEmitters;

		// Registers `actor` for the updates this level writes. The map keeps the bare pointer, so
		// the actor must outlive the level or its last written update. A second call for the same
		// actor changes nothing, since emplace leaves an existing entry alone.
		void addRemotingActor(ActorBase* actor, std::uint32_t id)
		{
			Vorn::SpinLock::Guard guard(_lock);
			RemotingActorInfo info;
			info.ActorID = id;
			_remotingActors.emplace(actor, std::move(info));
		}

		// Fed to the clock correction through the override below. At 0 the clock gets no lead over
		// the server's frame count.
		std::uint32_t roundTripMs = 0;

	protected:
		std::uint32_t GetServerRoundTripTime() override
		{
			return roundTripMs;
		}
	};

	/** A server's actor that shines one light, placed by the test. */
	class LitActor : public ActorBase
	{
	public:
		// Gives the light in level coordinates, as an offset of (3, -4) from the actor. The
		// round-trip test expects just that offset on the mirror, so the actor's position has to
		// be taken off on the way.
		void OnEmitPrimaryLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override
		{
			LightEmitter& light = lights.emplace_back();
			light.Pos = _position + Vorn::Vector2f(3.0f, -4.0f);
			light.Intensity = 1.0f;
			light.Brightness = 0.4f;
			light.RadiusNear = 10.0f;
			light.RadiusFar = 40.0f;
			light.Extent = 6.0f;
		}
	};

	// Positions travel as whole numbers of 1/512 pixel: 104 pixels are sent as 53248, and a
	// quarter pixel is 128 steps.
	constexpr std::int32_t Fixed = 512;

	// A record that carries a position and nothing else unless `extraFlags` asks for more. It
	// takes whole pixels, so a test that needs fractions has to set X and Y itself.
	UpdateRecord moveTo(std::uint32_t id, std::int32_t x, std::int32_t y, std::uint8_t extraFlags = 0)
	{
		UpdateRecord record;
		record.Id = id;
		record.Flags = std::uint8_t(Flags::Position | Flags::Visible | extraFlags);
		record.X = x * Fixed;
		record.Y = y * Fixed;
		return record;
	}

	/** The body of `body`, kept as a fuzz seed. */
	Bytes bodyOf(const UpdateBody& body)
	{
		Bytes bytes = MultiplayerTesting::writeUpdateBody(body);
		if (bytes.size() <= 4096) {
			Testing::KeepFuzzSeed("ActorUpdateFuzzer", MultiplayerTesting::ActorUpdateFuzzSeed(bytes));
		}
		return bytes;
	}

	// An update whose header holds a fixed server frame of 1000. With `full` false the sequence
	// number decides whether it is taken; with `full` true it is taken whatever its number.
	UpdateBody update(std::uint32_t sequence, std::vector<UpdateRecord> records, bool full = false)
	{
		UpdateBody body;
		body.Sequence = sequence;
		body.Frames = 1000;
		body.Full = full;
		body.Records = std::move(records);
		return body;
	}

	// Packets go straight into the handler, and their effect on the mirrors waits until
	// runPosted(). A test can therefore look at the state between a packet's arrival and the main
	// thread's next frame, or queue several packets for one frame.
	class MpLevelHandlerReplicationTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// An empty pause function, so code that waits through ServicePause does not hold up
			// the test.
			Zelk2::Multiplayer::ServicePause::SetPauseFunction([](std::int32_t) {});
		}
		void TearDown() override
		{
			// The session goes first, while the empty pause function is still in place for
			// anything that pauses as it shuts down.
			_session.reset();
			Zelk2::Multiplayer::ServicePause::SetPauseFunction(nullptr);
		}

		// Starts a fresh level in the given role and returns it. A second call destroys the
		// session before it, so references to the earlier level and pointers to its mirrors are
		// dead from then on.
		ReplicaLevel& start(MultiplayerTesting::SessionRole role = MultiplayerTesting::SessionRole::Client)
		{
			ServerConfiguration configuration;
			configuration.SetDefaults();
			configuration.IsPrivate = true;
			// One network manager at a time.
			_session.reset();
			_session = std::make_unique<MultiplayerTesting::LevelSession<ReplicaLevel>>(role, std::move(configuration));
			// The level has to be written before the run starts, because the run looks it up by
			// this path.
			_content.writeLevel("tests/replica", LevelTesting::textLevel({"..........", "..S.......", "##########"}));
			EXPECT_TRUE(_session->run->start(LevelTesting::levelRecord("tests/replica", {1, 255})));
			// Runs what the start has posted before level() follows the run's level pointer.
			runPosted();
			return level();
		}
		ReplicaLevel& level()
		{
			return *_session->run->level;
		}
		/** The posted changes run, as the next frame's start does. */
		void runPosted()
		{
			_session->run->root.runCallbacks();
		}
		void receive(ServerPacketType type, const Bytes& payload)
		{
			// The packet type is passed beside the payload, so the payload holds the body only.
			// The result is dropped: the tests judge a packet by the state it leaves and by the
			// log.
			static_cast<void>(level().OnPacketReceived(Peer(), std::uint8_t(type), viewOf(payload)));
		}
		/** `body` as the server sends it; kept deflated too, as a seed of the fuzz target's second form. */
		void send(const UpdateBody& body)
		{
			const Bytes payload = MultiplayerTesting::rawDeflated(bodyOf(body));
			if (payload.size() <= 4096) {
				Testing::KeepFuzzSeed("ActorUpdateFuzzer", std::string(1, '\1') + std::string(payload.begin(), payload.end()));
			}
			receive(ServerPacketType::UpdateAllActors, payload);
		}
		/** A visible mirror of `path` at (`x`, `y`) pixels with `lights`, made as packet 111 makes it. */
		void createMirror(std::uint32_t actorId, std::int32_t x, std::int32_t y, const std::vector<LightEmitter>& lights = {})
		{
			// The lights are encoded by the handler's own writer, which is given the mirror's
			// position to make theirs relative. A light at (100, 100) on a mirror at (100, 100) is
			// thus stored with offset (0, 0).
			Haxel::IO::MemoryStream list(256);
			ReplicaLevel::WriteLightEmitters(list, Vorn::Vector2f(float(x), float(y)), lights.data(), std::uint32_t(lights.size()));
			const Bytes lightBytes(list.GetBuffer(), list.GetBuffer() + list.GetSize());
			Server::CreateRemoteActor record = MultiplayerTesting::visibleMirrorRecord(
				actorId, x, y, "Enemy/Walker", Haxel::Containers::ArrayView<const std::uint8_t>(lightBytes.data(), lightBytes.size()));
			record.BlendingMode = 1;
			receive(ServerPacketType::CreateRemoteActor, payloadOf(record));
		}
		// Finds the mirror in the level's map, or gives null. A mirror is there only once
		// runPosted() has run its creation. The pointer does not own the mirror and ends with its
		// removal or with the session.
		RemoteActor* mirror(std::uint32_t actorId)
		{
			const auto found = level()._remoteActors.find(actorId);
			return (found != level()._remoteActors.end() ? RemoteActor::FromActor(found->second.get()) : nullptr);
		}
		// Counts over everything sent since the session began, so the total never falls. An
		// unchanged count after further updates means that no new request went out.
		std::size_t resyncRequests()
		{
			std::size_t count = 0;
			for (const MultiplayerTesting::SentPacket& packet : _session->transport.sent()) {
				if (packet.Type == std::uint8_t(ClientPacketType::ForceResyncActors)) {
					EXPECT_EQ(packet.Channel, NetworkChannel::Main);
					EXPECT_TRUE(packet.Bytes.empty());
					count++;
				}
			}
			return count;
		}
		/** The newest history entry of `actor`, and the one before it. */
		static const RemoteActor::HistoryEntry& newest(const RemoteActor& actor, std::int32_t back = 0)
		{
			// `_historyIndex` is the slot written next, so the newest entry lies one behind it.
			// The mask wraps the ring: at index 0 with `back` 0, -1 & HistoryMask gives the last
			// slot.
			return actor._history[(actor._historyIndex - 1 - back) & RemoteActor::HistoryMask];
		}

		// Members are destroyed in reverse order, so a session that is still alive would go before
		// the content and the clock declared ahead of it.
		FakeClock _clock;
		LevelTesting::LevelContent _content;
		std::unique_ptr<MultiplayerTesting::LevelSession<ReplicaLevel>> _session;
	};
}

TEST_F(MpLevelHandlerReplicationTest, StaleUpdatesAreIgnoredAndAGapAsksOnceForAFullUpdate)
{
	start();
	createMirror(300, 100, 100);
	// After a full 4: 5 is taken, a second 5 and a 4 are stale.
	send(update(4, {moveTo(300, 104, 100)}, true));
	send(update(5, {moveTo(300, 105, 100)}));
	send(update(5, {moveTo(300, 150, 100)}));
	send(update(4, {moveTo(300, 160, 100)}));
	runPosted();
	RemoteActor* actor = mirror(300);
	ASSERT_NE(actor, nullptr);
	EXPECT_EQ(newest(*actor).Pos, Vorn::Vector2f(105.0f, 100.0f));
	// 105 directly after 104 shows that the stale positions 150 and 160 never entered the history,
	// not even for a moment.
	EXPECT_EQ(newest(*actor, 1).Pos, Vorn::Vector2f(104.0f, 100.0f));
	EXPECT_EQ(resyncRequests(), 0u);

	// 6, then 8: 7 was lost. 8 is applied and the server is asked once for a full update.
	send(update(6, {moveTo(300, 106, 100)}));
	send(update(8, {moveTo(300, 108, 100)}));
	runPosted();
	EXPECT_EQ(newest(*actor).Pos, Vorn::Vector2f(108.0f, 100.0f));
	EXPECT_EQ(resyncRequests(), 1u);

	// The full answer carries an older number: it is taken, and the count goes on from it.
	send(update(3, {moveTo(300, 103, 100)}, true));
	// Read before runPosted(): the sequence number is settled as the packet arrives, while the
	// positions wait for the main thread. The next packet can then be judged without waiting for a
	// frame.
	EXPECT_EQ(level()._lastActorUpdateSequence, 3u);
	// The number 4 was stale earlier in this test. After the full update reset the count to 3 it
	// is the direct successor, so it is taken and no gap is seen.
	send(update(4, {moveTo(300, 110, 100)}));
	runPosted();
	EXPECT_EQ(newest(*actor).Pos, Vorn::Vector2f(110.0f, 100.0f));
	EXPECT_EQ(newest(*actor, 1).Pos, Vorn::Vector2f(103.0f, 100.0f));
	EXPECT_EQ(resyncRequests(), 1u);
}

TEST_F(MpLevelHandlerReplicationTest, TheLevelClockMovesAPartOfTheWayToTheServersAheadByTheRoundTrip)
{
	ReplicaLevel& client = start();
	client.roundTripMs = 50;
	// Far enough behind the server's 1000 that a partial step is easily told from a jump to the
	// target.
	client._elapsedFrames = 400.0f;
	UpdateBody body = update(1, {}, true);
	body.Frames = 1000;
	send(body);
	// Nothing before the main thread's frame.
	EXPECT_FLOAT_EQ(client._elapsedFrames, 400.0f);
	runPosted();
	// 50 ms are 3 frames at 60 per second, and the factor 0.002 doubles that to a lead of 6, so
	// the target is 1006. The clock covers a twentieth of the 606 missing frames, 30.3, and ends
	// at 430.3.
	const float target = 1000.0f + 50.0f * 60.0f * 0.002f;
	const float first = 400.0f + (target - 400.0f) * 0.05f;
	EXPECT_FLOAT_EQ(client._elapsedFrames, first);

	// A stale update leaves the clock alone.
	send(update(1, {}));
	runPosted();
	EXPECT_FLOAT_EQ(client._elapsedFrames, first);
}

TEST_F(MpLevelHandlerReplicationTest, APositionSlidesFromTheNewestUnlessItJumpsOrTheMirrorIsHidden)
{
	start();
	struct Case
	{
		const char* name;
		std::int32_t x;
		bool visible;
		bool slides;
	};
	// The mirrors start at x = 100, so the moves are 300, 512, 600 and 300 pixels. A move of
	// exactly 512 still slides; the limit itself belongs to the near side.
	const Case cases[] = {
		{"near", 400, true, true},
		{"exactly 512 away", 612, true, true},
		{"far", 700, true, false},
		{"near but hidden", 400, false, false},
	};
	std::uint32_t id = 300;
	std::uint32_t sequence = 1;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		createMirror(id, 100, 100);
		runPosted();
		RemoteActor* actor = mirror(id);
		ASSERT_NE(actor, nullptr);
		// Sets the mirror's own visibility before the update. The record says visible in every
		// case, so the hidden case shows that the state before the update decides.
		actor->_renderer.SetVisitEnabled(c.visible);
		// Moves time on so that the entry made now cannot share its time with those from the
		// creation.
		FakeClock::Advance(16);
		const std::int64_t now = std::int64_t(FakeClock::NowMs());
		const std::int32_t index = actor->_historyIndex;
		const RemoteActor::HistoryEntry before = newest(*actor);
		// Sent as full, so the sequence number plays no part in whether the position is taken.
		send(update(sequence++, {moveTo(id, c.x, 100)}, true));
		runPosted();
		// The ring advances by one slot for a slide and for a jump alike. A jump also overwrites
		// the entry that was newest before, which the checks below see at `back` 1.
		EXPECT_EQ(actor->_historyIndex, (index + 1) & RemoteActor::HistoryMask);
		EXPECT_EQ(newest(*actor).Pos, Vorn::Vector2f(float(c.x), 100.0f));
		if (c.slides) {
			EXPECT_EQ(newest(*actor).Time, now);
			EXPECT_EQ(newest(*actor, 1).Pos, before.Pos);
			EXPECT_EQ(newest(*actor, 1).Time, before.Time);
		} else {
			// After a jump the last two entries hold the same place and the same time, dated back
			// by the interpolation delay. No stretch is left between the old place and the new one
			// to slide along.
			EXPECT_EQ(newest(*actor).Time, now - RemoteActor::InterpolationDelayMs);
			EXPECT_EQ(newest(*actor, 1).Pos, Vorn::Vector2f(float(c.x), 100.0f));
			EXPECT_EQ(newest(*actor, 1).Time, now - RemoteActor::InterpolationDelayMs);
		}
		id++;
	}
}

TEST_F(MpLevelHandlerReplicationTest, TheRestartBitStartsTheWholeHistoryAtTheNewPosition)
{
	start();
	createMirror(300, 100, 100);
	runPosted();
	FakeClock::Advance(40);
	// The move is about 32 pixels on a visible mirror, which would slide without the bit.
	send(update(1, {moveTo(300, 130, 90, Flags::RestartHistory)}, true));
	runPosted();
	RemoteActor* actor = mirror(300);
	ASSERT_NE(actor, nullptr);
	// Every slot is checked, not just the last two as for a jump, and the time is the present one
	// without the interpolation delay taken off.
	for (const RemoteActor::HistoryEntry& entry : actor->_history) {
		EXPECT_EQ(entry.Pos, Vorn::Vector2f(130.0f, 90.0f));
		EXPECT_EQ(entry.Time, std::int64_t(FakeClock::NowMs()));
	}
}

TEST_F(MpLevelHandlerReplicationTest, TheAppearanceBlockSetsAnimationRotationScaleAndAKnownRendererType)
{
	start();
	createMirror(300, 100, 100);
	runPosted();
	RemoteActor* actor = mirror(300);
	ASSERT_NE(actor, nullptr);
	// The creation gave mode 1. Setting 3 on the mirror by hand shows that an appearance update
	// builds the material from the mode the mirror holds.
	actor->_blendingMode = 3;

	struct Case
	{
		std::uint16_t rotation;
		std::uint8_t rendererType;
		float expectedRotation;
		RendererType expectedType;
	};
	// The cases run in order on one mirror and build on each other: type 255 keeps the Default set
	// just before it, and type 9 keeps the 4. Reordering them changes what is expected.
	const Case cases[] = {
		{16384, 3, float(16384.0 * 2.0 * std::numbers::pi / 65535.0), RendererType(3)},
		// A whole turn folds back to none.
		{65535, 0, 0.0f, RendererType::Default},
		// 255 (the server set none) and any type the renderer does not know keep the mirror's own.
		{0, 255, 0.0f, RendererType::Default},
		{0, 4, 0.0f, RendererType(4)},
		{0, 9, 0.0f, RendererType(4)},
	};
	std::uint32_t sequence = 1;
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << ", type " << int(c.rendererType));
		UpdateRecord record;
		record.Id = 300;
		// No position flag, so these records change the look and bring no place.
		record.Flags = Flags::Appearance | Flags::Visible;
		record.Animation = 5;
		record.Rotation = c.rotation;
		// Scales are half-precision floats: 0x4000 is 2.0 and 0x3800 is 0.5, both exact, which is
		// why the check below compares without a tolerance.
		record.ScaleX = 0x4000;
		record.ScaleY = 0x3800;
		record.RendererType = c.rendererType;
		send(update(sequence++, {record}, true));
		runPosted();
		EXPECT_EQ(actor->_serverAnimation, Zelk2::AnimState(5));
		// 16384 of 65535 steps is about a quarter turn, 1.5708. 65535 steps are a full turn and
		// must come out as 0, not as 6.283.
		EXPECT_NEAR(actor->_renderer.GetRotation(), c.expectedRotation, 1e-6f);
		EXPECT_EQ(actor->_renderer.GetScale(), Vorn::Vector2f(2.0f, 0.5f));
		EXPECT_EQ(actor->_renderer.GetRendererType(), c.expectedType);
		// Blending mode 3 is additive.
		const Vorn::Material& material = actor->_renderer.GetRenderCommand().GetMaterial();
		EXPECT_EQ(material.GetSrcBlendingFactor(), Vorn::RHI::BlendFactor::SrcAlpha);
		EXPECT_EQ(material.GetDestBlendingFactor(), Vorn::RHI::BlendFactor::One);
	}
}

TEST_F(MpLevelHandlerReplicationTest, ARotationIsFoldedIntoOneTurnEitherWayAsForACreation)
{
	start();
	createMirror(300, 100, 100);
	runPosted();
	RemoteActor* actor = mirror(300);
	ASSERT_NE(actor, nullptr);
	// Folding takes off whole turns and keeps the sign: -13 plus two turns is -0.434, not the 5.85
	// that a fold into 0 to 2π would give. 6 is less than a turn and stays.
	const std::pair<float, float> cases[] = {{7.0f, 7.0f - 6.2831855f}, {-13.0f, -13.0f + 2.0f * 6.2831855f}, {6.0f, 6.0f}};
	for (const auto& [angle, folded] : cases) {
		actor->SyncWithServer(0x04, 0, "Enemy/Walker", Zelk2::AnimState(0), angle, 1.0f, 1.0f, 0, 1);
		EXPECT_NEAR(actor->_renderer.GetRotation(), folded, 1e-5f) << angle;
	}
	// Pins the expected values themselves to plain numbers, so a slip in the table's own
	// arithmetic would show.
	EXPECT_NEAR(7.0f - 6.2831855f, 0.717f, 1e-3f);
	EXPECT_NEAR(-13.0f + 2.0f * 6.2831855f, -0.434f, 1e-3f);
}

TEST_F(MpLevelHandlerReplicationTest, LightsAreReplacedOnlyByARecordThatCarriesThem)
{
	start();
	LightEmitter own;
	own.Pos = Vorn::Vector2f(100.0f, 100.0f);
	own.RadiusFar = 20.0f;
	createMirror(300, 100, 100, {own});
	runPosted();
	RemoteActor* actor = mirror(300);
	ASSERT_NE(actor, nullptr);
	ASSERT_EQ(actor->_lights.size(), 1u);

	// Without bit 7 the lights stay.
	send(update(1, {moveTo(300, 101, 100)}, true));
	runPosted();
	EXPECT_EQ(actor->_lights.size(), 1u);

	// Carries a position as well, so the light list is read as the last part of a longer record.
	UpdateRecord lit = moveTo(300, 102, 100, Flags::Lights);
	UpdateLight plain;
	plain.X = -5;
	plain.Y = 7;
	// Intensity and brightness are bytes over 255: 51 becomes 0.2 and 255 becomes 1.0. Offsets and
	// radii are whole pixels, and offsets may be negative.
	plain.Intensity = 51;
	plain.Brightness = 255;
	plain.NearRadius = 12;
	plain.FarRadius = 64;
	// The same light with an extent. Having both kinds in one list shows that the plain one reads
	// back with extent 0 and that the light after it still starts at the right byte.
	UpdateLight extended = plain;
	extended.Extent = 9;
	lit.Lights = {plain, extended};
	send(update(2, {lit}));
	runPosted();
	ASSERT_EQ(actor->_lights.size(), 2u);
	EXPECT_EQ(actor->_lights[0].Pos, Vorn::Vector2f(-5.0f, 7.0f));
	EXPECT_FLOAT_EQ(actor->_lights[0].Intensity, 0.2f);
	EXPECT_FLOAT_EQ(actor->_lights[0].Brightness, 1.0f);
	EXPECT_EQ(actor->_lights[0].RadiusNear, 12.0f);
	EXPECT_EQ(actor->_lights[0].RadiusFar, 64.0f);
	EXPECT_EQ(actor->_lights[0].Extent, 0.0f);
	EXPECT_EQ(actor->_lights[1].RadiusNear, 12.0f);
	EXPECT_EQ(actor->_lights[1].Extent, 9.0f);

	// Bit 7 with no lights empties the list.
	send(update(3, {moveTo(300, 103, 100, Flags::Lights)}));
	runPosted();
	EXPECT_TRUE(actor->_lights.empty());
}

TEST_F(MpLevelHandlerReplicationTest, AMalformedLightCountEndsTheUpdateAndKeepsTheRecordsBeforeIt)
{
	start();
	createMirror(300, 100, 100);
	createMirror(301, 100, 100);
	createMirror(302, 100, 100);
	runPosted();
	Testing::LogCapture log;
	UpdateRecord broken = moveTo(301, 140, 100, Flags::Lights);
	// All 17 lights are really written, so the data does not run out: it is the count itself that
	// is refused.
	broken.LightCount = 17;
	broken.Lights.resize(17);
	send(update(1, {moveTo(300, 120, 100), broken, moveTo(302, 160, 100)}, true));
	runPosted();
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "[MP] ServerPacketType::UpdateAllActors - Malformed packet"));
	EXPECT_EQ(newest(*mirror(300)).Pos, Vorn::Vector2f(120.0f, 100.0f));
	// The broken record is dropped whole: its position, though well formed, is not applied either.
	// Mirror 302 stays put because reading stops before its record.
	EXPECT_EQ(newest(*mirror(301)).Pos, Vorn::Vector2f(100.0f, 100.0f));
	EXPECT_EQ(newest(*mirror(302)).Pos, Vorn::Vector2f(100.0f, 100.0f));
	// The update itself counted.
	EXPECT_EQ(level()._lastActorUpdateSequence, 1u);
}

TEST_F(MpLevelHandlerReplicationTest, TheRecordsEndWithTheDataWhateverCountTheHeaderGives)
{
	start();
	createMirror(300, 100, 100);
	runPosted();
	// 2^31 - 1 records over one: the walk stops where the bytes do.
	UpdateBody body = update(1, {moveTo(300, 120, 100)}, true);
	// Only the number in the header changes; one record's bytes follow it. The count must
	// therefore never be used as a size to reserve or as the only end of the loop.
	body.Count = 0x7FFFFFFFu;
	send(body);
	runPosted();
	EXPECT_EQ(newest(*mirror(300)).Pos, Vorn::Vector2f(120.0f, 100.0f));

	// A record cut inside its position reads the missing bytes as zero.
	Bytes cut = bodyOf(update(2, {moveTo(300, 200, 100)}));
	// This record has neither appearance nor lights, so its last four bytes are Y. X is still read
	// as 200, and Y becomes 0.
	cut.erase(cut.end() - 4, cut.end());
	receive(ServerPacketType::UpdateAllActors, MultiplayerTesting::rawDeflated(cut));
	runPosted();
	EXPECT_EQ(newest(*mirror(300)).Pos, Vorn::Vector2f(200.0f, 0.0f));

	// Bytes that are no deflate data at all read as an empty, stale update.
	receive(ServerPacketType::UpdateAllActors, Bytes{0xFF, 0xFF, 0xFF, 0xFF});
	// An empty payload takes the same path. Sequence number 2 and the mirror's position below show
	// that neither packet reset anything.
	receive(ServerPacketType::UpdateAllActors, Bytes{});
	runPosted();
	EXPECT_EQ(level()._lastActorUpdateSequence, 2u);
	EXPECT_EQ(newest(*mirror(300)).Pos, Vorn::Vector2f(200.0f, 0.0f));
}

TEST_F(MpLevelHandlerReplicationTest, AnUpdateInflatingPastEightMebibytesIsDropped)
{
	start();
	createMirror(300, 100, 100);
	runPosted();
	struct Case
	{
		std::size_t size;
		bool taken;
	};
	// The size limit is inclusive: an update of exactly the maximum is taken, and one byte more
	// drops it all, the valid record at its front included.
	const Case cases[] = {{std::size_t(MpLevelHandler::MaxActorUpdateSize), true}, {std::size_t(MpLevelHandler::MaxActorUpdateSize) + 1, false}};
	std::uint32_t sequence = 1;
	for (const Case& c : cases) {
		SCOPED_TRACE(c.size);
		Testing::LogCapture log;
		// A different x for each case, 101 and then 102, so the dropped update cannot pass for
		// taken because of the position the first one left.
		const std::int32_t x = 100 + std::int32_t(sequence);
		// Bytes after the last record are no record: they pad the update to its size.
		Bytes body = bodyOf(update(sequence, {moveTo(300, x, 100)}, true));
		// Zeros deflate to very little, so the packet stays small while its inflated size hits the
		// limit exactly.
		body.resize(c.size, 0);
		receive(ServerPacketType::UpdateAllActors, MultiplayerTesting::rawDeflated(body));
		runPosted();
		EXPECT_EQ(newest(*mirror(300)).Pos == Vorn::Vector2f(float(x), 100.0f), c.taken);
		EXPECT_EQ(log.contains(Haxel::TraceLevel::Warning, "[MP] ServerPacketType::UpdateAllActors - Inflates to more than"), !c.taken);
		sequence++;
	}
}

TEST_F(MpLevelHandlerReplicationTest, AnUpdateTakesTheMirrorsCreatedAndRemovedBeforeItInOrder)
{
	start();
	// Neither the creation nor the update has run on the main thread yet: the update still finds the mirror.
	createMirror(300, 100, 100);
	send(update(1, {moveTo(300, 130, 100)}, true));
	// A removal before an update: the record finds no mirror and is skipped.
	createMirror(301, 100, 100);
	receive(ServerPacketType::DestroyRemoteActor, payloadOf(Server::ActorOnly{301}));
	// The removal and this update are still waiting together when the frame runs. If the two were
	// swapped, the record would find mirror 301 still there.
	send(update(2, {moveTo(301, 130, 100)}));
	runPosted();
	ASSERT_NE(mirror(300), nullptr);
	EXPECT_EQ(newest(*mirror(300)).Pos, Vorn::Vector2f(130.0f, 100.0f));
	EXPECT_EQ(mirror(301), nullptr);
}

TEST_F(MpLevelHandlerReplicationTest, AnUpdateTheServerWritesReadsBackOnTheClient)
{
	// The server's side: a lit actor, rotated and moved by fractions of a pixel.
	ReplicaLevel& server = start(MultiplayerTesting::SessionRole::Server);
	// Declared after the server starts, but it lives to the end of the test, so it outlasts the
	// server's level, which the second start() destroys.
	LitActor actor;
	actor._position = Vorn::Vector2f(150.5f, 80.25f);
	actor._renderer.SetRotation(1.5f);
	actor._renderer.SetVisitEnabled(true);
	server.addRemotingActor(&actor, 300);
	// Makes the server write a full update, which the client takes whatever its sequence number.
	server._forceFullUpdate = true;
	Haxel::IO::MemoryStream body(1024);
	server.WriteActorUpdateBody(body);
	Haxel::IO::MemoryStream compressed(1024);
	ASSERT_TRUE(ReplicaLevel::CompressActorUpdate(
		Haxel::Containers::ArrayView<const std::uint8_t>(body.GetBuffer(), std::size_t(body.GetSize())), compressed));
	// The payload is a copy of its own, because the next start() ends the server's session.
	// `server` must not be used after that.
	const Bytes payload(compressed.GetBuffer(), compressed.GetBuffer() + compressed.GetSize());

	ReplicaLevel& client = start();
	// Created on whole pixels, so the .5 and .25 checked below can only come from the update. Both
	// are exact in steps of 1/512: 77056 and 41088.
	createMirror(300, 150, 80);
	receive(ServerPacketType::UpdateAllActors, payload);
	runPosted();
	RemoteActor* mirrored = mirror(300);
	ASSERT_NE(mirrored, nullptr);
	EXPECT_EQ(newest(*mirrored).Pos, Vorn::Vector2f(150.5f, 80.25f));
	// One rotation step is 2π / 65535, about 0.0001, so the tolerance leaves room for rounding to
	// a step but not for a wrong scale.
	EXPECT_NEAR(mirrored->_renderer.GetRotation(), 1.5f, 1e-3f);
	ASSERT_EQ(mirrored->_lights.size(), 1u);
	EXPECT_EQ(mirrored->_lights[0].Pos, Vorn::Vector2f(3.0f, -4.0f));
	EXPECT_EQ(mirrored->_lights[0].RadiusNear, 10.0f);
	EXPECT_EQ(mirrored->_lights[0].RadiusFar, 40.0f);
	EXPECT_EQ(mirrored->_lights[0].Extent, 6.0f);
	EXPECT_NEAR(mirrored->_lights[0].Brightness, 0.4f, 1.0f / 255.0f);
	EXPECT_TRUE(mirrored->_renderer.IsVisitEnabled());
	// The server's first update is number 0, so this value alone would not prove that it was
	// taken; the position and the light above do.
	EXPECT_EQ(client._lastActorUpdateSequence, 0u);
}

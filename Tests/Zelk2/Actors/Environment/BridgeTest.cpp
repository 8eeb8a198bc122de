// The hanging bridge: its deepest sag by width and parameter 3, the pieces of a rope bridge, the
// players it holds and those it lets go (too high, too low, rising, a ninth one), a player in the
// middle sinking towards the deepest sag at the easing rate, a bridge wider than the level, the sag
// sent by a networked server and shown by its client, and sag updates from a peer that are short
// or out of range.

#include "../EnvironmentTestSupport.h"
#include "../Fixtures/ActorRpcSeeds.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Actors/Environment/Bridge.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using EnvironmentTesting::RecordingPlayer;
using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Environment::Bridge;

namespace
{
	/** Where the bridges of these tests are placed; a bridge's surface lies 6 pixels higher. */
	constexpr float BridgeX = 64.0f;
	constexpr float EventY = 200.0f;
	constexpr float SurfaceY = EventY - 6.0f;

	class BridgeTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			EnvironmentTesting::writeEnvironmentContent(run);
			LevelSpec spec;
			spec.rows = std::vector<std::string>(10, std::string(20, '.'));
			spec.rows.back() = std::string(20, '#');
			ASSERT_TRUE(run.start(spec));
		}
		void TearDown() override
		{
			run.level().crowd.clear();
		}

		/** A bridge of `tiles` × 16 pixels with parameter 3 = `sag`, of look `type`. */
		Bridge* bridge(std::uint16_t tiles, std::uint8_t sag, std::uint8_t type = 0, float x = BridgeX)
		{
			Bridge* made = EnvironmentTesting::spawn<Bridge>(run, EventType::Bridge, {x, EventY},
				{std::uint8_t(tiles & 0xFF), std::uint8_t(tiles >> 8), type, sag});
			EXPECT_NE(made, nullptr);
			return made;
		}

		/** A player standing `above` pixels above the bridge's surface at offset `dx`, and the level's players those made so far. */
		RecordingPlayer& player(const Bridge& on, float dx, float above = 0.0f)
		{
			players.push_back(EnvironmentTesting::standIn(run, {on._position.X + dx, on._position.Y - 26.0f - above}));
			EnvironmentTesting::crowd(run, players);
			return *players.back();
		}

		ActorRun run;
		std::vector<std::shared_ptr<RecordingPlayer>> players;
	};

	TEST_F(BridgeTest, TheDeepestSagIsTheWidthOverParameterThreeAtMost38)
	{
		const struct
		{
			std::uint8_t sag;
			float expected;
		} cases[] = {{4, 38.0f}, {8, 20.0f}, {0, 0.0f}, {3, 38.0f}, {9, 18.0f}};
		for (const auto& c : cases) {
			Bridge* made = bridge(10, c.sag);
			EXPECT_EQ(made->_bridgeWidth, 160);
			EXPECT_EQ(made->_maxSag, c.expected) << int(c.sag);
			EXPECT_FALSE(made->GetState(ActorState::Gravity | ActorState::TileCollisions | ActorState::Freezable));
			EXPECT_TRUE(made->GetState(ActorState::BoxOnlyCollisions));
			EXPECT_EQ(made->_position.Y, SurfaceY);
		}
	}

	TEST_F(BridgeTest, PiecesFollowTheLooksWidthsAndNoneAreMadeWithoutGraphics)
	{
		const auto offsets = [](std::int32_t type, std::int32_t width) {
			const auto list = Bridge::GetPieceOffsets(type, width);
			return std::vector<std::int32_t>(list.begin(), list.end());
		};
		// A rope bridge of 32 pixels: 6, 19 and 30; the next, 41, lies beyond 32 + 4.
		EXPECT_EQ(offsets(0, 32), (std::vector<std::int32_t>{6, 19, 30}));
		EXPECT_EQ(offsets(77, 32), (std::vector<std::int32_t>{6, 19, 30}));
		// The vine look starts 8 pixels to the left; the lab look has a shift larger than its first half piece.
		EXPECT_EQ(offsets(2, 16), (std::vector<std::int32_t>{-5, 2, 9, 16}));
		EXPECT_EQ(offsets(6, 0), (std::vector<std::int32_t>{-5}));
		EXPECT_TRUE(offsets(1, -20).empty());
		// The run is headless, as a dedicated server: the bridge keeps no pieces.
		EXPECT_TRUE(bridge(2, 4)->_pieces.empty());
	}

	TEST_F(BridgeTest, AFlatBridgeHoldsPlayersFrom27To0PixelsAboveAndNeverSags)
	{
		Bridge* flat = bridge(10, 0);
		// Above the surface by: 1 pixel short of 27 is held; 27 and 0 or lower are not.
		const struct
		{
			float dy;
			bool held;
		} cases[] = {{-27.0f, false}, {-26.5f, true}, {-10.0f, true}, {-0.5f, true}, {0.0f, false}, {3.0f, false}};
		for (const auto& c : cases) {
			players.clear();
			RecordingPlayer& p = *(players.emplace_back(EnvironmentTesting::standIn(run, {flat->_position.X + 40.0f, flat->_position.Y + c.dy})));
			EnvironmentTesting::crowd(run, players);
			for (int frame = 0; frame < 10; frame++) {
				flat->OnUpdate(1.0f);
			}
			EXPECT_EQ(p._carryingObject == flat, c.held) << c.dy;
			if (c.held) {
				EXPECT_EQ(p._hitbox.B, SurfaceY - 6.0f) << c.dy;
				EXPECT_TRUE(p._canDoubleJump);
			}
			EXPECT_EQ(flat->_leftDepth, 0.0f);
			EXPECT_EQ(flat->_rightDepth, 0.0f);
		}
	}

	TEST_F(BridgeTest, APlayerInTheMiddleSinksTowardsTheDeepestSagByATenthOfTheRestEachFrame)
	{
		for (float timeMult : {1.0f, 2.0f}) {
			Bridge* span = bridge(10, 8);
			players.clear();
			RecordingPlayer& p = player(*span, 80.0f);
			float expected = 0.0f;
			const float kept = std::pow(0.9f, timeMult);
			for (int frame = 0; frame < 40; frame++) {
				span->OnUpdate(timeMult);
				expected = 20.0f - (20.0f - expected) * kept;
				ASSERT_NEAR(span->_leftDepth, expected, 1e-4f) << frame << " " << timeMult;
				ASSERT_EQ(span->_leftDepth, span->_rightDepth);
				ASSERT_NEAR(p._hitbox.B, span->_position.Y - 6.0f + span->_leftDepth, 1e-3f);
			}
			EXPECT_GT(span->_leftDepth, timeMult == 1.0f ? 19.6f : 19.99f);
			EXPECT_EQ(p._carryingObject, span);
			span->Perish();
		}
	}

	TEST_F(BridgeTest, ARisingPlayerIsNotHeldAndALeavingOneIsLetGo)
	{
		Bridge* span = bridge(10, 8);
		RecordingPlayer& p = player(*span, 40.0f);
		span->OnUpdate(1.0f);
		ASSERT_EQ(p._carryingObject, span);
		p._velocity.Y = -4.0f;
		const float y = p._position.Y;
		span->OnUpdate(1.0f);
		EXPECT_EQ(p._carryingObject, nullptr);
		EXPECT_EQ(p._position.Y, y);
		// Without anyone on it, it eases back to flat.
		const float depth = span->_leftDepth;
		span->OnUpdate(1.0f);
		EXPECT_NEAR(span->_leftDepth, depth * 0.9f, 1e-5f);
	}

	TEST_F(BridgeTest, ANinthPlayerIsNotCarried)
	{
		Bridge* span = bridge(10, 8);
		for (int i = 0; i < 9; i++) {
			player(*span, 10.0f + 15.0f * float(i));
		}
		// The ninth was carried before: it is let go.
		players[8]->_carryingObject = span;
		const float ninthY = players[8]->_position.Y;
		span->OnUpdate(1.0f);
		for (int i = 0; i < 8; i++) {
			EXPECT_EQ(players[std::size_t(i)]->_carryingObject, span) << i;
		}
		EXPECT_EQ(players[8]->_carryingObject, nullptr);
		EXPECT_EQ(players[8]->_position.Y, ninthY);
		// The outermost contacts hold the depths; those between them lie on the line joining them.
		EXPECT_EQ(span->_leftX, 10.0f);
		EXPECT_EQ(span->_rightX, 10.0f + 15.0f * 7.0f);
	}

	TEST_F(BridgeTest, ABridgeGoneLetsGoOfItsPlayers)
	{
		Bridge* span = bridge(10, 8);
		RecordingPlayer& p = player(*span, 40.0f);
		span->OnUpdate(1.0f);
		ASSERT_EQ(p._carryingObject, span);
		span->Perish();
		run.step();
		EXPECT_EQ(p._carryingObject, nullptr);
	}

	TEST_F(BridgeTest, ABridgeWiderThanTheLevelIsCutToTheLevelsWidth)
	{
		Testing::LogCapture log;
		// 65535 × 16 pixels: some 100,000 pieces where graphics are on.
		Bridge* huge = bridge(0xFFFF, 4);
		EXPECT_EQ(huge->_bridgeWidth, 20 * 32);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "is cut to the level's width of 640 pixels"));
		EXPECT_EQ(Bridge::GetPieceOffsets(0, huge->_bridgeWidth).size(), 54u);
	}

	TEST_F(BridgeTest, AServerSendsItsSagAndItsClientShowsTheDeeperOne)
	{
		run.level().networked = ActorTesting::SpyLevel::Network::Server;
		Bridge* server = bridge(10, 8);
		Bridge* client = bridge(10, 8, 0, 400.0f);
		const auto sent = [&]() {
			std::vector<std::vector<std::uint8_t>> calls;
			for (const auto& [sender, bytes] : run.level().packets) {
				if (sender == server) {
					calls.push_back(bytes);
				}
			}
			return calls;
		};
		// Flat, it sends nothing.
		for (int frame = 0; frame < 10; frame++) {
			server->OnUpdate(1.0f);
		}
		EXPECT_TRUE(sent().empty());

		RecordingPlayer& p = player(*server, 60.0f);
		// The client's own player stands near its right end.
		player(*client, 150.0f);
		for (int frame = 0; frame < 30; frame++) {
			server->OnUpdate(1.0f);
		}
		// Every third frame while it sags, the first at once.
		const auto calls = sent();
		ASSERT_EQ(calls.size(), 10u);
		for (const auto& call : calls) {
			ASSERT_EQ(call.size(), std::size_t(Bridge::SagUpdateSize));
			Fixtures::KeepActorRpcSeed<Bridge>(Fixtures::RpcReceiver::Client, call);
		}
		std::int32_t offset = 0;
		std::int16_t depth = 0;
		std::memcpy(&offset, calls.back().data(), 4);
		std::memcpy(&depth, calls.back().data() + 4, 2);
		EXPECT_EQ(offset, 60 * 512);
		EXPECT_GT(depth, 0);

		// The wire: the client reads the last update; its own sag stays its own.
		for (int frame = 0; frame < 30; frame++) {
			client->OnUpdate(1.0f);
		}
		Haxel::IO::MemoryStream wire(calls.back().data(), std::int64_t(calls.back().size()));
		client->OnRpcReceived(wire);
		EXPECT_EQ(client->_remoteLeftX, 60.0f);
		EXPECT_EQ(client->_remoteLeftDepth, float(depth) / 256.0f);
		// Under the server's player the server's sag is the deeper; under the client's own, its own.
		EXPECT_GT(client->_remoteLeftDepth, client->_leftDepth);
		EXPECT_EQ(client->GetShownDepth(60.0f), client->_remoteLeftDepth);
		EXPECT_EQ(client->GetShownDepth(150.0f), client->_leftDepth);

		// The player leaves: the server sends once more for the flat bridge, then nothing.
		p._velocity.Y = -4.0f;
		for (int frame = 0; frame < 200; frame++) {
			server->OnUpdate(1.0f);
		}
		const std::size_t afterLeaving = sent().size();
		std::memcpy(&depth, sent().back().data() + 4, 2);
		EXPECT_EQ(depth, 0);
		for (int frame = 0; frame < 30; frame++) {
			server->OnUpdate(1.0f);
		}
		EXPECT_EQ(sent().size(), afterLeaving);

		// A client sends nothing.
		run.level().networked = ActorTesting::SpyLevel::Network::Client;
		run.level().packets.clear();
		for (int frame = 0; frame < 10; frame++) {
			client->OnUpdate(1.0f);
		}
		EXPECT_TRUE(run.level().packets.empty());
	}

	TEST_F(BridgeTest, APeersSagUpdateIsAppliedOnlyWholeAndWithinTheBridge)
	{
		Bridge* span = bridge(10, 8);
		const auto update = [](std::int32_t leftX, std::int16_t leftDepth, std::int32_t rightX, std::int16_t rightDepth) {
			std::vector<std::uint8_t> bytes(12);
			std::memcpy(bytes.data(), &leftX, 4);
			std::memcpy(bytes.data() + 4, &leftDepth, 2);
			std::memcpy(bytes.data() + 6, &rightX, 4);
			std::memcpy(bytes.data() + 10, &rightDepth, 2);
			return bytes;
		};
		const struct
		{
			std::vector<std::uint8_t> bytes;
			float leftX, leftDepth, rightX, rightDepth;
		} cases[] = {
			{update(30 * 512, 5 * 256, 90 * 512, 256), 30.0f, 5.0f, 90.0f, 1.0f},
			// Offsets far outside the bridge and depths below 0 or past its deepest sag are brought back.
			{update(INT32_MIN, -32768, INT32_MAX, 32767), -20.0f, 0.0f, 180.0f, 20.0f},
			{update(-512 * 100, 30 * 256, 1000 * 512, -1), -20.0f, 20.0f, 180.0f, 0.0f},
		};
		for (const auto& c : cases) {
			Haxel::IO::MemoryStream in(c.bytes.data(), std::int64_t(c.bytes.size()));
			span->OnRpcReceived(in);
			Fixtures::KeepActorRpcSeed<Bridge>(Fixtures::RpcReceiver::Client, c.bytes);
			EXPECT_EQ(span->_remoteLeftX, c.leftX);
			EXPECT_EQ(span->_remoteLeftDepth, c.leftDepth);
			EXPECT_EQ(span->_remoteRightX, c.rightX);
			EXPECT_EQ(span->_remoteRightDepth, c.rightDepth);
		}
		// A short update changes nothing.
		const std::vector<std::uint8_t> whole = update(50 * 512, 256, 60 * 512, 256);
		for (std::size_t size : {0u, 1u, 6u, 11u}) {
			Testing::LogCapture log;
			Haxel::IO::MemoryStream in(whole.data(), std::int64_t(size));
			span->OnRpcReceived(in);
			Fixtures::KeepActorRpcSeed<Bridge>(Fixtures::RpcReceiver::Client, std::vector<std::uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(size)));
			EXPECT_EQ(span->_remoteLeftX, -20.0f) << size;
			EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "is shorter than its 12 bytes; it is ignored")) << size;
		}
	}
}

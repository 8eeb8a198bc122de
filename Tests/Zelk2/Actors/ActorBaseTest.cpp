// The actor's model and lifecycle: what activation gives (state bits, origin tile, event, time,
// layer), the type query and the table of ids, perishing from an event tile and from a generator,
// an actor's life in the level loop from its first update to its removal, and a peer's call that
// no class an event makes can read, on a server and on a client.

#include "ActorHarness.h"
#include "Fixtures/ActorRpcSeeds.h"

#include <Zelk2/Actors/ActorTypeIds.h>
#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Events/EventMap.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <vector>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using ActorTesting::ProbeActor;
using Zelk2::EventType;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;

namespace
{
	// Six columns by four rows, with the Hurt cell at column 2, row 2. With tiles of 32 pixels it
	// covers x and y from 64 to 95, so an actor placed at (80, 80) has this cell as its origin
	// tile.
	LevelSpec emptyLevel()
	{
		LevelSpec spec;
		spec.rows = {"......", "......", "..W...", "######"};
		// A cell with an event no class makes an actor of, so that the level leaves it alone.
		spec.symbols['W'] = LevelTesting::event(EventType::Hurt, {0x01});
		return spec;
	}

	// GoogleTest builds a new fixture for each test, so each one starts its own level and an event
	// tile emptied by one test is intact again in the next.
	class ActorBaseTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// A fatal failure here keeps the test body from running, so the tests may use
			// run.level() without checking it.
			ASSERT_TRUE(run.start(emptyLevel()));
		}

		ActorRun run;
	};

	TEST_F(ActorBaseTest, ActivationGivesTheDefaultBitsTheOriginTileTheEventAndTheLayer)
	{
		struct Case
		{
			Vorn::Vector2f Position;
			ActorState Extra;
			EventType Type;
			std::uint32_t State;
			// The origin tile is the position divided by 32: (40, 70) gives (1, 2), and (-33, 65)
			// gives (-1, 2). Rounding down instead would put -1 in tile -1 and -33 in tile -2.
			Vorn::Vector2i Tile;
			bool CopiesParameters;
		};
		const Case cases[] = {
			{{40.0f, 70.0f}, ActorState::None, EventType::Empty, 0x430900u, {1, 2}, false},
			// Division rounds towards zero.
			{{-1.0f, -1.0f}, ActorState::None, EventType::Empty, 0x430900u, {0, 0}, false},
			{{-33.0f, 65.0f}, ActorState::Invulnerable, EventType::Empty, 0x430B00u, {-1, 2}, false},
			{{100.0f, 10.0f}, ActorState::None, EventType::Checkpoint, 0x430900u, {3, 0}, true},
		};
		// Lets the elapsed time grow past zero first; otherwise an activation frame that was never
		// stored could still equal the level's time.
		run.step(3);
		for (const Case& c : cases) {
			// create() activates the actor without adding it to the level, so the bits read below
			// come from activation alone. Invulnerable adds 0x200 to the default bits: 0x430900
			// becomes 0x430B00.
			auto actor = run.create<ProbeActor>(c.Position, c.Extra, c.Type, {7, 8, 9}, 321);
			EXPECT_EQ(std::uint32_t(actor->_state), c.State);
			EXPECT_EQ(actor->_eventTile, c.Tile);
			EXPECT_EQ(actor->activations, 1);
			EXPECT_EQ(actor->_eventType, c.Type);
			EXPECT_EQ(actor->IsCreatedByEvent(), c.Type != EventType::Empty);
			// A type-0 actor keeps its zeros even when it is handed parameters.
			EXPECT_EQ(actor->_eventParams[0], c.CopiesParameters ? 7 : 0);
			EXPECT_EQ(actor->_eventParams[2], c.CopiesParameters ? 9 : 0);
			EXPECT_EQ(actor->_activationFrame, run.level().GetElapsedFrames());
			EXPECT_EQ(actor->_activationPos, Vorn::Vector3i(std::int32_t(c.Position.X), std::int32_t(c.Position.Y), 321));
			EXPECT_EQ(actor->_renderer.GetLayer(), 321);
			// This exact comparison needs whole coordinates in the table, because create() casts
			// the position to integers before activation.
			EXPECT_EQ(actor->_framePosition, c.Position);
		}
		EXPECT_GT(run.level().GetElapsedFrames(), 0.0f);
	}

	TEST_F(ActorBaseTest, TheClassChoosesWhatActivationAnswersAndItsBits)
	{
		// Built by hand because the harness's create() drops what Initialize() returns. The answer
		// is the one OnActivated() gives, and the Activated bit is set even when that answer is
		// false.
		auto refused = std::make_shared<ProbeActor>();
		refused->activationResult = false;
		Zelk2::Actors::ActorActivationDetails details;
		details.Level = &run.level();
		EXPECT_FALSE(refused->Initialize(details));
		EXPECT_TRUE(refused->GetState(ActorState::Activated));

		// The defaults of every field before activation.
		ProbeActor fresh;
		// This probe never goes through Initialize(), so it has no level yet, and a tree proxy of
		// -1 means that it is in no collision tree.
		EXPECT_EQ(fresh._pushDamping, 1.5f);
		EXPECT_EQ(fresh._maxVelocityX, 16.0f);
		EXPECT_EQ(fresh._maxVelocityY, 16.0f);
		EXPECT_EQ(fresh._hitPoints, 1);
		EXPECT_EQ(fresh._maxHitPoints, 1);
		EXPECT_EQ(fresh._treeProxy, -1);
		EXPECT_EQ(fresh._level, nullptr);
		EXPECT_EQ(fresh._renderer.GetRendererType(), Zelk2::Actors::RendererType::Default);
		EXPECT_FALSE(fresh.IsWeaponTarget(nullptr));
		EXPECT_TRUE(fresh.CanBeDeactivated());
		EXPECT_FALSE(fresh.IsCollectible());
		EXPECT_EQ(fresh.GetEffectiveGravity(true, 0.3f), 0.3f);
		EXPECT_EQ(fresh.GetIceShrapnelScale(), 1.0f);
	}

	TEST_F(ActorBaseTest, TheTypeQueryAnswersTheBaseForEveryActorAndNothingForAnUnknownId)
	{
		auto probe = run.create<ProbeActor>({10.0f, 10.0f});
		EXPECT_EQ(probe->CastTo(0xc65fc46bbf1702e0ull), static_cast<void*>(probe.get()));
		EXPECT_EQ(probe->CastTo(0x1234567890ABCDEFull), nullptr);

		// The shot is neither activated nor added to a level; the type query works on a bare
		// object.
		ActorTesting::ThunderboltShot shot;
		ActorBase* asBase = &shot;
		EXPECT_EQ(asBase->CastTo(0xc65fc46bbf1702e0ull), static_cast<void*>(asBase));
		// CastTo() returns an untyped pointer, so the expected address is converted to ShotBase
		// before it becomes void*: that is the address a caller gets when it casts the result back
		// to that class.
		EXPECT_EQ(asBase->CastTo(Zelk2::Actors::TypeIds::ShotBase), static_cast<void*>(static_cast<Zelk2::Actors::Weapons::ShotBase*>(&shot)));
		EXPECT_NE(asBase->CastTo(Zelk2::Actors::TypeIds::ThunderboltShot), nullptr);
		// An id of a sibling class must give null, although both classes are shots.
		EXPECT_EQ(asBase->CastTo(Zelk2::Actors::TypeIds::FreezerShot), nullptr);

		Zelk2::Actors::Explosion explosion;
		EXPECT_EQ(static_cast<ActorBase&>(explosion).CastTo(0x27e24aed95b032dbull), static_cast<void*>(&explosion));

		// No two classes share an id.
		const std::set<std::uint64_t> ids(std::begin(Zelk2::Actors::TypeIds::All), std::end(Zelk2::Actors::TypeIds::All));
		// The set drops duplicates, so its size falls below the table's as soon as two entries are
		// equal.
		EXPECT_EQ(ids.size(), std::size(Zelk2::Actors::TypeIds::All));
	}

	TEST_F(ActorBaseTest, PerishingEmptiesTheEventTileItCameFromButNotAGeneratorsOrOneOutsideTheMap)
	{
		Zelk2::Events::EventMap* eventMap = run.level().GetEventMap();
		ASSERT_NE(eventMap, nullptr);
		ASSERT_NE(eventMap->GetEventTile(2, 2), nullptr);
		ASSERT_EQ(eventMap->GetEventTile(2, 2)->Type, EventType::Hurt);

		// It stands on the same Hurt cell as the actor made from the tile further down and differs
		// in its origin bit. It has to perish first, while the cell still holds its event.
		auto generated = run.spawn<ProbeActor>({80.0f, 80.0f}, ActorState::FromGenerator, EventType::Hurt);
		EXPECT_TRUE(generated->Perish());
		EXPECT_EQ(eventMap->GetEventTile(2, 2)->Type, EventType::Hurt);

		// Its origin tile is (-3, 28), far outside the 6 by 4 map: perishing must still succeed
		// and mark the actor destroyed without a cell to clear.
		auto outside = run.spawn<ProbeActor>({-100.0f, 900.0f}, ActorState::FromEventTile, EventType::Hurt);
		EXPECT_TRUE(outside->Perish());
		EXPECT_TRUE(outside->GetState(ActorState::Destroyed));

		// Marks the event active beforehand, so that the zero expected after perishing shows a
		// change.
		eventMap->GetEventTile(2, 2)->IsEventActive = 1;
		auto fromTile = run.spawn<ProbeActor>({80.0f, 80.0f}, ActorState::FromEventTile, EventType::Hurt);
		EXPECT_EQ(fromTile->_eventTile, Vorn::Vector2i(2, 2));
		EXPECT_TRUE(fromTile->Perish());
		const Zelk2::Events::EventMap::EventTile* tile = eventMap->GetEventTile(2, 2);
		// Either result counts as emptied: no tile returned at all, or one whose type is Empty and
		// whose active mark is cleared.
		EXPECT_TRUE(tile == nullptr || (tile->Type == EventType::Empty && tile->IsEventActive == 0));
		EXPECT_EQ(fromTile->_hitPoints, 0);
		// Both bits of the mask must be set; the other state bits are ignored.
		EXPECT_EQ(std::uint32_t(fromTile->_state) & 0x1200000u, 0x1200000u);
		ASSERT_EQ(fromTile->perishes.size(), 1u);
		// Perish() was called without a collider, so the single OnPerish() call recorded by the
		// probe carries null.
		EXPECT_EQ(fromTile->perishes[0], nullptr);
	}

	TEST_F(ActorBaseTest, TheLevelLoopUpdatesAnActorAndRemovesItOnceDestroyed)
	{
		// Has to come before the spawn: showing() sets parameter byte 0, which makes the probe
		// request this metadata while it is being activated.
		ActorTesting::writeProbeContent(run);
		auto actor = run.spawn<ProbeActor>({64.0f, 20.0f}, {}, EventType::Empty, ActorTesting::showing());
		ASSERT_NE(actor->_metadata, nullptr);
		EXPECT_NE(actor->_treeProxy, -1);
		// Counted after the spawn, so the probe is included and its removal lowers the count by
		// exactly one.
		const std::size_t before = run.level().GetActors().size();
		run.step(1);
		// The default update moved it under gravity and placed its renderer on whole pixels.
		EXPECT_GT(actor->_position.Y, 20.0f);
		EXPECT_EQ(actor->_renderer.GetPosition(), Vorn::Vector2f(std::floor(actor->_position.X), std::floor(actor->_position.Y)));
		EXPECT_FALSE(actor->GetState(ActorState::Moved));

		// Setting the bit only marks the actor; the next frame takes it out of the list, the
		// collision tree and the scene. The shared pointer held here keeps the object alive for
		// the checks that follow.
		actor->SetState(ActorState::Destroyed, true);
		run.step(1);
		EXPECT_EQ(run.level().GetActors().size(), before - 1);
		EXPECT_EQ(actor->_treeProxy, -1);
		EXPECT_EQ(actor->_renderer.GetParent(), nullptr);
	}

	TEST_F(ActorBaseTest, ACallNoClassCanReadLeavesEveryClassAsItWasAndSendsNothing)
	{
		using Network = ActorTesting::SpyLevel::Network;
		using Fixtures::RpcReceiver;
		// Empty, and shorter than any call a class reads; a pole refuses a fall to no side.
		const std::vector<std::vector<std::uint8_t>> calls = {{}, {0, 0, 0}};
		static const std::uint8_t params[Zelk2::EventParameterSize] = {};
		for (const auto& [network, receiver] : {std::pair{Network::Server, RpcReceiver::Server}, std::pair{Network::Client, RpcReceiver::Client}}) {
			// Set before the actors are made, so that activation, adding and the call itself all
			// see the same network role.
			run.level().networked = network;
			for (std::size_t index = 0; index < Fixtures::SpawnedClasses.size(); index++) {
				Zelk2::Actors::ActorActivationDetails details;
				details.Level = &run.level();
				details.Position = Vorn::Vector3i(80, 70, 500);
				details.EventType = Fixtures::SpawnedClasses[index].Event;
				details.EventParams = params;
				std::shared_ptr<ActorBase> actor = Fixtures::SpawnedClasses[index].Make(details);
				ASSERT_NE(actor, nullptr) << index;
				run.level().AddActor(actor);
				for (const std::vector<std::uint8_t>& call : calls) {
					// The state is compared through its serialized bytes, so a change in any field
					// a class writes shows up. No frame runs between the two records, which leaves
					// the call as the only thing that could alter them.
					Haxel::IO::MemoryStream before(256);
					actor->OnSerialize(before);
					Haxel::IO::MemoryStream in(call.data(), std::int64_t(call.size()));
					actor->OnRpcReceived(in);
					Fixtures::KeepActorRpcSeed(index, receiver, call);
					Haxel::IO::MemoryStream after(256);
					actor->OnSerialize(after);
					// Fatal on purpose: the comparison below reads as many bytes as the first
					// record has, and would run past a shorter second one.
					ASSERT_EQ(after.GetSize(), before.GetSize()) << index << " " << call.size();
					EXPECT_EQ(std::memcmp(after.GetBuffer(), before.GetBuffer(), std::size_t(before.GetSize())), 0) << index << " " << call.size();
				}
				// Also covers packets sent while the actor was made and added, as the list is
				// cleared only once per class.
				EXPECT_TRUE(run.level().packets.empty()) << index;
				actor->SetState(ActorState::Destroyed, true);
				// A failed EXPECT does not end the test, so clearing keeps one class's packets
				// from being blamed on the next.
				run.level().packets.clear();
			}
			// Removes all the actors marked destroyed in this round before the other role begins.
			run.step(1);
		}
		run.level().networked = Network::None;
	}
}

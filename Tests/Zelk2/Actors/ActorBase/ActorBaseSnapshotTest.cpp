// The actor's state record: its bytes in their fixed order, a round trip into another actor, what
// restoring does to transitions, rotation, alpha, the frozen clock and the bits the record does not
// carry, a record cut short, and values that are not numbers or a position beyond the level's reach
// (resume files and peers are outside data), which are left unapplied with a warning.

#include "../ActorHarness.h"
#include "../Fixtures/ActorClasses.h"

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using ActorTesting::ProbeActor;
using Zelk2::AnimState;
using Zelk2::EventType;
using Zelk2::Actors::ActorState;
namespace Probe = ActorTesting::Probe;

namespace
{
	/** A base record written field by field. */
	struct Record
	{
		float motion[10] = {100.0f, 50.0f, 1.5f, -2.0f, 0.25f, -0.5f, -0.75f, 0.4f, 2.0f, 0.0f};
		std::int32_t hitPoints = 3;
		std::int32_t maxHitPoints = 5;
		std::uint32_t state = 0x400000u | 0x1000u | 0x200u;
		std::uint32_t animation = 0xFFFFFFFFu;
		float time = 0.0f;
		std::uint8_t flags = 0x01;
		std::uint16_t layer = 600;
		float rotation = 0.0f;
		float scale[2] = {1.0f, 1.0f};
		float alpha = 1.0f;

		std::string bytes() const
		{
			Haxel::IO::MemoryStream out(128);
			for (float value : motion) {
				out.WriteValue<float>(value);
			}
			out.WriteVariableInt32(hitPoints);
			out.WriteVariableInt32(maxHitPoints);
			out.WriteVariableUint32(state);
			out.WriteVariableUint32(animation);
			out.WriteValue<float>(time);
			out.WriteValue<std::uint8_t>(flags);
			out.WriteValue<std::uint16_t>(layer);
			out.WriteValue<float>(rotation);
			out.WriteValue<float>(scale[0]);
			out.WriteValue<float>(scale[1]);
			out.WriteValue<float>(alpha);
			return std::string(reinterpret_cast<const char*>(out.GetBuffer()), std::size_t(out.GetSize()));
		}
	};

	std::string serialize(Zelk2::Actors::ActorBase& actor)
	{
		Haxel::IO::MemoryStream out(128);
		actor.OnSerialize(out);
		return std::string(reinterpret_cast<const char*>(out.GetBuffer()), std::size_t(out.GetSize()));
	}

	void deserialize(Zelk2::Actors::ActorBase& actor, const std::string& bytes)
	{
		Haxel::IO::MemoryStream in(bytes.data(), std::int64_t(bytes.size()));
		actor.OnDeserialize(in);
	}

	class ActorBaseSnapshotTest : public ActorTesting::ProbeLevelTest
	{
	protected:
		std::shared_ptr<ProbeActor> probe(std::int32_t state = Probe::Loop)
		{
			return run.spawn<ProbeActor>({64.0f, 40.0f}, {}, EventType::Empty, ActorTesting::showing(state));
		}
	};

	TEST_F(ActorBaseSnapshotTest, TheRecordHoldsItsFieldsInTheirFixedOrderAndNoAnimationAsFiveBytes)
	{
		auto actor = run.spawn<ProbeActor>({100.0f, 50.0f}, ActorState::FromEventTile);
		actor->_velocity = Vorn::Vector2f(1.5f, -2.0f);
		actor->_pushForce = Vorn::Vector2f(0.25f, -0.5f);
		actor->_liftForce = -0.75f;
		actor->_restitution = 0.4f;
		actor->_pushDamping = 2.0f;
		actor->_hitPoints = 3;
		actor->_maxHitPoints = 5;
		actor->SetState(ActorState::Gravity | ActorState::TileCollisions | ActorState::ActorCollisions | ActorState::Freezable, false);
		actor->SetState(ActorState::FacingLeft | ActorState::Invulnerable | ActorState::Gravity, true);
		actor->_renderer.SetLayer(600);
		const std::string bytes = serialize(*actor);
		// Origin, lifecycle and tree bits are not carried.
		EXPECT_EQ(bytes, Record().bytes());
		EXPECT_GE(bytes.size(), 67u);
		EXPECT_NE(bytes.find(std::string("\xFF\xFF\xFF\xFF\x0F", 5)), std::string::npos);

		// Read back into an actor that shows an animation: it keeps it.
		auto other = probe();
		deserialize(*other, bytes);
		EXPECT_EQ(other->_animation->State, std::uint32_t(Probe::Loop));
		EXPECT_EQ(other->_position, Vorn::Vector2f(100.0f, 50.0f));
		EXPECT_EQ(other->_framePosition, other->_position);
		EXPECT_EQ(other->_hitPoints, 3);
		EXPECT_EQ(other->_maxHitPoints, 5);
		EXPECT_TRUE(other->IsFacingLeft());
		EXPECT_TRUE(other->_renderer.IsFlippedX());
		EXPECT_EQ(other->_renderer.GetLayer(), 600);
		EXPECT_TRUE(other->GetState(ActorState::Moved));
	}

	TEST_F(ActorBaseSnapshotTest, ARoundTripRestoresTheAnimationItsTimeAndTheLooks)
	{
		auto actor = probe(Probe::Once);
		run.step(20);
		actor->_renderer.SetRotation(0.5f);
		actor->_renderer.SetScale(Vorn::Vector2f(2.0f, 0.5f));
		actor->_renderer.SetAlpha(0.25f);
		actor->_renderer.SetVisitEnabled(false);
		actor->_freezeFrames = 12.0f;
		const std::string bytes = serialize(*actor);

		auto copy = probe(Probe::Loop);
		deserialize(*copy, bytes);
		EXPECT_EQ(copy->_animation->State, std::uint32_t(Probe::Once));
		EXPECT_EQ(copy->_renderer._time, actor->_renderer._time);
		EXPECT_EQ(copy->_renderer._currentFrame, actor->_renderer._currentFrame);
		EXPECT_EQ(copy->_renderer.GetRotation(), 0.5f);
		EXPECT_EQ(copy->_renderer.GetScale(), Vorn::Vector2f(2.0f, 0.5f));
		EXPECT_EQ(copy->_renderer.GetColor().A, 0.25f);
		EXPECT_FALSE(copy->_renderer.IsVisitEnabled());
		// Frozen: the clock stands still even though the record's paused bit is clear.
		EXPECT_TRUE(copy->_renderer._paused);
		// Written again, it differs only by its paused bit.
		std::string again = serialize(*copy);
		ASSERT_EQ(again.size(), bytes.size());
		EXPECT_EQ(std::uint8_t(again[again.size() - 19]), 0x02);
		again[again.size() - 19] = bytes[bytes.size() - 19];
		EXPECT_EQ(again, bytes);
	}

	TEST_F(ActorBaseSnapshotTest, RestoringDropsATransitionWithoutItsCallbackAndKeepsTheBitsTheRecordDoesNotCarry)
	{
		auto actor = probe();
		bool called = false;
		ASSERT_TRUE(actor->SetTransition(AnimState(Probe::Flash), false, [&]() { called = true; }));
		run.step(2);
		Haxel::IO::MemoryStream check(128);
		actor->OnSerialize(check);
		// The time of a record taken during a transition is 0.
		float time;
		std::memcpy(&time, reinterpret_cast<const char*>(check.GetBuffer()) + check.GetSize() - 4 * 4 - 2 - 1 - 4, 4);
		EXPECT_EQ(time, 0.0f);

		Record record;
		record.animation = std::uint32_t(Probe::Other);
		record.state = 0xFFFFFFFFu;
		deserialize(*actor, record.bytes());
		EXPECT_FALSE(called);
		EXPECT_EQ(actor->_transition, nullptr);
		EXPECT_EQ(actor->_animation->State, std::uint32_t(Probe::Other));
		// Lifecycle, origin and tree bits stay as they were, whatever the record says.
		EXPECT_TRUE(actor->GetState(ActorState::Activated));
		EXPECT_FALSE(actor->GetState(ActorState::Destroyed));
		EXPECT_FALSE(actor->GetState(ActorState::FromEventTile));
		EXPECT_FALSE(actor->GetState(ActorState::NoTreeProxy));
		EXPECT_EQ(std::uint32_t(actor->_state) & 0x0FC71E00u, 0x0FC71E00u);
	}

	TEST_F(ActorBaseSnapshotTest, RotationIsReducedByWholeTurnsAndAlphaKeptWithinOne)
	{
		struct Case
		{
			float Stored;
			float Restored;
		};
		for (const Case& c : {Case{7.0f, 0.716815f}, Case{-7.0f, -0.716815f}, Case{6.2831855f, 0.0f}, Case{1.0f, 1.0f}}) {
			auto actor = probe();
			Record record;
			record.rotation = c.Stored;
			record.alpha = 1.5f;
			deserialize(*actor, record.bytes());
			EXPECT_NEAR(actor->_renderer.GetRotation(), c.Restored, 1e-5f) << c.Stored;
			EXPECT_EQ(actor->_renderer.GetColor().A, 1.0f);
		}
		auto faded = probe();
		Record record;
		record.alpha = -3.0f;
		deserialize(*faded, record.bytes());
		EXPECT_EQ(faded->_renderer.GetColor().A, 0.0f);
	}

	TEST_F(ActorBaseSnapshotTest, ValuesThatAreNotNumbersAreLeftUnappliedWithAWarning)
	{
		auto actor = probe();
		actor->_velocity = Vorn::Vector2f(1.0f, 2.0f);
		actor->_renderer.SetRotation(0.25f);
		const Vorn::Vector2f position = actor->_position;
		Record record;
		record.motion[0] = std::numeric_limits<float>::quiet_NaN();
		record.motion[3] = std::numeric_limits<float>::infinity();
		record.motion[5] = -std::numeric_limits<float>::infinity();
		record.time = std::numeric_limits<float>::quiet_NaN();
		record.rotation = std::numeric_limits<float>::infinity();
		record.scale[1] = std::numeric_limits<float>::quiet_NaN();
		record.alpha = std::numeric_limits<float>::quiet_NaN();
		Testing::LogCapture log;
		deserialize(*actor, record.bytes());
		EXPECT_EQ(actor->_position.X, position.X);
		EXPECT_EQ(actor->_position.Y, 50.0f);
		EXPECT_EQ(actor->_velocity, Vorn::Vector2f(1.5f, 2.0f));
		EXPECT_EQ(actor->_pushForce.Y, 0.0f);
		EXPECT_EQ(actor->_renderer.GetRotation(), 0.25f);
		EXPECT_EQ(actor->_renderer.GetScale(), Vorn::Vector2f(1.0f, 1.0f));
		EXPECT_EQ(actor->_renderer.GetColor().A, 1.0f);
		EXPECT_TRUE(std::isfinite(actor->_renderer._time));
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "holds values that are not numbers"));

		// A finite position beyond the level's reach would be repaired, with an Error line, on every frame
		// after (the frame's start lies there too): it is left as it was.
		auto far = probe();
		run.step();
		const Vorn::Vector2f before = far->_position;
		Record distant;
		distant.motion[0] = 1.0e30f;
		distant.motion[1] = -4194304.0f;
		deserialize(*far, distant.bytes());
		EXPECT_EQ(far->_position, before);
		run.step(3);
		EXPECT_EQ(log.count(Haxel::TraceLevel::Error), 0u);
		EXPECT_TRUE(std::isfinite(far->_position.X));
	}

	TEST_F(ActorBaseSnapshotTest, ARecordCutShortFillsTheRestWithZeros)
	{
		auto actor = probe();
		const std::string whole = Record().bytes();
		deserialize(*actor, whole.substr(0, 9));
		EXPECT_EQ(actor->_position.X, 100.0f);
		EXPECT_EQ(actor->_hitPoints, 0);
		EXPECT_EQ(actor->_renderer.GetScale(), Vorn::Vector2f(0.0f, 0.0f));
		EXPECT_FALSE(actor->_renderer.IsVisitEnabled());
		// Cut before the animation: its id reads as 0, which the metadata lacks; the animation is cleared.
		deserialize(*actor, whole.substr(0, 45));
		EXPECT_EQ(actor->_animation, nullptr);
		EXPECT_EQ(actor->_hitPoints, 3);
	}

	TEST_F(ActorBaseSnapshotTest, EveryClassReadsTheBaseRecordAndWritesItBack)
	{
		const Fixtures::ActorClasses classes;
		ASSERT_GT(classes.size(), 60u);
		Record record;
		record.motion[0] = 123.0f;
		record.rotation = 7.0f;
		const std::string bytes = record.bytes();
		for (std::size_t i = 0; i < classes.size(); i++) {
			std::shared_ptr<Zelk2::Actors::ActorBase> actor = classes.make(i);
			ASSERT_NE(actor, nullptr) << i;
			Testing::KeepFuzzSeed("ActorStateFuzzer", std::string(1, char(i)) + serialize(*actor));
			Testing::KeepFuzzSeed("ActorStateFuzzer", std::string(1, char(i)) + bytes);
			deserialize(*actor, bytes);
			EXPECT_EQ(actor->_position.X, 123.0f) << i;
			EXPECT_NEAR(actor->GetAngle(), 0.716815f, 1e-5f) << i;
			// The base record comes back whole; a class with fields of its own writes them after it.
			EXPECT_GE(serialize(*actor).size(), bytes.size()) << i;
		}
	}
}

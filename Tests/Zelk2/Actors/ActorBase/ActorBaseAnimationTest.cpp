// Animations and transitions through the real level loop: what shows on which frame, looping and
// play-once clocks with their end notices, held random frames, transitions with their callbacks run
// exactly once (never when discarded), mirroring that keeps the hotspot in place, frames past the
// sheet, and the effect ramps of the renderer.

#include "../ActorHarness.h"

#include <Support/TestSupport.h>
#include <Zelk2/Resources/Metadata.h>

#include <gtest/gtest.h>

#include <set>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using ActorTesting::ProbeActor;
using Zelk2::AnimState;
using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::RendererType;
namespace Probe = ActorTesting::Probe;

namespace
{
	class ActorBaseAnimationTest : public ActorTesting::ProbeLevelTest
	{
	protected:
		/** A probe that stays where it is, showing `state`. */
		std::shared_ptr<ProbeActor> still(std::int32_t state = Probe::Loop)
		{
			auto actor = run.spawn<ProbeActor>({64.0f, 40.0f}, {}, EventType::Empty, ActorTesting::showing(state));
			actor->SetState(ActorState::Gravity, false);
			return actor;
		}

		/** The frame of the probe's sheet shown, counted from 0. */
		static std::int32_t frameShown(const ProbeActor& actor)
		{
			return actor._renderer._currentFrame;
		}
	};

	TEST_F(ActorBaseAnimationTest, ALoopingAnimationWrapsAndTellsTheActorAtEveryWrap)
	{
		auto actor = still();
		EXPECT_EQ(frameShown(*actor), 0);
		EXPECT_EQ(actor->_renderer.GetWidth(), 32.0f);
		// 4 frames in 1 s: 15 frames of the loop each.
		run.step(16);
		EXPECT_EQ(frameShown(*actor), 1);
		run.step(30);
		EXPECT_EQ(frameShown(*actor), 3);
		EXPECT_EQ(actor->animationEnds, 0);
		run.step(15);
		EXPECT_EQ(frameShown(*actor), 0);
		EXPECT_EQ(actor->animationEnds, 1);
		run.step(60);
		EXPECT_EQ(actor->animationEnds, 2);
		EXPECT_NE(actor->_animation, nullptr);
	}

	TEST_F(ActorBaseAnimationTest, APlayOnceAnimationEndsOnceAndHoldsItsLastFrame)
	{
		auto actor = still(Probe::Once);
		run.step(59);
		EXPECT_EQ(frameShown(*actor), 3);
		EXPECT_EQ(actor->animationEnds, 0);
		run.step(2);
		EXPECT_EQ(actor->animationEnds, 1);
		run.step(100);
		EXPECT_EQ(actor->animationEnds, 1);
		EXPECT_EQ(frameShown(*actor), 3);

		// Started at its end, it shows its last frame at once and never ends again.
		auto atEnd = still(Probe::Loop);
		EXPECT_TRUE(atEnd->SetAnimation(AnimState(Probe::Once), true));
		EXPECT_EQ(frameShown(*atEnd), 3);
		run.step(10);
		EXPECT_EQ(atEnd->animationEnds, 0);
	}

	TEST_F(ActorBaseAnimationTest, ANegativeDurationHoldsOneRandomFrameOfItsRange)
	{
		std::set<std::int32_t> seen;
		for (int i = 0; i < 24; i++) {
			auto actor = still(Probe::Held);
			const std::int32_t first = frameShown(*actor);
			EXPECT_GE(first, 0);
			EXPECT_LE(first, 3);
			EXPECT_EQ(actor->_renderer._loopMode, 2);
			run.step(20);
			EXPECT_EQ(frameShown(*actor), first);
			EXPECT_EQ(actor->animationEnds, 0);
			seen.insert(first);
			actor->SetState(ActorState::Destroyed, true);
		}
		EXPECT_GT(seen.size(), 1u);
	}

	TEST_F(ActorBaseAnimationTest, TheAnimationShownIsNotRestartedAndAnUnknownStateIsRefused)
	{
		auto actor = still();
		run.step(20);
		const float time = actor->_renderer._time;
		EXPECT_TRUE(actor->SetAnimation(AnimState(Probe::Loop)));
		EXPECT_EQ(actor->_renderer._time, time);
		EXPECT_FALSE(actor->SetAnimation(AnimState(77)));
		EXPECT_EQ(actor->_animation->State, std::uint32_t(Probe::Loop));

		// A refresh marks the actor moved, for the tree to take its new frame.
		actor->SetState(ActorState::Moved, false);
		EXPECT_TRUE(actor->SetAnimation(AnimState(Probe::Other)));
		EXPECT_TRUE(actor->GetState(ActorState::Moved));
		EXPECT_EQ(actor->_renderer._time, 0.0f);

		Testing::LogCapture log;
		ProbeActor bare;
		EXPECT_FALSE(bare.SetAnimation(AnimState(Probe::Loop)));
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, "No metadata loaded"));
	}

	TEST_F(ActorBaseAnimationTest, ATransitionRunsItsCallbackExactlyOnceHoweverItEnds)
	{
		auto actor = still();
		int calls = 0;
		auto count = [&calls]() { calls++; };

		// Played to its end: 2 frames in 0.1 s.
		EXPECT_TRUE(actor->SetTransition(AnimState(Probe::Flash), true, count));
		EXPECT_EQ(actor->_renderer._frameCount, 2);
		run.step(8);
		EXPECT_EQ(calls, 1);
		EXPECT_EQ(actor->_transition, nullptr);
		EXPECT_EQ(actor->_renderer._frameCount, 4);

		// Cancelled, then cancelled again.
		EXPECT_TRUE(actor->SetTransition(AnimState(Probe::Flash), true, count));
		actor->CancelTransition();
		actor->CancelTransition();
		EXPECT_EQ(calls, 2);

		// A non-cancellable one ignores cancelling; a second transition ends the first.
		EXPECT_TRUE(actor->SetUncancellableTransition(AnimState(Probe::Flash), count));
		actor->CancelTransition();
		EXPECT_EQ(calls, 2);
		EXPECT_TRUE(actor->SetTransition(AnimState(Probe::Flash), true, count));
		EXPECT_EQ(calls, 3);
		// A cancellable one ends when another animation is chosen.
		EXPECT_TRUE(actor->SetAnimation(AnimState(Probe::Other)));
		EXPECT_EQ(calls, 4);
		EXPECT_EQ(actor->_transition, nullptr);

		// Discarded: never run. Forced: run.
		EXPECT_TRUE(actor->SetTransition(AnimState(Probe::Flash), false, count));
		actor->DiscardTransition();
		EXPECT_EQ(calls, 4);
		EXPECT_TRUE(actor->_transitionCancellable);
		EXPECT_TRUE(actor->SetTransition(AnimState(Probe::Flash), false, count));
		actor->ForceCancelTransition();
		EXPECT_EQ(calls, 5);

		// A state the metadata lacks runs the callback at once.
		EXPECT_FALSE(actor->SetTransition(AnimState(99), true, count));
		EXPECT_EQ(calls, 6);

		// A callback may start the next transition.
		int chained = 0;
		EXPECT_TRUE(actor->SetTransition(AnimState(Probe::Flash), false, [&]() {
			chained++;
			actor->SetTransition(AnimState(Probe::Flash), false, [&]() { chained++; });
		}));
		run.step(8);
		EXPECT_EQ(chained, 1);
		EXPECT_NE(actor->_transition, nullptr);
		run.step(8);
		EXPECT_EQ(chained, 2);
		EXPECT_EQ(actor->_transition, nullptr);
	}

	TEST_F(ActorBaseAnimationTest, AnAnimationChosenDuringAnUncancellableTransitionShowsWhenItEnds)
	{
		auto actor = still();
		bool ended = false;
		EXPECT_TRUE(actor->SetUncancellableTransition(AnimState(Probe::Flash), [&]() { ended = true; }));
		EXPECT_TRUE(actor->SetAnimation(AnimState(Probe::Once)));
		EXPECT_NE(actor->_transition, nullptr);
		EXPECT_EQ(actor->_renderer._frameCount, 2);
		EXPECT_EQ(actor->_animation->State, std::uint32_t(Probe::Once));
		run.step(8);
		EXPECT_TRUE(ended);
		EXPECT_EQ(actor->_transition, nullptr);
		EXPECT_EQ(actor->_renderer._loopMode, 0);
		EXPECT_EQ(actor->_renderer._frameCount, 4);
	}

	TEST_F(ActorBaseAnimationTest, AnAnimationWithoutFramesShowsItsFirstFrameKeptInsideTheSheet)
	{
		auto actor = still(Probe::NoFrames);
		ASSERT_NE(actor->_animation, nullptr);
		EXPECT_EQ(actor->_renderer._frameCount, 0);
		// Its first frame would be the fifth of a sheet of four: the last one is shown, never a rectangle past the sheet.
		EXPECT_EQ(frameShown(*actor), 3);
		EXPECT_EQ(actor->_renderer.GetTexRect(), Vorn::Recti(96, 0, 32, 32));
		run.step(30);
		EXPECT_EQ(frameShown(*actor), 3);

		// A record naming frames past the sheet never shows one either.
		Zelk2::Resources::AnimationEntry* record = actor->_metadata->FindAnimation(AnimState(Probe::Loop));
		ASSERT_NE(record, nullptr);
		Zelk2::Resources::AnimationEntry forged = *record;
		forged.FrameOffset = 2;
		forged.FrameCount = 40;
		forged.LoopMode = 0;
		actor->_animation = &forged;
		actor->RefreshAnimation(true);
		EXPECT_EQ(frameShown(*actor), 3);
		actor->_animation = record;
		actor->RefreshAnimation();
	}

	TEST_F(ActorBaseAnimationTest, MirroringATrimmedFrameKeepsTheHotspotWhereItWas)
	{
		// A 20 × 20 frame trimmed to 10 × 12 at (3, 4), its hotspot at (6, 10).
		ImageFileTesting::Aura trimmed = ActorTesting::sheet(10, 12, 1, 6, 10);
		trimmed.frameWidth = 20;
		trimmed.frameHeight = 20;
		trimmed.flags |= Zelk2::Resources::AuraFlags::FrameTable;
		trimmed.sheetWidth = 10;
		trimmed.sheetHeight = 12;
		trimmed.frames = {{0, 0, 10, 12, 3, 4}};
		run.writeSheet("Test/Trimmed.aura", trimmed);
		Fixtures::MetadataFile file;
		file.animations = {ActorTesting::animation("Idle", "Test/Trimmed.aura", {9})};
		run.writeMetadata("Test/Trimmed", file);

		auto actor = still();
		actor->RequestMetadata("Test/Trimmed");
		ASSERT_TRUE(actor->SetAnimation(AnimState(9)));
		// Where the hotspot (the left edge of its texel) lands in the level, unmirrored and mirrored.
		auto hotspotAt = [&]() {
			const Vorn::Recti& rect = actor->_renderer.GetTexRect();
			const float column = float(6 - 3);
			const float local = (rect.W < 0 ? float(-rect.W) - column : column);
			return actor->_renderer.GetPosition().X - actor->_renderer.GetAnchorPoint().X + local;
		};
		const float plain = hotspotAt();
		EXPECT_EQ(actor->_renderer.GetAnchorPoint(), Vorn::Vector2f(3.0f, 6.0f));
		actor->SetFacingLeft(true);
		EXPECT_TRUE(actor->IsFacingLeft());
		EXPECT_LT(actor->_renderer.GetTexRect().W, 0);
		EXPECT_EQ(actor->_renderer.GetAnchorPoint(), Vorn::Vector2f(7.0f, 6.0f));
		EXPECT_EQ(hotspotAt(), plain);
		// The mirroring stays with the frames that follow.
		ASSERT_TRUE(actor->SetAnimation(AnimState(9)));
		actor->SetFacingLeft(false);
		EXPECT_GT(actor->_renderer.GetTexRect().W, 0);
		EXPECT_EQ(actor->_renderer.GetAnchorPoint(), Vorn::Vector2f(3.0f, 6.0f));
	}

	TEST_F(ActorBaseAnimationTest, TheEffectRampsGrowWithTimeAndSettingTheSameTypeAgainKeepsThem)
	{
		auto actor = still();
		actor->_renderer.SetRendererType(RendererType::FrozenMask);
		run.step(3);
		EXPECT_NEAR(actor->_renderer._effectProgress, 0.42f, 1e-5f);
		actor->_renderer.SetRendererType(RendererType::FrozenMask);
		EXPECT_NEAR(actor->_renderer._effectProgress, 0.42f, 1e-5f);
		run.step(10);
		EXPECT_EQ(actor->_renderer._effectProgress, 1.0f);

		auto outlined = still();
		outlined->_renderer.SetRendererType(RendererType::Outline);
		run.step(20);
		EXPECT_NEAR(outlined->_renderer._effectProgress, 0.8f, 1e-6f);
		// A paused clock stands still; the ramp does not.
		outlined->_renderer._paused = true;
		const std::int32_t frame = frameShown(*outlined);
		run.step(20);
		EXPECT_EQ(frameShown(*outlined), frame);
	}
}

// A client's mirror of a server's actor, on a fake clock: it trails the server's updates by 64 ms,
// extrapolates backwards when more than a history's worth came within that time, stops where a
// restart of its history puts it and never passes the newest position; an attached mirror follows its
// parent. It takes the server's state bits, rotation (folded into one turn) and glow. With textures:
// a fur colour reloads the sheet palette-indexed and keeps the animation, mirrors of one colour and
// character share a palette row, and the blending modes 0 to 4 set the material's factors. A player's
// mirror counts its shield and sugar rush down and speeds its animation up while it revs up. In a
// client's level it reads its history under the level's remote-actor lock.

#include "MirrorTestSupport.h"
#include "../../Multiplayer/Fixtures/LevelSession.h"

#include <Vorn/Base/Random.h>
#include <Vorn/Graphics/RHI/DrawFlags.h>
#include <Zelk2/Actors/Multiplayer/ElectroShotMirror.h>
#include <Zelk2/Actors/Multiplayer/ThunderboltShotMirror.h>
#include <Zelk2/Multiplayer/LevelPacketHandling.h>
#include <Zelk2/Multiplayer/MpLevelHandler.h>
#include <Zelk2/Multiplayer/ServerConfiguration.h>

#include <gtest/gtest.h>

#include <cmath>

using MirrorTesting::DrawnMirrorTest;
using MirrorTesting::Look;
using MirrorTesting::MirrorTest;
using Zelk2::ContentResolver;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::PlayerType;
using Zelk2::Actors::Multiplayer::ElectroShotMirror;
using Zelk2::Actors::Multiplayer::RemoteActor;
using Zelk2::Actors::Multiplayer::ThunderboltShotMirror;

namespace
{
	// Gives the handler's clock as a signed number, so a render time that lies before a start
	// stamp comes out as a negative difference instead of a huge one.
	std::int64_t nowMs()
	{
		return std::int64_t(Zelk2::Multiplayer::PacketHandling::NowMs());
	}

	TEST_F(MirrorTest, ItIsMadeWithoutPhysicsWithItsWholeHistoryAtItsPlace)
	{
		auto mirror = MirrorTesting::mirror(run, {120.0f, 90.0f});
		EXPECT_FALSE(mirror->GetState(ActorState::Gravity | ActorState::TileCollisions | ActorState::Freezable));
		EXPECT_TRUE(mirror->GetState(ActorState::KeepOnCheckpointReturn));
		// The fake clock stands still between the mirror's creation and this loop, so each stamp
		// can be compared exactly with the present time.
		for (const RemoteActor::HistoryEntry& entry : mirror->_history) {
			EXPECT_EQ(entry.Time, nowMs());
			EXPECT_EQ(entry.Pos, Vorn::Vector2f(120.0f, 90.0f));
		}
		// An offset of -1 means that no palette row is held. Blending mode 1 is the one that
		// blends by source alpha, as the table of the blending test further down spells out.
		EXPECT_EQ(mirror->_paletteOffset, -1);
		EXPECT_EQ(mirror->_blendingMode, 1);
	}

	TEST_F(MirrorTest, SixtyUpdatesASecondAreFollowed64MsBehindWithoutSteps)
	{
		auto mirror = MirrorTesting::mirror(run, {100.0f, 100.0f});
		// The server's actor moves 2 pixels a frame, 120 a second, from x 100.
		const std::int64_t start = nowMs();
		float last = mirror->_position.X;
		// Each round adds the newest entry before the update. That entry is still 64 ms ahead of
		// the render time, so the update interpolates between older ones.
		for (std::int32_t frame = 1; frame <= 40; frame++) {
			advanceMs(1000.0 / 60.0);
			mirror->AddHistoryEntry(nowMs(), {100.0f + 2.0f * float(frame), 100.0f});
			mirror->OnUpdate(1.0f);
			// The delay covers nearly four frames, in which the mirror only stands at its start.
			// In frame 9 about 150 ms have passed, so render time is 86 ms after the start and x
			// is about 100 + 0.12 * 86 = 110.3.
			if (frame > 8) {
				SCOPED_TRACE(frame);
				const float expected = 100.0f + 0.12f * float(nowMs() - RemoteActor::InterpolationDelayMs - start);
				// The stamps are whole milliseconds: a fraction of a pixel off the straight line.
				EXPECT_NEAR(mirror->_position.X, expected, 0.25f);
				// A frame spans 16 or 17 whole milliseconds, which is a move of about 1.92 or 2.04
				// pixels. A frame in which the mirror stood still would give 0, and catching up
				// afterwards would give about 4.
				EXPECT_NEAR(mirror->_position.X - last, 2.0f, 0.3f) << "no step";
				EXPECT_EQ(mirror->_position.Y, 100.0f);
			}
			// Kept in the unchecked frames too, so that the first checked step, in frame 9, is
			// measured from frame 8.
			last = mirror->_position.X;
		}
	}

	TEST_F(MirrorTest, MoreThanEightUpdatesWithinTheDelayExtrapolateTheOldestTwoBackwards)
	{
		auto mirror = MirrorTesting::mirror(run, {0.0f, 0.0f});
		// Ten updates 5 ms apart, 10 pixels each: the last eight stay, from 10 ms on (x 20).
		const std::int64_t start = nowMs();
		// The stamps run ahead of the clock, which moves only after the loop. The first two
		// updates and the entries from the creation are pushed out, leaving i from 2 to 9 with
		// stamps from 10 to 45 ms.
		for (std::int32_t i = 0; i < 10; i++) {
			mirror->AddHistoryEntry(start + 5 * i, {10.0f * float(i), 5.0f * float(i)});
		}
		// Brings the clock level with the newest stamp; all eight entries are then younger than
		// the 64 ms delay.
		advanceMs(45.0);
		mirror->OnUpdate(1.0f);
		// Render time is start - 19 ms: 29 ms before the oldest entry, along the line of the oldest two.
		EXPECT_FLOAT_EQ(mirror->_position.X, 20.0f - 10.0f * 29.0f / 5.0f);
		// The slope is 10 pixels in x and 5 in y for each 5 ms. Going back 29 ms from (20, 10)
		// gives (-38, -19), a point the actor was never reported at.
		EXPECT_FLOAT_EQ(mirror->_position.Y, 10.0f - 5.0f * 29.0f / 5.0f);
	}

	TEST_F(MirrorTest, WithoutNewUpdatesItStandsWhereItWasAndNeverPassesTheNewestPosition)
	{
		auto mirror = MirrorTesting::mirror(run, {0.0f, 0.0f});
		const std::int64_t start = nowMs();
		// The entry before this one is the creation's, at x 0 and time start, so the two span 100
		// pixels in 100 ms.
		mirror->AddHistoryEntry(start + 100, {100.0f, 0.0f});
		// After 114 ms render time is start + 50, halfway between the two entries, hence x 50.
		advanceMs(100.0 + 64.0 - 50.0);
		mirror->OnUpdate(1.0f);
		EXPECT_FLOAT_EQ(mirror->_position.X, 50.0f);
		// Render time is now start + 450, far past the entry at start + 100. The mirror keeps the
		// x of its last update and does not jump to 100.
		advanceMs(400.0);
		mirror->OnUpdate(1.0f);
		EXPECT_FLOAT_EQ(mirror->_position.X, 50.0f) << "render time past the newest entry";
	}

	TEST_F(MirrorTest, AHistoryRestartStopsItAtTheNewestPositionAndItSlidesOnFromThere)
	{
		auto mirror = MirrorTesting::mirror(run, {0.0f, 0.0f});
		const std::int64_t start = nowMs();
		for (std::int32_t i = 1; i <= 4; i++) {
			mirror->AddHistoryEntry(start + 16 * i, {50.0f * float(i), 0.0f});
		}
		advanceMs(70.0);
		// Bit 0x40 of the flag byte restarts the history: the newest position, x 200, fills each
		// entry with the present time as its stamp.
		mirror->ApplyServerState(MirrorTesting::Visible | 0x40);
		for (const RemoteActor::HistoryEntry& entry : mirror->_history) {
			EXPECT_EQ(entry.Time, nowMs());
			EXPECT_EQ(entry.Pos, Vorn::Vector2f(200.0f, 0.0f));
		}
		// Without the restart, render time start + 6 would lie between x 0 at start and x 50 at
		// start + 16, and the mirror would show x 18.75.
		mirror->OnUpdate(1.0f);
		EXPECT_EQ(mirror->_position, Vorn::Vector2f(200.0f, 0.0f)) << "at once, without sliding there";

		// The next update 20 ms later: the mirror slides from the restart's point towards it.
		const std::int64_t restart = nowMs();
		mirror->AddHistoryEntry(restart + 20, {300.0f, 40.0f});
		// Render time is 5 ms after the restart, a quarter of the 20 ms to the new entry: x is 225
		// and y is 10.
		advanceMs(64.0 + 5.0);
		mirror->OnUpdate(1.0f);
		EXPECT_FLOAT_EQ(mirror->_position.X, 200.0f + 100.0f * 5.0f / 20.0f);
		EXPECT_FLOAT_EQ(mirror->_position.Y, 40.0f * 5.0f / 20.0f);
	}

	TEST_F(MirrorTest, AnAttachedChildFollowsItsParentAndIgnoresItsOwnHistory)
	{
		auto parent = MirrorTesting::mirror(run, {100.0f, 100.0f});
		auto child = MirrorTesting::mirror(run, {300.0f, 60.0f});
		child->OnAttached(parent.get());
		// The link has two sides, both set by hand here: the call above tells the child, this
		// field tells the parent. The detaching below undoes both.
		parent->_child = child;
		const std::int64_t start = nowMs();
		parent->AddHistoryEntry(start + 10, {140.0f, 100.0f});
		child->AddHistoryEntry(start + 10, {400.0f, 60.0f});
		// Render time falls exactly on the entries at start + 10. By its own history the child
		// would stand at x 400, so its place shows which source it used.
		advanceMs(64.0 + 10.0);
		// The parent is updated first, so the child is compared with a position of the same frame.
		parent->OnUpdate(1.0f);
		child->OnUpdate(1.0f);
		EXPECT_EQ(parent->_position, Vorn::Vector2f(140.0f, 100.0f));
		EXPECT_EQ(child->_position, parent->_position);
		// The renderer keeps a position of its own, which has to move along or the child would be
		// drawn at its old place.
		EXPECT_EQ(child->_renderer.GetPosition(), Vorn::Vector2f(140.0f, 100.0f));

		// Detached, it goes back to its own history.
		child->OnDetached(parent.get());
		parent->_child = nullptr;
		// The clock has not moved, so x 400 comes from the entry added while the child was
		// attached: an attached mirror ignores its history but does not lose it.
		child->OnUpdate(1.0f);
		EXPECT_EQ(child->_position, Vorn::Vector2f(400.0f, 60.0f));
	}

	TEST_F(MirrorTest, TheRotationIsFoldedIntoOneTurnEitherWay)
	{
		constexpr float TwoPi = 6.2831855f;
		struct Case
		{
			float given;
			float stored;
		};
		// Whole turns are removed and the sign stays: 7 becomes about 0.717, -7 about -0.717, and
		// 20 loses three turns to become about 1.150. Values of less than one turn, such as 6 and
		// -6, pass unchanged, and exactly one turn gives 0.
		for (const Case c : {Case{7.0f, 7.0f - TwoPi}, Case{-7.0f, -7.0f + TwoPi}, Case{6.0f, 6.0f}, Case{-6.0f, -6.0f}, Case{20.0f, 20.0f - 3.0f * TwoPi},
				 Case{TwoPi, 0.0f}}) {
			SCOPED_TRACE(c.given);
			// A new mirror for each angle, so that no rotation is left over from the case before.
			auto mirror = MirrorTesting::mirror(run);
			Look look;
			look.rotation = c.given;
			MirrorTesting::sync(*mirror, look);
			EXPECT_NEAR(mirror->_renderer.GetRotation(), c.stored, 1.0e-5f);
		}
	}

	TEST_F(MirrorTest, TheCharacterOfThePaletteComesFromTheMetadataFileName)
	{
		struct Case
		{
			const char* path;
			PlayerType type;
		};
		// Only the part after the last slash counts, and it must match in full: "PlayerBrixe" is a
		// longer name and "PlayerBrix/Turtle" ends in another one. Whatever matches no character,
		// the empty path included, falls back to Zelk.
		for (const Case c : {Case{"Interactive/PlayerBrix", PlayerType::Brix}, Case{"Interactive/PlayerIvra", PlayerType::Ivra},
				 Case{"Interactive/PlayerZivo", PlayerType::Zivo}, Case{"PlayerIvra", PlayerType::Ivra}, Case{"Interactive/PlayerZelk", PlayerType::Zelk},
				 Case{"Interactive/PlayerBrixe", PlayerType::Zelk}, Case{"PlayerBrix/Turtle", PlayerType::Zelk}, Case{"", PlayerType::Zelk}}) {
			SCOPED_TRACE(c.path);
			EXPECT_EQ(RemoteActor::PlayerTypeOfMetadata(c.path), c.type);
		}
	}

	TEST_F(MirrorTest, TheServerDecidesItsBitsOfTheStateAndTheMirrorKeepsTheRest)
	{
		auto mirror = MirrorTesting::mirror(run);
		// A bit of its own beside the activation's; the move it makes marks it moved, which is no state of the server's.
		mirror->SetState(ActorState::BoxOnlyCollisions, true);
		const ActorState mask = ActorState(RemoteActor::ServerStateMask);
		const ActorState kept = ~mask & ~ActorState::Moved;
		// Taken before the first sync, so it holds the bits of the activation as well as the one
		// set above.
		const ActorState own = mirror->_state & kept;
		Look look;
		// The server claims each bit there is; those outside the mask must not get through.
		look.stateBits = 0xFFFFFFFFu;
		MirrorTesting::sync(*mirror, look);
		EXPECT_EQ(mirror->_state & mask, mask);
		EXPECT_EQ(mirror->_state & kept, own);
		// Leaves out a single bit of the mask, which shows that the server's bits are cleared as
		// well as set, one by one.
		look.stateBits = std::uint32_t(mask) ^ 0x200u;
		MirrorTesting::sync(*mirror, look);
		EXPECT_EQ(mirror->_state & mask, ActorState(std::uint32_t(mask) ^ 0x200u));
		// The reverse of the mask: all of the server's own bits go off, while the foreign bits it
		// sends are still ignored.
		look.stateBits = ~std::uint32_t(mask);
		MirrorTesting::sync(*mirror, look);
		EXPECT_EQ(mirror->_state & mask, ActorState{});
		EXPECT_EQ(mirror->_state & kept, own);
		// Pins the mask as a number, so that renumbering one of its flags or changing the
		// selection fails here.
		EXPECT_EQ(std::uint32_t(mask), 0x0E860204u);
	}

	TEST_F(MirrorTest, GlowPointsAreMadeOnceWhenTheServerIlluminatesAndGlowAndTurnEveryFrame)
	{
		auto mirror = MirrorTesting::mirror(run);
		Look look;
		MirrorTesting::sync(*mirror, look);
		EXPECT_TRUE(mirror->_glowPoints.empty());
		look.stateBits = std::uint32_t(ActorState::Illuminated);
		MirrorTesting::sync(*mirror, look);
		ASSERT_EQ(mirror->_glowPoints.size(), std::size_t(Zelk2::Actors::Collectibles::GlowPointCount));
		// A copy, not a reference: points made anew would change a referenced element as well, and
		// the comparison below would then prove nothing.
		const Zelk2::Actors::Collectibles::GlowPoint first = mirror->_glowPoints[0];
		MirrorTesting::sync(*mirror, look);
		ASSERT_EQ(mirror->_glowPoints.size(), std::size_t(Zelk2::Actors::Collectibles::GlowPointCount));
		EXPECT_EQ(mirror->_glowPoints[0].Distance, first.Distance) << "the same points";
		EXPECT_EQ(mirror->_glowPoints[0].Angle, first.Angle);

		// A time factor of 2 turns each point by twice its angular speed, so the glow does not
		// depend on the frame rate.
		mirror->OnUpdate(2.0f);
		EXPECT_FLOAT_EQ(mirror->_glowPoints[0].Angle, first.Angle + 2.0f * first.AngularSpeed);

		// A stored light sits relative to the mirror; the glow's lights follow it.
		Zelk2::Actors::LightEmitter light{};
		light.Pos = {4.0f, -6.0f};
		light.RadiusFar = 30.0f;
		mirror->_lights.push_back(light);
		const std::vector<Zelk2::Actors::LightEmitter> lights = WeaponTesting::lightsOf(*mirror);
		// The stored light comes first and one light for each glow point follows. The checks on
		// index 0 rely on that order.
		ASSERT_EQ(lights.size(), 1u + std::size_t(Zelk2::Actors::Collectibles::GlowPointCount));
		EXPECT_EQ(lights[0].Pos, mirror->_position + Vorn::Vector2f(4.0f, -6.0f));
		EXPECT_EQ(lights[0].RadiusFar, 30.0f);
	}

	TEST_F(MirrorTest, TheFlagByteShowsPausesTurnsAndMirrorsItVertically)
	{
		auto mirror = MirrorTesting::mirror(run);
		MirrorTesting::sync(*mirror, Look{});
		struct Case
		{
			std::uint8_t flags;
			bool visible, paused, left, flippedY;
		};
		// Bit 0x04 shows the mirror, 0x08 pauses it, 0x10 turns it left and 0x20 flips it
		// vertically; 0x3C is all four together. One mirror goes through the cases in turn, so the
		// closing 0x00 also proves that each bit is taken back when it is missing.
		for (const Case c : {Case{0x04, true, false, false, false}, Case{0x08, false, true, false, false}, Case{0x10 | 0x04, true, false, true, false},
				 Case{0x20 | 0x04, true, false, false, true}, Case{0x3C, true, true, true, true}, Case{0x00, false, false, false, false}}) {
			SCOPED_TRACE(int(c.flags));
			mirror->ApplyServerState(c.flags);
			EXPECT_EQ(mirror->_renderer.IsVisitEnabled(), c.visible);
			EXPECT_EQ(mirror->_renderer._paused, c.paused);
			EXPECT_EQ(mirror->IsFacingLeft(), c.left);
			EXPECT_EQ(mirror->_renderer.IsFlippedY(), c.flippedY);
		}
	}

	TEST_F(MirrorTest, EachMirrorClassAnswersTheTypeQueryWithItsOwnIdAndItsBases)
	{
		std::shared_ptr<ActorBase> mirrors[] = {MirrorTesting::mirror<RemoteActor>(run), MirrorTesting::mirror<ThunderboltShotMirror>(run),
			MirrorTesting::mirror<ElectroShotMirror>(run)};
		// The ids are written out as literals and stand in the order of the mirrors above, so that
		// index m means the same class in both arrays.
		const std::uint64_t ids[] = {0xC5A7943C94F760E7ull, 0x6616A749B7AFB80Full, 0xCC701A46AD58401Aull};
		EXPECT_EQ(RemoteActor::TypeId, ids[0]);
		EXPECT_EQ(ThunderboltShotMirror::TypeId, ids[1]);
		EXPECT_EQ(ElectroShotMirror::TypeId, ids[2]);
		for (std::size_t m = 0; m < 3; m++) {
			SCOPED_TRACE(m);
			EXPECT_EQ(mirrors[m]->CastTo(ActorBase::TypeId), mirrors[m].get());
			EXPECT_EQ(RemoteActor::FromActor(mirrors[m].get()), mirrors[m].get());
			// Starts at 1 because id 0 belongs to the common base, which all three mirrors answer
			// to. The two derived classes must not answer to each other's id, nor the plain mirror
			// to either.
			for (std::size_t other = 1; other < 3; other++) {
				EXPECT_EQ(mirrors[m]->CastTo(ids[other]) != nullptr, m == other);
			}
		}
		EXPECT_EQ(RemoteActor::FromActor(nullptr), nullptr);
		// An actor that is no mirror gives null, just as a null pointer does.
		auto probe = run.create<ActorTesting::ProbeActor>({10.0f, 10.0f});
		EXPECT_EQ(RemoteActor::FromActor(probe.get()), nullptr);
	}

	TEST_F(MirrorTest, AShieldRunsOutAndASugarRushThrowsSparklesEveryTwoToEightFramesWhileItLasts)
	{
		auto mirror = MirrorTesting::mirror(run);
		MirrorTesting::sync(*mirror, Look{});
		mirror->_shieldType = Zelk2::Actors::ShieldType::Fire;
		// Half a frame more than two updates use up: 1.5 and 0.5 are left after them, and the
		// third would go to -0.5 but stops at 0.
		mirror->_shieldTime = 2.5f;
		mirror->_sugarRushLeft = 3.0f;
		mirror->OnUpdate(1.0f);
		EXPECT_EQ(mirror->_shieldType, Zelk2::Actors::ShieldType::Fire);
		// The cooldown starts at 0, so the first update throws at once and draws the wait for the
		// next throw, from 2 up to but not including 8.
		EXPECT_GE(mirror->_sparkleCooldown, 2.0f);
		EXPECT_LT(mirror->_sparkleCooldown, 8.0f);
		const float cooldown = mirror->_sparkleCooldown;
		mirror->OnUpdate(1.0f);
		EXPECT_FLOAT_EQ(mirror->_shieldTime, 0.5f);
		// After the first update at least 2 frames of waiting are left, so the second one can only
		// count down, whatever was drawn.
		EXPECT_FLOAT_EQ(mirror->_sparkleCooldown, cooldown - 1.0f);
		// The rush ends in this frame: no more sparkles, and the shield is gone.
		const std::uint64_t generator = Vorn::Random().GetState();
		mirror->OnUpdate(1.0f);
		EXPECT_EQ(mirror->_shieldType, Zelk2::Actors::ShieldType::None);
		EXPECT_EQ(mirror->_shieldTime, 0.0f);
		EXPECT_FLOAT_EQ(mirror->_sparkleCooldown, cooldown - 1.0f);
		// Throwing sparkles draws from the shared generator; its unchanged state shows that none
		// were thrown in the frame that ended the rush.
		EXPECT_EQ(Vorn::Random().GetState(), generator);
	}

	TEST_F(MirrorTest, ARevvingPlayersAnimationRunsUpToSevenTimesFasterUntilTheRevUpEnds)
	{
		auto mirror = MirrorTesting::mirror(run);
		Look look;
		look.animation = MirrorTesting::RevUp;
		MirrorTesting::sync(*mirror, look);
		ASSERT_NE(mirror->_animation, nullptr);
		// Read from the animation, which keeps its own duration; the renderer's copy is the one
		// that the revving shortens.
		const float duration = mirror->_animation->FrameDuration;
		mirror->OnUpdate(1.0f);
		// The speed factor is 1 + 6 * t / 77, with t in frames since the rev-up began. At t = 1 it
		// is about 1.078.
		EXPECT_FLOAT_EQ(mirror->_renderer._duration, duration / (1.0f + 6.0f / 77.0f));
		// The wait between particles is divided by the same factor: 6.8 / 1.078 is about 6.31
		// frames, so they come faster along with the animation.
		EXPECT_FLOAT_EQ(mirror->_revUpParticleCooldown, 6.8f / (1.0f + 6.0f / 77.0f));
		for (std::int32_t frame = 0; frame < 80; frame++) {
			mirror->OnUpdate(1.0f);
		}
		// The time counts on past 77 but the factor stops at 7; without that limit it would be
		// about 7.31 here.
		EXPECT_FLOAT_EQ(mirror->_revUpTime, 81.0f);
		EXPECT_FLOAT_EQ(mirror->_renderer._duration, duration / 7.0f);

		look.animation = MirrorTesting::Standing;
		MirrorTesting::sync(*mirror, look);
		// The reset happens in the update after the animation has changed, so the next rev-up
		// begins slowly again.
		mirror->OnUpdate(1.0f);
		EXPECT_EQ(mirror->_revUpTime, 0.0f);
		EXPECT_EQ(mirror->_revUpParticleCooldown, 0.0f);
	}

	TEST_F(MirrorTest, WithoutRenderingNoPaletteRowIsTaken)
	{
		auto mirror = MirrorTesting::mirror(run);
		// The colour is set before the sheet arrives, so the sync has a colour to apply and still
		// takes no row without textures.
		mirror->SetFurColor(0x5A3C1E07u);
		MirrorTesting::sync(*mirror, Look{});
		EXPECT_EQ(mirror->_paletteOffset, -1);
		EXPECT_EQ(mirror->_renderer._paletteOverride, -1);
	}

	TEST_F(DrawnMirrorTest, AColourOnAColourlessMirrorReloadsItPaletteIndexedAndKeepsTheAnimation)
	{
		auto mirror = MirrorTesting::mirror(*run);
		Look look;
		look.animation = MirrorTesting::Walking;
		MirrorTesting::sync(*mirror, look);
		ContentResolver& resolver = ContentResolver::Get();
		// The second argument selects the sheet: false for the plain one, true for the
		// palette-indexed one. Equal requests return the same pointer, which is why the test can
		// compare addresses.
		Zelk2::Resources::Metadata* shared = resolver.RequestMetadata(MirrorTesting::PlayerPath, false);
		EXPECT_EQ(mirror->_metadata, shared);
		EXPECT_EQ(mirror->_paletteOffset, -1);

		mirror->SetFurColor(0x5A3C1E07u);
		ASSERT_NE(mirror->_metadata, nullptr);
		EXPECT_NE(mirror->_metadata, shared) << "a sheet of its own to recolour";
		EXPECT_EQ(mirror->_metadata, resolver.RequestMetadata(MirrorTesting::PlayerPath, true));
		ASSERT_NE(mirror->_animation, nullptr);
		EXPECT_EQ(mirror->_animation->State, std::uint32_t(MirrorTesting::Walking));
		// The renderer has to point at the graphics of the new sheet; with the old pointer it
		// would draw the plain texture with a palette row.
		EXPECT_EQ(mirror->_renderer._graphics, mirror->_animation->Graphics);
		// Offsets count palette entries, not rows. A player's row is never below
		// FirstPlayerPalette, and dividing by PaletteSize gives the row's number.
		ASSERT_GE(mirror->_paletteOffset, ContentResolver::FirstPlayerPalette * ContentResolver::PaletteSize);
		EXPECT_EQ(mirror->_renderer._paletteOverride, mirror->_paletteOffset);
		// The row is the one of Brix's recolouring, as the file's name says.
		std::int32_t brix = resolver.AcquirePlayerPalette(0x5A3C1E07u, PlayerType::Brix);
		EXPECT_EQ(brix, mirror->_paletteOffset);
		// Gives back the test's own reference, which would otherwise make the count below 2
		// instead of 1.
		resolver.ReleasePlayerPalette(brix);

		// The same colour again changes nothing; no colour gives the row back and the plain sheet.
		const std::int32_t row = mirror->_paletteOffset / ContentResolver::PaletteSize;
		mirror->SetFurColor(0x5A3C1E07u);
		// Still one reference: setting the same colour must not take the row a second time, since
		// a single release would then leave it in use for good.
		EXPECT_EQ(resolver.GetPlayerPaletteReferences(row), 1);
		// Colour 0 stands for no colour, and the way back to the plain sheet has to keep the
		// walking animation as well.
		mirror->SetFurColor(0);
		EXPECT_EQ(mirror->_metadata, shared);
		EXPECT_EQ(mirror->_paletteOffset, -1);
		EXPECT_EQ(mirror->_renderer._paletteOverride, -1);
		EXPECT_EQ(resolver.GetPlayerPaletteReferences(row), 0);
		EXPECT_EQ(mirror->_animation->State, std::uint32_t(MirrorTesting::Walking));
	}

	TEST_F(DrawnMirrorTest, TwoMirrorsOfOneColourAndCharacterShareAPaletteRowThatOutlivesEitherOfThem)
	{
		constexpr std::uint32_t Color = 0x12345678u;
		ContentResolver& resolver = ContentResolver::Get();
		auto first = MirrorTesting::mirror(*run);
		auto second = MirrorTesting::mirror(*run);
		for (auto* mirror : {first.get(), second.get()}) {
			mirror->SetFurColor(Color);
			MirrorTesting::sync(*mirror, Look{});
		}
		ASSERT_GE(first->_paletteOffset, ContentResolver::FirstPlayerPalette * ContentResolver::PaletteSize);
		EXPECT_EQ(second->_paletteOffset, first->_paletteOffset);
		const std::int32_t row = first->_paletteOffset / ContentResolver::PaletteSize;
		EXPECT_EQ(resolver.GetPlayerPaletteReferences(row), 2);
		// A new look of the server keeps the row, a reference each.
		MirrorTesting::sync(*first, Look{});
		EXPECT_EQ(resolver.GetPlayerPaletteReferences(row), 2);

		// Destroying a mirror gives back its one reference. The row may be freed only with the
		// last of them, or the other mirror would be drawn in whatever colours came next.
		first.reset();
		EXPECT_EQ(resolver.GetPlayerPaletteReferences(row), 1) << "the row stays with the other mirror";
		EXPECT_EQ(second->_renderer._paletteOverride, row * ContentResolver::PaletteSize);
		second.reset();
		EXPECT_EQ(resolver.GetPlayerPaletteReferences(row), 0);
	}

	TEST_F(DrawnMirrorTest, NewMetadataFromTheServerKeepsTheAnimationShownAndRecoloursAsItsCharacter)
	{
		constexpr std::uint32_t Color = 0x00FF00FFu;
		ContentResolver& resolver = ContentResolver::Get();
		auto mirror = MirrorTesting::mirror(*run);
		mirror->SetFurColor(Color);
		Look look;
		// This file names no player, so the row taken for it is the one of the fallback character,
		// Zelk.
		look.path = "Weapon/Electro";
		MirrorTesting::sync(*mirror, look);
		ASSERT_GE(mirror->_paletteOffset, 0);
		const std::int32_t zelkRow = mirror->_paletteOffset / ContentResolver::PaletteSize;

		// The handler loads the new file itself, as the colour says, and hands it over.
		Zelk2::Resources::Metadata* player = resolver.RequestMetadata(MirrorTesting::PlayerPath, true);
		mirror->ApplyMetadata(player);
		EXPECT_EQ(mirror->_metadata, player);
		ASSERT_NE(mirror->_animation, nullptr);
		EXPECT_EQ(mirror->_animation->State, std::uint32_t(MirrorTesting::Standing));
		std::int32_t brix = resolver.AcquirePlayerPalette(Color, PlayerType::Brix);
		EXPECT_EQ(mirror->_paletteOffset, brix);
		// The row depends on colour and character together: asking for the same colour as Brix
		// finds the mirror's row and adds a second reference.
		EXPECT_EQ(resolver.GetPlayerPaletteReferences(brix / ContentResolver::PaletteSize), 2) << "the mirror's and the test's";
		resolver.ReleasePlayerPalette(brix);
		// This also needs the two rows to differ, since a row used again for Brix would still
		// count the mirror's reference.
		EXPECT_EQ(resolver.GetPlayerPaletteReferences(zelkRow), 0) << "the old character's row given back";
	}

	TEST_F(DrawnMirrorTest, TheBlendingModesSetTheMaterialsFactorsAndAnUnknownModeLeavesThem)
	{
		namespace Blend = Vorn::RHI::BlendFactor;
		struct Case
		{
			std::int32_t mode;
			std::uint32_t source, destination, sourceAlpha, destinationAlpha;
		};
		// One mirror for all the cases, because modes 5 and -1 are expected to keep the factors
		// that mode 4 set just before them. Moving those cases would change what they have to
		// expect.
		auto mirror = MirrorTesting::mirror(*run);
		// A reference, so each round reads the factors as the latest sync left them.
		const Vorn::Material& material = mirror->_renderer.GetRenderCommand().GetMaterial();
		for (const Case c : {Case{0, Blend::One, Blend::Zero, Blend::One, Blend::Zero},
				 Case{1, Blend::SrcAlpha, Blend::OneMinusSrcAlpha, Blend::One, Blend::OneMinusSrcAlpha},
				 Case{2, Blend::One, Blend::OneMinusSrcAlpha, Blend::One, Blend::OneMinusSrcAlpha},
				 Case{3, Blend::SrcAlpha, Blend::One, Blend::Zero, Blend::One}, Case{4, Blend::DstColor, Blend::Zero, Blend::DstColor, Blend::Zero},
				 Case{5, Blend::DstColor, Blend::Zero, Blend::DstColor, Blend::Zero}, Case{-1, Blend::DstColor, Blend::Zero, Blend::DstColor, Blend::Zero}}) {
			SCOPED_TRACE(c.mode);
			Look look;
			look.blendingMode = c.mode;
			MirrorTesting::sync(*mirror, look);
			// An unknown mode is still stored as given; only the material stays as it was.
			EXPECT_EQ(mirror->_blendingMode, c.mode);
			EXPECT_EQ(material.GetSrcBlendingFactor(), c.source);
			EXPECT_EQ(material.GetDestBlendingFactor(), c.destination);
			EXPECT_EQ(material.GetSrcAlphaBlendingFactor(), c.sourceAlpha);
			EXPECT_EQ(material.GetDestAlphaBlendingFactor(), c.destinationAlpha);
		}
	}

	/** A clock seam that notes whether the lock it watches is held when the clock is read. */
	struct LockWatchingClock
	{
		// The state is static because the clock takes a plain function, which has no object to
		// look into.
		static inline const Vorn::SpinLock* watched = nullptr;
		// Once true it stays true until the test clears it, so it has to be cleared before each
		// update that is examined.
		static inline bool readUnderLock = false;
		static inline std::uint64_t nanoseconds = 5000000000ull;

		LockWatchingClock()
		{
			Vorn::Clock::SetCounterSource(&read);
		}
		~LockWatchingClock()
		{
			// The static members outlive this object, so the source and the watched lock are both
			// reset for the tests that follow.
			Vorn::Clock::SetCounterSource(nullptr);
			watched = nullptr;
		}
		static std::uint64_t read()
		{
			// Null until the test names a lock, as the clock is already read while the level
			// starts. The check tells that the lock is held, not by whom, which is enough with the
			// test as its only user.
			if (watched != nullptr && watched->IsLocked()) {
				readUnderLock = true;
			}
			return nanoseconds;
		}
	};

	TEST(RemoteActorLockTest, InAClientsLevelTheHistoryIsReadUnderTheRemoteActorLockAndOnlyThere)
	{
		// Made first and so destroyed last: the level starts, runs and closes on this clock.
		LockWatchingClock clock;
		LevelTesting::LevelContent content;
		content.writeLevel("tests/mirrors", LevelTesting::textLevel({"..........", "..S.......", "##########"}));
		Zelk2::Multiplayer::ServerConfiguration configuration;
		configuration.SetDefaults();
		configuration.IsPrivate = true;
		MultiplayerTesting::LevelSession<Zelk2::Multiplayer::MpLevelHandler> session(MultiplayerTesting::SessionRole::Client, std::move(configuration));
		ASSERT_TRUE(session.run->start(LevelTesting::levelRecord("tests/mirrors")));

		auto mirror = std::make_shared<RemoteActor>();
		Zelk2::Actors::ActorActivationDetails details;
		details.Level = &session.level();
		details.Position = Vorn::Vector3i(100, 40, 500);
		ASSERT_TRUE(mirror->Initialize(details));
		const Vorn::SpinLock& lock = session.level().GetRemoteActorsLock();
		// The handler writes an entry holding the lock itself.
		{
			Vorn::SpinLock::Guard guard(session.level().GetRemoteActorsLock());
			mirror->AddHistoryEntry(nowMs() + 20, {140.0f, 40.0f});
		}

		// Watching begins only now, because the entry above was stamped with a clock reading made
		// under the same lock.
		LockWatchingClock::watched = &lock;
		LockWatchingClock::readUnderLock = false;
		// Moves the clock by 74 ms, so render time is 10 ms after the creation: halfway to the
		// entry at 20 ms, and halfway from x 100 to 140 is 120.
		LockWatchingClock::nanoseconds += (64 + 10) * 1000000ull;
		mirror->OnUpdate(1.0f);
		EXPECT_TRUE(LockWatchingClock::readUnderLock);
		// A spin lock left held would keep whoever takes it next spinning, be it the handler or
		// the next mirror.
		EXPECT_FALSE(lock.IsLocked()) << "given back after the interpolation";
		EXPECT_FLOAT_EQ(mirror->_position.X, 120.0f);

		// An attached mirror does not read its history: it does not take the lock.
		mirror->OnAttached(nullptr);
		// Still true from the update before, so without this the last check would fail whatever
		// the attached mirror did.
		LockWatchingClock::readUnderLock = false;
		mirror->OnUpdate(1.0f);
		EXPECT_FALSE(LockWatchingClock::readUnderLock);
		// The lock goes with the level.
		LockWatchingClock::watched = nullptr;
	}
}

// Health, freezing and debris with sprite sheets made into textures (a window is open): losing
// health and perishing, the Freezer's freeze and its length, a player's own shot, fire thawing on the
// next update with its shards, flash and sound, the debris style and direction each collider gives,
// the pieces each block style cuts from a 32 × 32 frame, and whole frames thrown up; with "Particle
// Quality" off nothing is made but the level is still told.

#include "../ActorHarness.h"

#include <Vorn/Graphics/RenderTestSupport.h>
#include <Zelk2/Actors/Environment/Pole.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Actors/Solid/PushBox.h>
#include <Zelk2/Tiles/TileMap.h>

#include <gtest/gtest.h>

#include <cmath>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using ActorTesting::ProbeActor;
using Zelk2::AnimState;
using Zelk2::EventType;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Explosion;
using Zelk2::Actors::ParticleDebrisEffect;
using Zelk2::Actors::RendererType;
namespace Probe = ActorTesting::Probe;

namespace
{
	// Puts actors into a small running level and checks what health loss, freezing and dying leave
	// behind: the actor's own fields, the explosions in the level, the tile map's debris list, and
	// the notices and sounds the level records. The fixture builds a new level for each test; a
	// test places probes that do not fall and hands them a shot or calls a debris method directly.
	// Freeze tests also step the level, because a thaw happens in the update. Explosions and
	// debris pile up within a test, so many checks compare with a count taken beforehand.
	class ActorBaseHealthTest : public RenderTesting::WindowTest
	{
	protected:
		// The window is opened first because the sprite sheets become textures. The palette and
		// the probe's content follow, and the level starts last, so that both are in place before
		// any actor is spawned.
		void SetUp() override
		{
			WindowTest::SetUp();
			const std::vector<std::uint32_t> palette = ContentTesting::testPalette();
			Zelk2::ContentResolver::Get().ApplyBasePalette(palette.data());
			run = std::make_unique<ActorRun>(true);
			ActorTesting::writeProbeContent(*run);
			LevelSpec spec;
			// Tiles are 32 pixels, so the floor row begins at y 128. That leaves open water
			// between y 100 and 128, where the debris table puts actors at y 120; those at y 40
			// are in the dry.
			spec.rows = {"..........", "..........", "..........", "..........", "##########"};
			// Water from y 100 down.
			spec.waterLevel = 100;
			ASSERT_TRUE(run->start(spec));
		}

		// Takes down in the reverse order of SetUp: the level and its actors go while the window
		// still exists.
		void TearDown() override
		{
			run.reset();
			WindowTest::TearDown();
		}

		// Spawns an actor that shows its animation, by default above the water. Gravity is
		// switched off so that it stays at its position however many frames a test steps.
		std::shared_ptr<ProbeActor> probe(Vorn::Vector2f position = {64.0f, 40.0f})
		{
			auto actor = run->spawn<ProbeActor>(position, {}, EventType::Empty, ActorTesting::showing());
			actor->SetState(ActorState::Gravity, false);
			return actor;
		}

		// A running total for the whole level. Pieces from earlier calls are still counted, so
		// take the value before the call under test and compare.
		std::size_t debrisCount() const
		{
			return run->level().GetTileMap()->GetDebrisList().size();
		}

		// Counts the explosions of one type in the level, whichever actor made them.
		std::size_t explosionsOf(std::int32_t type)
		{
			std::size_t count = 0;
			for (Explosion* explosion : run->actorsOf<Explosion>()) {
				count += (explosion->_type == type ? 1 : 0);
			}
			return count;
		}

		std::unique_ptr<ActorRun> run;
	};

	TEST_F(ActorBaseHealthTest, HealthFallsToItsRemainderAndAtZeroTheActorPerishes)
	{
		auto actor = probe();
		actor->_hitPoints = 5;
		// A loss of 0 changes nothing and must not call the health handler either, hence the empty
		// list of changes.
		actor->DecreaseHealth(0, actor.get());
		EXPECT_EQ(actor->_hitPoints, 5);
		EXPECT_TRUE(actor->healthChanges.empty());
		actor->DecreaseHealth(2, actor.get());
		EXPECT_EQ(actor->_hitPoints, 3);
		ASSERT_EQ(actor->healthChanges.size(), 1u);
		EXPECT_EQ(actor->healthChanges[0], actor.get());
		// A negative amount heals.
		actor->DecreaseHealth(-4);
		EXPECT_EQ(actor->_hitPoints, 7);
		EXPECT_EQ(actor->healthChanges.size(), 2u);
		// The exact remainder: perished, not changed.
		actor->DecreaseHealth(7);
		EXPECT_EQ(actor->_hitPoints, 0);
		EXPECT_EQ(actor->healthChanges.size(), 2u);
		EXPECT_EQ(actor->perishes.size(), 1u);
		EXPECT_TRUE(actor->GetState(ActorState::Destroyed));

		// A loss far beyond what is left stops at 0 instead of going negative, and the actor
		// perishes once.
		auto other = probe();
		other->_hitPoints = 2;
		other->DecreaseHealth(1000);
		EXPECT_EQ(other->_hitPoints, 0);
		EXPECT_EQ(other->perishes.size(), 1u);
		auto healed = probe();
		// 2147483000 + 2000 would pass the largest 32-bit value by 1353, so healing has to stop at
		// 2147483647 rather than wrap to a negative number.
		healed->_hitPoints = 2147483000;
		healed->DecreaseHealth(-2000);
		EXPECT_EQ(healed->_hitPoints, 2147483647);
	}

	TEST_F(ActorBaseHealthTest, TheFreezerFreezesForItsTimeButNeverItsOwnPlayer)
	{
		auto normal = run->spawn<ActorTesting::FreezerShot>({64.0f, 40.0f});
		auto frozen = probe();
		// The handler returns false although the freeze took effect; the proof is in the fields:
		// 180 frames, a paused animation and a used-up shot.
		EXPECT_FALSE(frozen->OnHandleCollision(normal.get()));
		EXPECT_EQ(frozen->_freezeFrames, 180.0f);
		EXPECT_TRUE(frozen->_renderer._paused);
		EXPECT_TRUE(normal->GetState(ActorState::Destroyed));

		auto upgraded = run->spawn<ActorTesting::FreezerShot>({64.0f, 40.0f});
		// With this upgrade bit set the freeze lasts 280 frames, 100 more than without it.
		upgraded->_upgrades = 0x01;
		auto longer = probe();
		longer->HandleFreezeCollision(upgraded.get());
		EXPECT_EQ(longer->_freezeFrames, 280.0f);

		auto player = run->spawn<Zelk2::Actors::Player>({100.0f, 40.0f}, {}, EventType::Empty, {1, 0});
		auto own = run->spawn<ActorTesting::FreezerShot>({100.0f, 40.0f});
		// Ownership is what spares the player. The shot is not used up by its owner, which is why
		// the same shot can still freeze the bystander below.
		own->_owner = player;
		player->HandleFreezeCollision(own.get());
		EXPECT_EQ(player->_freezeFrames, 0.0f);
		EXPECT_FALSE(own->GetState(ActorState::Destroyed));
		// Another actor is frozen by that player's shot.
		auto bystander = probe();
		bystander->HandleFreezeCollision(own.get());
		EXPECT_EQ(bystander->_freezeFrames, 180.0f);

		// An actor that is not freezable ignores the shot in its default handler.
		auto hardy = probe();
		hardy->SetState(ActorState::Freezable, false);
		auto third = run->spawn<ActorTesting::FreezerShot>({64.0f, 40.0f});
		hardy->OnHandleCollision(third.get());
		EXPECT_EQ(hardy->_freezeFrames, 0.0f);
	}

	TEST_F(ActorBaseHealthTest, FireThawsOnTheNextUpdateWithShardsAFlashAndTheIceBreaking)
	{
		// One round for each shot that thaws. The actor is frozen and stepped once first, because
		// the frozen look is checked after an update.
		for (int kind = 0; kind < 3; kind++) {
			auto actor = probe();
			actor->shrapnelScale = 0.5f;
			auto freezer = run->spawn<ActorTesting::FreezerShot>({64.0f, 40.0f});
			actor->HandleFreezeCollision(freezer.get());
			run->step();
			EXPECT_EQ(actor->_renderer.GetRendererType(), RendererType::FrozenMask);
			// Taken after the freeze and before the fire, since shards, flashes and sounds of
			// earlier rounds may still be counted.
			const std::size_t shards = explosionsOf(Explosion::IceShard);
			const std::size_t flashes = explosionsOf(Explosion::IceFlash);
			const std::size_t sounds = run->level().countCommonSounds("IceBreak");

			std::shared_ptr<ActorBase> fire;
			if (kind == 0) {
				fire = run->spawn<ActorTesting::ToasterShot>({64.0f, 40.0f});
			} else if (kind == 1) {
				fire = run->spawn<ActorTesting::FireShieldShot>({64.0f, 40.0f});
			} else {
				fire = run->spawn<ActorTesting::ThunderboltShot>({64.0f, 40.0f});
			}
			actor->HandleFreezeCollision(fire.get());
			// Fire does not thaw by itself: it cuts the remaining time to 1 frame, and the next
			// step brings that to 0 and runs the ordinary thaw.
			EXPECT_EQ(actor->_freezeFrames, 1.0f);
			run->step();
			EXPECT_LE(actor->_freezeFrames, 0.0f);
			EXPECT_EQ(actor->_renderer.GetRendererType(), RendererType::Default);
			EXPECT_FALSE(actor->_renderer._paused);
			EXPECT_EQ(explosionsOf(Explosion::IceShard), shards + 10);
			EXPECT_EQ(explosionsOf(Explosion::IceFlash), flashes + 1);
			EXPECT_EQ(run->level().countCommonSounds("IceBreak"), sounds + 1);
			// Explosions of earlier rounds may be among these, which is fine because each round's
			// actor has the same shrapnel scale of 0.5.
			for (Explosion* explosion : run->actorsOf<Explosion>()) {
				EXPECT_EQ(explosion->_scale, 0.5f);
			}
			actor->SetState(ActorState::Destroyed, true);
		}
		// The flash lies above the actor by 90 layers, the shards by 10.
		for (Explosion* explosion : run->actorsOf<Explosion>()) {
			EXPECT_EQ(explosion->_activationPos.Z, explosion->_type == Explosion::IceFlash ? 590 : 510);
		}
	}

	TEST_F(ActorBaseHealthTest, AFreezeRunsOutAfterItsTime)
	{
		auto actor = probe();
		auto freezer = run->spawn<ActorTesting::FreezerShot>({64.0f, 40.0f});
		actor->HandleFreezeCollision(freezer.get());
		// A step takes 1 from the 180 frames, so after 179 one is left and the actor is still
		// frozen; the 180th ends it. Running out makes the flash just as fire does.
		run->step(179);
		EXPECT_EQ(actor->_renderer.GetRendererType(), RendererType::FrozenMask);
		EXPECT_EQ(explosionsOf(Explosion::IceFlash), 0u);
		run->step(1);
		EXPECT_EQ(actor->_renderer.GetRendererType(), RendererType::Default);
		EXPECT_EQ(explosionsOf(Explosion::IceFlash), 1u);
	}

	TEST_F(ActorBaseHealthTest, TheColliderChoosesTheDebrisStyleAndDirection)
	{
		// One row of the table: the collider, where the actor is and whether it is frozen, then
		// the style and direction the level must be told.
		struct Case
		{
			const char* Name;
			std::shared_ptr<ActorBase> Collider;
			Vorn::Vector2f Position;
			bool Frozen;
			ParticleDebrisEffect Effect;
			Vorn::Vector2f Direction;
		};
		auto toaster = run->create<ActorTesting::ToasterShot>({0.0f, 0.0f});
		auto shield = run->create<ActorTesting::FireShieldShot>({0.0f, 0.0f});
		auto beam = run->create<ActorTesting::ThunderboltShot>({20.0f, 30.0f});
		auto pole = run->create<Zelk2::Actors::Environment::Pole>({0.0f, 0.0f});
		auto box = run->create<Zelk2::Actors::Solid::PushBox>({0.0f, 0.0f});
		auto mover = run->create<ProbeActor>({0.0f, 0.0f});
		toaster->_velocity = Vorn::Vector2f(5.0f, 0.0f);
		mover->_velocity = Vorn::Vector2f(-3.0f, 2.0f);
		// The rows also fix which cause wins: the toaster burns an actor under water, and the fire
		// shield burns a frozen one. The direction is the collider's velocity for the toaster and
		// the probe, but straight up for the pole and the push box. For the thunderbolt it runs
		// from the shot to the actor: (64, 40) - (20, 30) = (44, 10).
		const Case cases[] = {
			{"no collider", nullptr, {64.0f, 40.0f}, false, ParticleDebrisEffect::Standard, {0.0f, 0.0f}},
			{"no collider under water", nullptr, {64.0f, 120.0f}, false, ParticleDebrisEffect::Underwater, {0.0f, 0.0f}},
			{"frozen", nullptr, {64.0f, 40.0f}, true, ParticleDebrisEffect::Frozen, {0.0f, 0.0f}},
			{"toaster", toaster, {64.0f, 120.0f}, false, ParticleDebrisEffect::Burn, {5.0f, 0.0f}},
			{"fire shield", shield, {64.0f, 40.0f}, true, ParticleDebrisEffect::Burn, {0.0f, 0.0f}},
			{"thunderbolt", beam, {64.0f, 40.0f}, false, ParticleDebrisEffect::Lightning, {44.0f, 10.0f}},
			{"falling pole", pole, {64.0f, 40.0f}, false, ParticleDebrisEffect::Standard, {0.0f, -1.0f}},
			{"push box", box, {64.0f, 40.0f}, false, ParticleDebrisEffect::Standard, {0.0f, -1.0f}},
			{"anything else", mover, {64.0f, 40.0f}, false, ParticleDebrisEffect::Standard, {-3.0f, 2.0f}},
		};
		for (const Case& c : cases) {
			auto actor = probe(c.Position);
			actor->_freezeFrames = (c.Frozen ? 10.0f : 0.0f);
			// Emptied for each row, so that the single notice expected below can only come from
			// this call.
			run->level().debrisNotices.clear();
			actor->CreatePerishDebris(c.Collider.get());
			ASSERT_EQ(run->level().debrisNotices.size(), 1u) << c.Name;
			EXPECT_EQ(run->level().debrisNotices[0].Actor, actor.get()) << c.Name;
			EXPECT_EQ(run->level().debrisNotices[0].Effect, c.Effect) << c.Name;
			EXPECT_EQ(run->level().debrisNotices[0].Speed, c.Direction) << c.Name;
		}
	}

	TEST_F(ActorBaseHealthTest, ABlockStyleCutsAThirtyTwoPixelFrameIntoItsPiecesUnlessParticlesAreOff)
	{
		struct Case
		{
			ParticleDebrisEffect Effect;
			std::uint8_t Quality;
			std::size_t Pieces;
		};
		// 64 pieces match an 8 × 8 grid of 4-pixel squares, 121 an 11 × 11 grid of 3-pixel ones
		// with the last row and column cut short. Quality 1 still gives the full 64; only 0 stops
		// them. The frozen style cuts no pieces even at quality 2.
		const Case cases[] = {
			{ParticleDebrisEffect::Underwater, 2, 64},
			{ParticleDebrisEffect::Burn, 2, 64},
			{ParticleDebrisEffect::Lightning, 1, 64},
			{ParticleDebrisEffect::Dissolve, 2, 121},
			{ParticleDebrisEffect::Dissolve, 0, 0},
			{ParticleDebrisEffect::Frozen, 2, 0},
		};
		for (const Case& c : cases) {
			Zelk2::PreferencesCache::ParticleQuality = c.Quality;
			auto actor = probe();
			// Stops here if the sheet has no texture, so that a count of 0 can be put down to the
			// style or the quality.
			ASSERT_NE(actor->_animation->Graphics->Texture, nullptr);
			run->level().debrisNotices.clear();
			const std::size_t before = debrisCount();
			actor->CreateParticleDebrisOnPerish(c.Effect, {1.0f, 0.0f});
			EXPECT_EQ(debrisCount() - before, c.Pieces) << int(c.Effect) << " at quality " << int(c.Quality);
			// The level is told first, whatever is made.
			EXPECT_EQ(run->level().debrisNotices.size(), 1u);
		}
		Zelk2::PreferencesCache::ParticleQuality = 2;

		// Pieces of a frame facing left start mirrored and fly the other way.
		auto right = probe();
		auto left = probe();
		left->SetFacingLeft(true);
		const std::size_t first = debrisCount();
		// Both calls must draw the same random numbers. Without reseeding before each, the speeds
		// below would not be exact opposites.
		ActorRun::reseed();
		right->CreateParticleDebrisOnPerish(ParticleDebrisEffect::Lightning, {});
		ActorRun::reseed();
		left->CreateParticleDebrisOnPerish(ParticleDebrisEffect::Lightning, {});
		const auto& pieces = run->level().GetTileMap()->GetDebrisList();
		// Must hold before the list is indexed: the right-facing actor's 64 pieces come first, the
		// left-facing one's start at first + 64.
		ASSERT_EQ(pieces.size(), first + 128);
		const Zelk2::Tiles::DestructibleDebris& a = pieces[first];
		const Zelk2::Tiles::DestructibleDebris& b = pieces[first + 64];
		// The first piece starts at the frame's left edge, 64 - 16 = 48. Mirrored, it starts at
		// the right edge, 48 + 32 = 80.
		EXPECT_EQ(a.PosX, 64.0f - 16.0f);
		EXPECT_EQ(b.PosX, 64.0f - 16.0f + 32.0f);
		EXPECT_EQ(a.SpeedX, -b.SpeedX);
		EXPECT_EQ(a.SpeedY, -b.SpeedY);
		EXPECT_EQ(a.CollisionAction, Zelk2::Tiles::DestructibleDebris::StopOnTiles);
		// A palette-indexed sheet: its pieces keep the animation's palette row.
		EXPECT_EQ(a.PaletteOffset, 0);
	}

	TEST_F(ActorBaseHealthTest, AFrozenDeathLeavesTwentyShardsAndNoPieces)
	{
		auto actor = probe();
		actor->_freezeFrames = 50.0f;
		const std::size_t before = debrisCount();
		actor->CreatePerishDebris(nullptr);
		EXPECT_EQ(debrisCount(), before);
		// Twice the 10 shards of a thaw, and they exist at once, without a step.
		EXPECT_EQ(explosionsOf(Explosion::IceShard), 20u);
		EXPECT_EQ(run->level().countCommonSounds("IceBreak"), 1u);

		// The standard style is the tile map's cutting of the frame.
		auto plain = probe();
		plain->CreateParticleDebris({0.0f, 3.0f});
		// The old count still serves, because the frozen death added no pieces.
		EXPECT_GT(debrisCount(), before);
		ASSERT_FALSE(run->level().debrisNotices.empty());
		// The frozen death reported its own style earlier, so only the last notice belongs to this
		// call.
		EXPECT_EQ(run->level().debrisNotices.back().Effect, ParticleDebrisEffect::Standard);
	}

	TEST_F(ActorBaseHealthTest, SpriteDebrisThrowsWholeFramesHalvedAtLowQuality)
	{
		auto actor = probe();
		const std::size_t before = debrisCount();
		Zelk2::PreferencesCache::ParticleQuality = 1;
		actor->CreateSpriteDebris(AnimState(Probe::Loop), 5);
		// Half of 5 is rounded up to 3.
		ASSERT_EQ(debrisCount(), before + 3);
		for (std::size_t i = before; i < before + 3; i++) {
			const Zelk2::Tiles::DestructibleDebris& piece = run->level().GetTileMap()->GetDebrisList()[i];
			// m × k × count with m in [-1, 1) and k in [0.2, 0.8): within 0.8 × 3.
			EXPECT_LT(std::fabs(piece.SpeedX), 2.4f);
			// Y grows downwards, so each piece is thrown up; the small margin allows for float
			// rounding at the limit.
			EXPECT_LT(piece.SpeedY, -2.2f + 1e-6f);
			EXPECT_EQ(piece.SizeX, 32.0f);
			EXPECT_EQ(piece.Time, 560.0f);
			EXPECT_EQ(piece.CollisionAction, Zelk2::Tiles::DestructibleDebris::BounceOnTiles);
			EXPECT_EQ(piece.PosX, 64.0f - 16.0f);
		}
		ASSERT_EQ(run->level().spriteDebrisNotices.size(), 1u);
		// The level hears the 5 that were asked for, not the 3 that were made.
		EXPECT_EQ(run->level().spriteDebrisNotices[0].Count, 5);

		// At quality 0 neither call adds a piece, yet both are reported, which takes the notices
		// from 1 to 3.
		Zelk2::PreferencesCache::ParticleQuality = 0;
		actor->CreateSpriteDebris(AnimState(Probe::Loop), 5);
		actor->CreateSpriteDebris(AnimState(77), 5);
		EXPECT_EQ(debrisCount(), before + 3);
		EXPECT_EQ(run->level().spriteDebrisNotices.size(), 3u);
		// The setting is shared by the whole program and outlives this test's level, so it is put
		// back.
		Zelk2::PreferencesCache::ParticleQuality = 2;
	}
}

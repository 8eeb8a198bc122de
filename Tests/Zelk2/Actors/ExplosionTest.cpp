// The explosion effect in the level loop: which kinds "Particle Quality" off leaves out, the lights
// of the light kinds frame by frame, the end with the animation, the ice shard's fall and fade, and a
// kind whose animation is missing, which ends at once and is logged once.

#include "ActorHarness.h"

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using ActorTesting::ActorRun;
using ActorTesting::LevelSpec;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Explosion;
using Zelk2::Actors::LightEmitter;
using Zelk2::Actors::RendererType;

namespace
{
	// Explosion::Create() reports nothing back, so the tests reach an explosion through place(),
	// which looks for it in the level's own list. GoogleTest makes a new fixture for each test, so
	// every test starts its own level in SetUp().
	class ExplosionTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			LevelSpec spec;
			spec.rows = {"..........", "..........", "..........", "..........", "##########"};
			// A fatal failure in SetUp() makes GoogleTest skip the test's body, so no test runs
			// against a level that did not start.
			ASSERT_TRUE(run.start(spec));
		}

		// Null when the actor count did not grow, which is how a left-out kind shows. Otherwise
		// the new explosion is taken from the end of the list, so nothing else may be added during
		// the call. The pointer does not own the actor: don't use it after a step that may have
		// ended the explosion.
		Explosion* place(std::int32_t type, float scale = 1.0f, Vorn::Vector3i at = {100, 40, 500})
		{
			const std::size_t before = run.level().GetActors().size();
			Explosion::Create(&run.level(), at, type, scale);
			if (run.level().GetActors().size() == before) {
				return nullptr;
			}
			return run.level().GetActors()[run.level().GetActors().size() - 1]->As<Explosion>();
		}

		static std::vector<LightEmitter> lightsOf(Explosion& explosion)
		{
			Haxel::Containers::SmallVector<LightEmitter, 4> lights;
			explosion.OnEmitLights(lights);
			// Copied out, since the list that OnEmitLights() fills is local to this call.
			return std::vector<LightEmitter>(lights.begin(), lights.end());
		}

		ActorRun run;
	};

	TEST_F(ExplosionTest, WithParticlesOffTheParticleKindsAreNotCreatedButTheLightsAre)
	{
		Zelk2::PreferencesCache::ParticleQuality = 0;
		for (std::int32_t type : {6, 7, 8, 9}) {
			EXPECT_EQ(place(type), nullptr) << type;
		}
		Explosion* light = place(5, 2.0f);
		ASSERT_NE(light, nullptr);
		EXPECT_EQ(light->CastTo(0x27e24aed95b032dbull), static_cast<void*>(light));
		EXPECT_NE(light->CastTo(0xc65fc46bbf1702e0ull), nullptr);
		// No gravity, collisions or freezing, and no place in the tree.
		EXPECT_EQ(std::uint32_t(light->_state) & 0x430800u, 0u);
		EXPECT_TRUE(light->GetState(ActorState::NoTreeProxy));
		EXPECT_EQ(light->_treeProxy, -1);
		EXPECT_EQ(light->_renderer.GetScale(), Vorn::Vector2f(2.0f, 2.0f));
		Zelk2::PreferencesCache::ParticleQuality = 2;
		// Kind 7 was refused above, so its creation now shows that the setting decided it and not
		// the kind or its content.
		EXPECT_NE(place(7), nullptr);
	}

	TEST_F(ExplosionTest, TheLightKindsLightByTheirTimeAndAPlayOnceExplosionEndsWithItsAnimation)
	{
		Explosion* shrinking = place(5, 2.0f);
		Explosion* fading = place(11, 1.5f);
		Explosion* ring = place(13);
		ASSERT_NE(shrinking, nullptr);
		ASSERT_NE(fading, nullptr);
		ASSERT_NE(ring, nullptr);
		// Read before the first step, so these are the values at creation, the base for the
		// per-frame changes checked below.
		std::vector<LightEmitter> lights = lightsOf(*shrinking);
		ASSERT_EQ(lights.size(), 1u);
		EXPECT_EQ(lights[0].RadiusFar, 110.0f);
		EXPECT_EQ(lights[0].Brightness, 0.9f);
		EXPECT_EQ(lights[0].Intensity, 0.8f);
		EXPECT_EQ(lights[0].Pos, Vorn::Vector2f(100.0f, 40.0f));
		lights = lightsOf(*fading);
		ASSERT_EQ(lights.size(), 2u);
		EXPECT_EQ(lights[0].RadiusNear, 10.5f);
		EXPECT_EQ(lights[1].RadiusFar, 240.0f);
		EXPECT_EQ(lights[1].Intensity, 0.1f);
		lights = lightsOf(*ring);
		ASSERT_EQ(lights.size(), 2u);
		EXPECT_EQ(lights[1].Extent, 20.0f);

		run.step(4);
		// After 4 frames the shrinking radius is 110 - 40 = 70 and the fading intensity 0.5 - 0.2
		// = 0.3.
		EXPECT_NEAR(lightsOf(*shrinking)[0].RadiusFar, 110.0f - 4 * 10.0f, 1e-4f);
		EXPECT_NEAR(lightsOf(*fading)[0].Intensity, 0.5f - 4 * 0.05f, 1e-5f);
		lights = lightsOf(*ring);
		ASSERT_EQ(lights.size(), 2u);
		// The ring grows instead: its first light's radius reaches 16 + 3.6 = 19.6, its second's
		// extent 24 + 20 = 44.
		EXPECT_NEAR(lights[0].RadiusFar, 16.0f + 5.0f * 0.18f * 4.0f, 1e-4f);
		EXPECT_NEAR(lights[1].Extent, 6.0f * 4.0f + 20.0f, 1e-4f);

		// 0.25 s: gone after 15 frames.
		run.step(11);
		EXPECT_TRUE(run.actorsOf<Explosion>().empty());
	}

	TEST_F(ExplosionTest, ThePulseLightIsGoneAfterThreeQuartersOfAPhaseTurn)
	{
		// The pulse outlives its animation here: a second long.
		run.writeMetadata("Common/Explosions", ActorTesting::explosionsMetadata(1.0f));
		// Metadata already in the cache would hide the rewritten file, so it is marked
		// unreferenced and then released before the pulse is made.
		Zelk2::ContentResolver::Get().MarkCachedContentUnreferenced();
		Zelk2::ContentResolver::Get().ReleaseUnreferencedContent();
		Explosion* pulse = place(12, 0.5f);
		ASSERT_NE(pulse, nullptr);
		EXPECT_EQ(lightsOf(*pulse)[0].RadiusFar, 25.0f);
		run.step(10);
		EXPECT_EQ(lightsOf(*pulse).size(), 1u);
		// 3 pi / 2 / 0.16 is about 29.45 frames; its strength fell below 0 before.
		run.step(19);
		EXPECT_GT(pulse->_lightRadiusFar, 0.0f);
		// Frame 29 stands at a phase of 29 × 0.16 = 4.64, just short of 3 pi / 2 (about 4.71);
		// frame 30 reaches 4.80 and passes it.
		run.step(1);
		EXPECT_TRUE(lightsOf(*pulse).empty());
		EXPECT_EQ(pulse->_lightRadiusFar, 0.0f);
		// The intensity is negative here, not zero, so the radius is what tells that the light is
		// out.
		EXPECT_EQ(pulse->_lightIntensity, -0.8f);
	}

	TEST_F(ExplosionTest, TheTurningKindIsTurnedAtRandom)
	{
		// The angle is random, so one draw would prove little about its range; eight are checked.
		for (int i = 0; i < 8; i++) {
			Explosion* turned = place(14);
			ASSERT_NE(turned, nullptr);
			const float angle = turned->_renderer.GetRotation();
			EXPECT_GE(angle, 0.0f);
			EXPECT_LT(angle, 2.0f * std::numbers::pi_v<float>);
		}
	}

	TEST_F(ExplosionTest, AnIceShardIsThrownWithGravityFrozenLookingAndFadesOut)
	{
		Explosion* shard = place(15, 1.0f, {100, 60, 510});
		ASSERT_NE(shard, nullptr);
		ASSERT_NE(shard->_animation, nullptr);
		// Kind 15 stands for four looks, animation states 15 to 18, one of which is picked.
		EXPECT_GE(shard->_animation->State, 15u);
		EXPECT_LE(shard->_animation->State, 18u);
		EXPECT_TRUE(shard->GetState(ActorState::Gravity));
		EXPECT_TRUE(shard->GetState(ActorState::TileCollisions));
		EXPECT_TRUE(shard->GetState(ActorState::BoxOnlyCollisions));
		EXPECT_FALSE(shard->GetState(ActorState::NoTreeProxy));
		EXPECT_NE(shard->_treeProxy, -1);
		EXPECT_EQ(shard->_renderer.GetRendererType(), RendererType::FrozenMask);
		EXPECT_EQ(shard->_restitution, 0.2f);
		// The small margin lets an upward speed of exactly 1 pass the strict comparison.
		EXPECT_LT(shard->_velocity.Y, -1.0f + 1e-6f);
		EXPECT_EQ(shard->IsFacingLeft(), shard->_velocity.X < 0.0f);
		// Its animation plays 0.7 m as fast as listed, m in [0.5, 2).
		EXPECT_GT(shard->_renderer._duration, 0.25f / 1.4f);
		// The slowest playback, m = 0.5, stretches 0.25 s to about 0.71 s; the fastest, near m =
		// 2, shortens it to about 0.18 s.
		EXPECT_LT(shard->_renderer._duration, 0.25f / 0.35f);
		// Moved at once by its speed.
		EXPECT_NE(shard->_position, Vorn::Vector2f(100.0f, 60.0f));

		// 1 / 0.014 frames: gone after 71 or 72 frames, however its animation went.
		run.step(71);
		// At 0.014 a frame, 71 frames leave 1 - 0.994 = 0.006, so rounding may decide whether the
		// shard is still there. It is read only while the level still lists it.
		const bool alive = !run.actorsOf<Explosion>().empty();
		if (alive) {
			EXPECT_LT(shard->_renderer.GetColor().A, 0.02f);
			EXPECT_LE(shard->_renderer.GetScale().X, 0.04f);
		}
		run.step(1);
		EXPECT_TRUE(run.actorsOf<Explosion>().empty());
	}

	TEST_F(ExplosionTest, AKindWithoutAnAnimationEndsAtOnceAndIsLoggedOnce)
	{
		// Capturing starts before the first explosion is made, so a warning logged during creation
		// is caught too.
		Testing::LogCapture log;
		ASSERT_NE(place(40), nullptr);
		ASSERT_NE(place(40), nullptr);
		ASSERT_NE(place(41), nullptr);
		run.step(1);
		EXPECT_TRUE(run.actorsOf<Explosion>().empty());
		std::size_t lines = 0;
		// Two explosions of kind 40 must give one line, while kind 41 still gets its own: the
		// warning is held back per kind, not after the first one overall.
		for (const auto& record : log.records()) {
			lines += (record.message.find("Explosion kind 40 has no animation") != std::string::npos ? 1 : 0);
		}
		EXPECT_EQ(lines, 1u);
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "Explosion kind 41 has no animation in \"Common/Explosions\""));
	}
}

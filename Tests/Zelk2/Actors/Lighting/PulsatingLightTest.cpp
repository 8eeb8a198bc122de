// The pulsating light: its near radius swings about its base by the amplitude, sin of its phase,
// and its far radius lies the ring's width beyond; the phase follows the level clock, so two lights of
// the same parameters spawned at different times pulse in step.

#include "../ExtrasTestSupport.h"

#include <Zelk2/Actors/Lighting/PulsatingLight.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using Zelk2::EventType;
using Zelk2::Actors::LightEmitter;
using Zelk2::Actors::Lighting::PulsatingLight;

namespace
{
	/** Strength 204, brightness 102, base near radius 40, swing 12, ring 30, speed 10 (0.072 a frame), phase 1 (a quarter turn). */
	const std::vector<std::uint8_t> Parameters = {204, 102, 40, 0, 12, 0, 30, 0, 10, 1};

	TEST(PulsatingLightTest, ItsRadiusSwingsAboutItsBaseAndTwoLightsSpawnedApartPulseInStep)
	{
		for (const bool reforged : {true, false}) {
			SCOPED_TRACE(reforged);
			ExtrasTesting::ExtrasRun extras;
			ASSERT_TRUE(extras.start(PlayerTesting::flatRows(), reforged));
			extras.run.step(5);
			PulsatingLight* early = extras.spawn<PulsatingLight>(EventType::PulsatingLight, {100.0f, 100.0f}, Parameters);
			ASSERT_NE(early, nullptr);
			const float elapsed = extras.run.level().GetElapsedFrames();
			EXPECT_NEAR(early->_phase, 0.072f * elapsed + 0.5f * std::numbers::pi_v<float>, 1e-4f);
			const std::vector<LightEmitter> first = ExtrasTesting::lightsOf(*early);
			ASSERT_EQ(first.size(), 1u);
			EXPECT_FLOAT_EQ(first[0].Intensity, 0.8f);
			EXPECT_FLOAT_EQ(first[0].Brightness, 0.4f);
			EXPECT_NEAR(first[0].RadiusNear, 40.0f + std::sin(early->_phase) * 12.0f, 1e-4f);
			EXPECT_NEAR(first[0].RadiusFar, first[0].RadiusNear + 30.0f, 1e-4f);

			extras.run.step(37);
			PulsatingLight* late = extras.spawn<PulsatingLight>(EventType::PulsatingLight, {300.0f, 100.0f}, Parameters);
			float least = 1.0e9f, most = -1.0e9f;
			for (std::int32_t frame = 0; frame < 100; frame++) {
				const LightEmitter a = ExtrasTesting::lightsOf(*early)[0];
				const LightEmitter b = ExtrasTesting::lightsOf(*late)[0];
				EXPECT_NEAR(a.RadiusNear, b.RadiusNear, 1e-3f) << "frame " << frame;
				EXPECT_NEAR(a.RadiusFar, b.RadiusFar, 1e-3f);
				least = std::min(least, a.RadiusNear);
				most = std::max(most, a.RadiusNear);
				extras.run.step();
			}
			// Over 100 frames of a period of 2 pi / 0.072 (87 frames) it reaches both ends of its swing.
			EXPECT_NEAR(least, 28.0f, 0.1f);
			EXPECT_NEAR(most, 52.0f, 0.1f);
		}
	}
}

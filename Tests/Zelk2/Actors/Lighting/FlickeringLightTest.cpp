// The flickering light: 17 lights every frame, the wavering main light and 16 glows around it, each
// glow fading in and out over 50 frames and born again elsewhere within its reach; the main light's
// strength stays between none and full.

#include "../ExtrasTestSupport.h"

#include <Zelk2/Actors/Lighting/FlickeringLight.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using Zelk2::EventType;
using Zelk2::Actors::LightEmitter;
using Zelk2::Actors::Lighting::FlickeringLight;

namespace
{
	constexpr Vorn::Vector2f LightAt = {200.0f, 150.0f};

	TEST(FlickeringLightTest, ItEmits17LightsAndEachGlowFadesInAndOutOver50Frames)
	{
		ExtrasTesting::ExtrasRun extras;
		ASSERT_TRUE(extras.start(PlayerTesting::flatRows(), true));
		// Strength 255, brightness 255, near radius 20, far radius 100.
		FlickeringLight* light = extras.spawn<FlickeringLight>(EventType::FlickeringLight, LightAt, {255, 255, 20, 0, 100, 0});
		ASSERT_NE(light, nullptr);
		EXPECT_FLOAT_EQ(light->_flicker, 0.6f);
		ASSERT_EQ(light->_subLights.size(), 16u);
		for (std::size_t i = 0; i < light->_subLights.size(); i++) {
			EXPECT_FLOAT_EQ(light->_subLights[i].Life, float(i) / 16.0f) << "spread over their lives";
		}

		// Glow 0 starts unlit: it is brightest 25 frames on and gone, born again elsewhere, 50 frames on.
		const Vorn::Vector2f firstPlace = light->_subLights[0].Pos;
		std::vector<float> glow;
		for (std::int32_t frame = 0; frame <= 50; frame++) {
			const std::vector<LightEmitter> lights = ExtrasTesting::lightsOf(*light);
			ASSERT_EQ(lights.size(), 17u) << "frame " << frame;
			const LightEmitter& main = lights[0];
			EXPECT_EQ(main.Pos, LightAt);
			EXPECT_NEAR(main.Intensity, light->_flicker * 0.2f, 1e-6f);
			EXPECT_GE(light->_flicker, 0.0f);
			EXPECT_LE(light->_flicker, 1.0f);
			EXPECT_FLOAT_EQ(main.Brightness, 0.4f);
			EXPECT_FLOAT_EQ(main.RadiusNear, 20.0f);
			EXPECT_NEAR(main.RadiusFar, 20.0f + 80.0f * light->_flicker, 1e-4f);
			for (std::size_t i = 1; i < lights.size(); i++) {
				const LightEmitter& sub = lights[i];
				EXPECT_FLOAT_EQ(sub.RadiusNear, 0.0f);
				EXPECT_GE(sub.RadiusFar, 50.0f);
				EXPECT_LT(sub.RadiusFar, 80.0f);
				const float dx = sub.Pos.X - LightAt.X, dy = sub.Pos.Y - LightAt.Y;
				EXPECT_LE(std::sqrt(dx * dx + dy * dy), 60.0f + 1e-3f);
			}
			glow.push_back(lights[1].Intensity);
			if (frame < 50) {
				extras.run.step();
			}
		}
		EXPECT_NEAR(glow[0], 0.0f, 1e-6f);
		EXPECT_NEAR(glow[25], 0.6f, 1e-4f) << "sin(pi / 2) of 0.6 of its strength";
		EXPECT_NEAR(glow[10], 0.6f * std::sin(std::numbers::pi_v<float> * 0.2f), 1e-4f);
		EXPECT_LT(glow[49], 0.1f);
		EXPECT_NEAR(glow[50], 0.0f, 1e-4f) << "out";
		// Its life adds up to 1 at the 50th frame, give or take the last bit: born again by the next.
		extras.run.step();
		EXPECT_LT(light->_subLights[0].Life, 0.05f) << "born again";
		EXPECT_NE(light->_subLights[0].Pos, firstPlace);
	}
}

// The steady light: invisible and out of every collision, it places one light with the parameters'
// strength, brightness and radii where it was put and never moves; one of no far radius is a light
// that the lighting pass ignores.

#include "../ExtrasTestSupport.h"

#include <Zelk2/Actors/Lighting/StaticLight.h>
#include <Zelk2/Rendering/LightingRenderPass.h>

#include <gtest/gtest.h>

using Zelk2::EventType;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::LightEmitter;
using Zelk2::Actors::Lighting::StaticLight;

namespace
{
	TEST(StaticLightTest, ItPlacesOneLightOfItsParametersAndNeverMoves)
	{
		ExtrasTesting::ExtrasRun extras;
		ASSERT_TRUE(extras.start(PlayerTesting::flatRows(), true));
		// Strength 255, brightness 51, near radius 300 (0x012C), far radius 520 (0x0208).
		StaticLight* light = extras.spawn<StaticLight>(EventType::StaticLight, {200.0f, 100.0f}, {255, 51, 0x2C, 0x01, 0x08, 0x02});
		ASSERT_NE(light, nullptr);
		EXPECT_EQ(light->_metadata, nullptr);
		EXPECT_FALSE(light->GetState(ActorState::Gravity | ActorState::ActorCollisions | ActorState::TileCollisions | ActorState::Freezable));
		EXPECT_TRUE(light->GetState(ActorState::NoTreeProxy));
		extras.run.step(30);
		EXPECT_EQ(light->_position, Vorn::Vector2f(200.0f, 100.0f));
		const std::vector<LightEmitter> lights = ExtrasTesting::lightsOf(*light);
		ASSERT_EQ(lights.size(), 1u);
		EXPECT_EQ(lights[0].Pos, Vorn::Vector2f(200.0f, 100.0f));
		EXPECT_FLOAT_EQ(lights[0].Intensity, 1.0f);
		EXPECT_FLOAT_EQ(lights[0].Brightness, 0.2f);
		EXPECT_FLOAT_EQ(lights[0].RadiusNear, 300.0f);
		EXPECT_FLOAT_EQ(lights[0].RadiusFar, 520.0f);
		EXPECT_FLOAT_EQ(lights[0].Extent, 0.0f);

		// Without a far radius the lighting pass draws nothing of it.
		StaticLight* dark = extras.spawn<StaticLight>(EventType::StaticLight, {200.0f, 100.0f}, {255, 255, 10, 0, 0, 0});
		const std::vector<LightEmitter> none = ExtrasTesting::lightsOf(*dark);
		ASSERT_EQ(none.size(), 1u);
		Haxel::Containers::SmallVector<float, 0> vertices;
		EXPECT_EQ(Zelk2::Rendering::LightingRenderPass::AppendLight(none[0], Vorn::Rectf(0.0f, 0.0f, 640.0f, 480.0f), vertices), 0);
		EXPECT_GT(Zelk2::Rendering::LightingRenderPass::AppendLight(lights[0], Vorn::Rectf(0.0f, 0.0f, 640.0f, 480.0f), vertices), 0);
	}
}

// The lights of a view as the lighting pass turns them into quads: point lights as one square,
// ring lights as 8 to 64 segments between their inner and outer radius, and nothing for lights of no
// reach, no strength or out of the view.

#include <Zelk2/Rendering/LightingRenderPass.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using Zelk2::Actors::LightEmitter;
using Zelk2::Rendering::LightingRenderPass;

namespace
{
	constexpr std::uint32_t Floats = LightingRenderPass::FloatsPerVertex;

	const Vorn::Rectf WideView(-1000.0f, -1000.0f, 2000.0f, 2000.0f);

	std::vector<float> quadsOf(const LightEmitter& light, const Vorn::Rectf& view, std::int32_t& quads)
	{
		Haxel::Containers::SmallVector<float, 0> vertices;
		quads = LightingRenderPass::AppendLight(light, view, vertices);
		return std::vector<float>(vertices.begin(), vertices.end());
	}

	TEST(LightingRenderPassTest, APointLightIsOneSquareOfItsFarRadius)
	{
		std::int32_t quads = 0;
		const std::vector<float> vertices = quadsOf(LightEmitter{{100.0f, 50.0f}, 0.75f, 0.5f, 10.0f, 40.0f, 0.0f}, WideView, quads);
		ASSERT_EQ(quads, 1);
		ASSERT_EQ(vertices.size(), 4 * Floats);
		// Corner: position, near / far, ring / far, intensity, brightness, the corner in units of the far radius.
		const float first[Floats] = {60.0f, 10.0f, 0.25f, 0.0f, 0.75f, 0.5f, -1.0f, -1.0f};
		const float third[Floats] = {140.0f, 90.0f, 0.25f, 0.0f, 0.75f, 0.5f, 1.0f, 1.0f};
		for (std::uint32_t i = 0; i < Floats; i++) {
			EXPECT_EQ(vertices[i], first[i]) << i;
			EXPECT_EQ(vertices[2 * Floats + i], third[i]) << i;
		}
	}

	TEST(LightingRenderPassTest, LightsOfNoReachOrStrengthAndLightsOutOfViewGiveNothing)
	{
		const LightEmitter cases[] = {
			{{0.0f, 0.0f}, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f},
			{{0.0f, 0.0f}, 1.0f, 1.0f, 0.0f, -5.0f, 30.0f},
			{{0.0f, 0.0f}, 0.0f, 0.0f, 5.0f, 50.0f, 0.0f},
			{{0.0f, 0.0f}, -1.0f, -0.5f, 5.0f, 50.0f, 0.0f},
			{{std::numeric_limits<float>::quiet_NaN(), 0.0f}, 1.0f, 1.0f, 5.0f, 50.0f, 0.0f},
			{{0.0f, 0.0f}, 1.0f, 1.0f, 5.0f, std::numeric_limits<float>::infinity(), 0.0f},
			// Its square only touches the view's left edge.
			{{-1050.0f, 0.0f}, 1.0f, 1.0f, 5.0f, 50.0f, 0.0f},
			{{-1100.0f, 0.0f}, 1.0f, 1.0f, 5.0f, 50.0f, 40.0f},
		};
		for (const LightEmitter& light : cases) {
			std::int32_t quads = -1;
			EXPECT_TRUE(quadsOf(light, WideView, quads).empty()) << light.Pos.X << " " << light.RadiusFar;
			EXPECT_EQ(quads, 0);
		}
		// Brightness alone is enough.
		std::int32_t quads = 0;
		quadsOf(LightEmitter{{0.0f, 0.0f}, 0.0f, 0.3f, 5.0f, 50.0f, 0.0f}, WideView, quads);
		EXPECT_EQ(quads, 1);
	}

	TEST(LightingRenderPassTest, ARingIsCutIntoSegmentsBetweenItsRadii)
	{
		EXPECT_EQ(LightingRenderPass::RingSegments(20.0f, 50.0f), 14) << "floor(pi sqrt(17.5)) + 1";
		EXPECT_EQ(LightingRenderPass::RingSegments(100.0f, 1.0f), 8);
		EXPECT_EQ(LightingRenderPass::RingSegments(1.0f, 1000.0f), 64);

		std::int32_t quads = 0;
		const std::vector<float> vertices = quadsOf(LightEmitter{{0.0f, 0.0f}, 1.0f, 0.0f, 5.0f, 20.0f, 50.0f}, WideView, quads);
		ASSERT_EQ(quads, 14);
		// Each segment runs from the inner radius (ring - far - 1 = 29) to the outer one, pushed out so the chords enclose the circle.
		const float outer = 71.0f / std::cos(3.14159265f / 14.0f);
		for (std::int32_t q = 0; q < quads; q++) {
			const float* quad = vertices.data() + std::size_t(q) * 4 * Floats;
			EXPECT_NEAR(std::hypot(quad[0], quad[1]), 29.0f, 1.0e-3f);
			EXPECT_NEAR(std::hypot(quad[Floats], quad[Floats + 1]), outer, 1.0e-3f);
			EXPECT_EQ(quad[3], 2.5f) << "ring / far";
			EXPECT_NEAR(quad[6], quad[0] / 20.0f, 1.0e-5f);
		}
		// A ring wider than its reach starts at the centre.
		quadsOf(LightEmitter{{0.0f, 0.0f}, 1.0f, 0.0f, 5.0f, 40.0f, 10.0f}, WideView, quads);
		EXPECT_GE(quads, 8);

		// Segments out of the view are left out: a view over the ring's right half.
		const std::vector<float> half = quadsOf(LightEmitter{{0.0f, 0.0f}, 1.0f, 0.0f, 5.0f, 20.0f, 50.0f}, Vorn::Rectf(10.0f, -200.0f, 400.0f, 400.0f), quads);
		EXPECT_GT(quads, 0);
		EXPECT_LT(quads, 14);
	}
}

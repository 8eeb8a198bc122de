#include <Vorn/Graphics/Camera.h>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

using namespace Vorn;

namespace
{
	TEST(CameraTest, OrthoProjectionMapsTheWindowToClipSpace)
	{
		Camera camera;
		camera.SetOrthoProjection(0.0f, 640.0f, 0.0f, 480.0f);
		const Matrix4x4f& p = camera.GetProjection();
		const auto clip = [&](float x, float y) {
			return std::pair<float, float>(p[0].X * x + p[1].X * y + p[3].X, p[0].Y * x + p[1].Y * y + p[3].Y);
		};
		EXPECT_EQ(clip(0.0f, 0.0f), std::make_pair(-1.0f, 1.0f));
		EXPECT_EQ(clip(640.0f, 480.0f), std::make_pair(1.0f, -1.0f));
		EXPECT_EQ(clip(320.0f, 240.0f), std::make_pair(0.0f, 0.0f));

		// A zero-sized window keeps the matrix finite.
		camera.SetOrthoProjection(0.0f, 0.0f, 0.0f, 0.0f);
		EXPECT_TRUE(std::isfinite(camera.GetProjection()[0].X));
	}
}

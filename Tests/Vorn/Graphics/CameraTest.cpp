/*
 * Checks the matrices a camera builds from its projection and view values, and the stamps that
 * tell when each matrix last changed. The matrix tests send points through the result and compare
 * where they land, which covers the signs and the order of scaling and moving as well as single
 * entries. The stamp test compares two cameras, because their stamps have to be ordered against
 * each other.
 */
#include <Vorn/Graphics/Camera.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>

using namespace Vorn;

namespace
{
	// Treats m[0], m[1] and m[3] as columns and transforms the point (x, y, 0, 1); the resulting z
	// and w are left out, so nothing is divided by w.
	std::pair<float, float> apply(const Matrix4x4f& m, float x, float y)
	{
		return {m[0].X * x + m[1].X * y + m[3].X, m[0].Y * x + m[1].Y * y + m[3].Y};
	}

	TEST(CameraTest, TheOrthographicProjectionMapsTheAreaToClipSpace)
	{
		Camera camera;
		camera.SetOrthoProjection(0.0f, 640.0f, 0.0f, 480.0f);
		const Matrix4x4f& p = camera.GetProjection();
		EXPECT_FLOAT_EQ(p[0].X, 2.0f / 640.0f);
		EXPECT_FLOAT_EQ(p[1].Y, 2.0f / -480.0f);
		EXPECT_FLOAT_EQ(p[2].Z, -2.0f / (Camera::DefaultFar - Camera::DefaultNear));
		EXPECT_FLOAT_EQ(p[3].W, 1.0f);
		EXPECT_EQ(p[0].Y, 0.0f);
		// y grows downward: the top left corner is clip space's (-1, 1).
		EXPECT_EQ(apply(p, 0.0f, 0.0f), std::make_pair(-1.0f, 1.0f));
		EXPECT_EQ(apply(p, 640.0f, 480.0f), std::make_pair(1.0f, -1.0f));
		EXPECT_EQ(apply(p, 320.0f, 240.0f), std::make_pair(0.0f, 0.0f));

		// Left is 0 unless given.
		camera.SetOrthoProjection(100.0f, 0.0f, 50.0f);
		EXPECT_EQ(camera.GetProjectionValues().left, 0.0f);
		EXPECT_EQ(camera.GetProjectionValues().right, 100.0f);
		EXPECT_EQ(apply(camera.GetProjection(), 100.0f, 50.0f), std::make_pair(1.0f, -1.0f));

		// An empty area keeps the matrix finite.
		camera.SetOrthoProjection(0.0f, 0.0f, 0.0f, 0.0f);
		EXPECT_TRUE(std::isfinite(camera.GetProjection()[0].X));
		EXPECT_TRUE(std::isfinite(camera.GetProjection()[3].Y));
	}

	TEST(CameraTest, TheViewScalesThenMovesThePositionToTheCorner)
	{
		Camera camera;
		EXPECT_EQ(camera.GetView()[3], Vector4f(0.0f, 0.0f, 0.0f, 1.0f));
		camera.SetView(Vector2f(100.0f, 50.0f), 2.0f);
		const Matrix4x4f& v = camera.GetView();
		EXPECT_EQ(v[0], Vector4f(2.0f, 0.0f, 0.0f, 0.0f));
		EXPECT_EQ(v[1], Vector4f(0.0f, 2.0f, 0.0f, 0.0f));
		EXPECT_EQ(v[2], Vector4f(0.0f, 0.0f, 1.0f, 0.0f));
		EXPECT_EQ(v[3], Vector4f(-100.0f, -50.0f, 0.0f, 1.0f));
		// The position is subtracted after scaling and is not scaled itself: 50 * 2 - 100 = 0 and
		// 25 * 2 - 50 = 0.
		EXPECT_EQ(apply(v, 50.0f, 25.0f), std::make_pair(0.0f, 0.0f)) << "what the view's corner shows";
		EXPECT_EQ(camera.GetViewValues().scale, 2.0f);
		EXPECT_EQ(camera.GetViewValues().rotation, 0.0f);

		// Turned a quarter: the world's point at the view's corner turns the other way.
		camera.SetView(Vector2f(0.0f, 0.0f), std::numbers::pi_v<float> / 2.0f, 1.0f);
		const auto [x, y] = apply(camera.GetView(), 0.0f, 10.0f);
		EXPECT_NEAR(x, 10.0f, 1e-5f);
		EXPECT_NEAR(y, 0.0f, 1e-5f);
	}

	TEST(CameraTest, EveryChangeIsStampedLaterThanTheOneBefore)
	{
		Camera first;
		Camera second;
		const std::uint32_t projection = first.GetUpdateFrameProjectionMatrix();
		second.SetView(Vector2f(1.0f, 1.0f), 1.0f);
		first.SetOrthoProjection(0.0f, 10.0f, 0.0f, 10.0f);
		EXPECT_GT(first.GetUpdateFrameProjectionMatrix(), projection);
		// `first` was changed after `second`, so its stamp must be higher although it belongs to
		// another camera and another matrix.
		EXPECT_GT(first.GetUpdateFrameProjectionMatrix(), second.GetUpdateFrameViewMatrix());
		// Two changes in one frame are told apart.
		first.SetView(Vector2f(2.0f, 2.0f), 1.0f);
		const std::uint32_t view = first.GetUpdateFrameViewMatrix();
		first.SetView(Vector2f(3.0f, 2.0f), 1.0f);
		EXPECT_GT(first.GetUpdateFrameViewMatrix(), view);
	}
}

#include "Vorn/Graphics/Camera.h"

namespace Vorn
{
	namespace
	{
		/** Starts above the stamp of a camera that never changed, so every camera's first matrices count as new. */
		std::uint32_t changeCount = 0;
	}

	Camera::Camera()
	{
		SetOrthoProjection(_ortho.left, _ortho.right, _ortho.top, _ortho.bottom);
	}

	void Camera::SetOrthoProjection(float left, float right, float top, float bottom)
	{
		_ortho.left = left;
		_ortho.right = right;
		_ortho.top = top;
		_ortho.bottom = bottom;

		// An empty extent (a zero-sized window) would divide by zero: keep the matrix finite.
		const float width = (right != left ? right - left : 1.0f);
		const float height = (top != bottom ? top - bottom : 1.0f);
		const float depth = (_ortho.far != _ortho.near ? _ortho.far - _ortho.near : 1.0f);
		_projection = Matrix4x4f(
			Vector4f(2.0f / width, 0.0f, 0.0f, 0.0f),
			Vector4f(0.0f, 2.0f / height, 0.0f, 0.0f),
			Vector4f(0.0f, 0.0f, -2.0f / depth, 0.0f),
			Vector4f(-(right + left) / width, -(top + bottom) / height, -(_ortho.far + _ortho.near) / depth, 1.0f));
		_updateFrameProjectionMatrix = ++changeCount;
	}

	void Camera::SetView(const Matrix4x4f& view) noexcept
	{
		_view = view;
		_updateFrameViewMatrix = ++changeCount;
	}
}

#include "Vorn/Graphics/Camera.h"

#include "Vorn/Application.h"
#include "Vorn/Graphics/IGfxDevice.h"

#include <cmath>

namespace Vorn
{
	namespace
	{
		/** Starts above the stamp of a camera that never changed, so every camera's first matrices count as new. */
		std::uint32_t changeCount = 0;
	}

	Camera::Camera() : _near(DefaultNear), _far(DefaultFar), _updateFrameProjectionMatrix(0), _updateFrameViewMatrix(0)
	{
		const IGfxDevice* device = GetApplication().GetGfxDevice();
		const float width = (device != nullptr ? float(device->drawableWidth()) : 0.0f);
		const float height = (device != nullptr ? float(device->drawableHeight()) : 0.0f);
		SetOrthoProjection(0.0f, width, 0.0f, height);
		_updateFrameViewMatrix = ++changeCount;
	}

	void Camera::SetOrthoProjection(float left, float right, float top, float bottom)
	{
		_projectionValues = ProjectionValues{left, right, top, bottom};

		// An empty extent (a window without a drawable yet) would divide by zero: keep the matrix finite.
		const float width = (right != left ? right - left : 1.0f);
		const float height = (top != bottom ? top - bottom : 1.0f);
		const float depth = (_far != _near ? _far - _near : 1.0f);
		_projection = Matrix4x4f(Vector4f(2.0f / width, 0.0f, 0.0f, 0.0f), Vector4f(0.0f, 2.0f / height, 0.0f, 0.0f),
			Vector4f(0.0f, 0.0f, -2.0f / depth, 0.0f), Vector4f(-(right + left) / width, -(top + bottom) / height, -(_far + _near) / depth, 1.0f));
		_updateFrameProjectionMatrix = ++changeCount;
	}

	void Camera::SetView(const Vector2f& position, float rotation, float scale)
	{
		_viewValues = ViewValues{position.X, position.Y, rotation, scale};

		// Scale and turn the world about the origin, then move the position to the view's corner.
		float c = 1.0f;
		float s = 0.0f;
		if (rotation != 0.0f) {
			::sincosf(-rotation, &s, &c);
		}
		_view = Matrix4x4f(Vector4f(scale * c, scale * s, 0.0f, 0.0f), Vector4f(-scale * s, scale * c, 0.0f, 0.0f), Vector4f(0.0f, 0.0f, 1.0f, 0.0f),
			Vector4f(-position.X, -position.Y, 0.0f, 1.0f));
		_updateFrameViewMatrix = ++changeCount;
	}
}

#pragma once

#include "Vorn/Primitives/Matrix4x4.h"
#include "Vorn/Primitives/Vector2.h"

#include <cstdint>

namespace Vorn
{
	/**
		What a viewport looks through: an orthographic projection of an area of the view (y grows
		downward when top is 0 and bottom the height) and a view transformation (a position, a
		rotation and a scale) from the world into the view. The render resources give the matrices of
		the current camera to every program. Main thread only.
	*/
	class Camera
	{
	public:
		/** Near and far planes of the orthographic projection. */
		static constexpr float DefaultNear = -1.0f;
		static constexpr float DefaultFar = 1.0f;

		struct ProjectionValues
		{
			float left = 0.0f;
			float right = 0.0f;
			float top = 0.0f;
			float bottom = 0.0f;
		};

		struct ViewValues
		{
			float x = 0.0f;
			float y = 0.0f;
			float rotation = 0.0f;
			float scale = 1.0f;
		};

		/** A projection of the window's drawable (0, width, 0, height) and the identity view. */
		Camera();

		/** Maps x from left..right and y from top..bottom to -1..1, z between the camera's near and far planes. */
		void SetOrthoProjection(float left, float right, float top, float bottom);
		/** The same with left 0. */
		void SetOrthoProjection(float right, float top, float bottom)
		{
			SetOrthoProjection(0.0f, right, top, bottom);
		}
		/** Looks at the world from `position` (the view's top left), enlarged by `scale`, unrotated. */
		void SetView(const Vector2f& position, float scale)
		{
			SetView(position, 0.0f, scale);
		}
		/** The same turned by `rotation` radians: the world seen through the view turns the other way. */
		void SetView(const Vector2f& position, float rotation, float scale);

		const ProjectionValues& GetProjectionValues() const noexcept
		{
			return _projectionValues;
		}
		float GetNear() const noexcept
		{
			return _near;
		}
		float GetFar() const noexcept
		{
			return _far;
		}
		const ViewValues& GetViewValues() const noexcept
		{
			return _viewValues;
		}
		const Matrix4x4f& GetProjection() const noexcept
		{
			return _projection;
		}
		const Matrix4x4f& GetView() const noexcept
		{
			return _view;
		}

		/**
			When each matrix last changed, as a process-wide change count (later changes, of any camera,
			count higher), so that two changes within one frame are told apart: the render resources
			compare them with what they last gave the programs.
		*/
		std::uint32_t GetUpdateFrameProjectionMatrix() const noexcept
		{
			return _updateFrameProjectionMatrix;
		}
		std::uint32_t GetUpdateFrameViewMatrix() const noexcept
		{
			return _updateFrameViewMatrix;
		}

	private:
		ProjectionValues _projectionValues;
		float _near;
		float _far;
		ViewValues _viewValues;
		Matrix4x4f _projection;
		Matrix4x4f _view;
		std::uint32_t _updateFrameProjectionMatrix;
		std::uint32_t _updateFrameViewMatrix;
	};
}

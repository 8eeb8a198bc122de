#pragma once

#include "Vorn/Primitives/Matrix4x4.h"

#include <cstdint>

namespace Vorn
{
	/** A camera: its projection and view matrices. Main thread only. */
	class Camera
	{
	public:
		/** Near and far planes of the orthographic projection. */
		static constexpr float DefaultNear = -1.0f;
		static constexpr float DefaultFar = 1.0f;

		/** Identity view and an orthographic projection of a 1 x 1 area until one is set. */
		Camera();

		/** Maps x from left..right and y from top..bottom to -1..1 (y up), z between this camera's near and far planes. */
		void SetOrthoProjection(float left, float right, float top, float bottom);
		const Matrix4x4f& GetProjection() const noexcept
		{
			return _projection;
		}
		const Matrix4x4f& GetView() const noexcept
		{
			return _view;
		}
		void SetView(const Matrix4x4f& view) noexcept;

		/**
			When each matrix last changed, as a process-wide change count (later changes, of any camera,
			count higher): the render resources compare them with what they last gave the programs.
		*/
		std::uint32_t GetUpdateFrameProjectionMatrix() const noexcept
		{
			return _updateFrameProjectionMatrix;
		}
		std::uint32_t GetUpdateFrameViewMatrix() const noexcept
		{
			return _updateFrameViewMatrix;
		}

		/** The area of the last orthographic projection. */
		struct Ortho
		{
			float left = 0.0f;
			float right = 1.0f;
			float top = 0.0f;
			float bottom = 1.0f;
			float near = DefaultNear;
			float far = DefaultFar;
		};
		const Ortho& GetOrtho() const noexcept
		{
			return _ortho;
		}

	private:
		Ortho _ortho;
		Matrix4x4f _projection;
		Matrix4x4f _view;
		std::uint32_t _updateFrameProjectionMatrix = 0;
		std::uint32_t _updateFrameViewMatrix = 0;
	};
}

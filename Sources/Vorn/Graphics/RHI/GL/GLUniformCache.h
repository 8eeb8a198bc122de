#pragma once

#include "Vorn/Graphics/RHI/GL/GLUniform.h"

#include <cstdint>

namespace Vorn::RHI::GL
{
	/**
		The value of one uniform as a material (or a game renderer) sees it: a typed window onto the
		uniform's bytes inside its owner's data block. Setters check the type and the component count,
		write the bytes and mark the value dirty; nothing reaches GL until CommitValue() at draw time.
		Every refusal returns false and leaves the value as it was. Main thread only.
	*/
	class GLUniformCache
	{
	public:
		/** An empty cache: every setter returns false without a message. */
		GLUniformCache() noexcept;
		explicit GLUniformCache(const GLUniform* uniform) noexcept;

		/** The uniform's basic type is GL_FLOAT; logs an error otherwise. */
		bool CheckFloat() const;
		/** The uniform's basic type is GL_INT or GL_BOOL (samplers count as GL_INT); logs an error otherwise. */
		bool CheckInt() const;
		/** The uniform has `n` components; logs an error otherwise. */
		bool CheckComponents(std::uint32_t n) const;

		/** Copies one element (the uniform's component count of floats) from `values`. */
		bool SetFloatVector(const float* values);
		bool SetFloatValue(float v0);
		bool SetFloatValue(float v0, float v1);
		bool SetFloatValue(float v0, float v1, float v2, float v3);
		bool SetIntValue(std::int32_t v0);
		/** The cached integer at `index` (a sampler's unit at 0); 0 without data. */
		std::int32_t GetIntValue(std::uint32_t index) const;
		/** The cached float at `index`; 0 without data. */
		float GetFloatValue(std::uint32_t index) const;

		/** Uploads a dirty plain uniform (one element) at its location and clears the dirty mark. */
		bool CommitValue();

		const GLUniform* GetUniform() const noexcept { return _uniform; }
		std::uint8_t* GetDataPointer() const noexcept { return _dataPointer; }
		/** Where the value lives from now on; the owner of the data block keeps it alive. */
		void SetDataPointer(std::uint8_t* dataPointer) noexcept { _dataPointer = dataPointer; }
		bool IsDirty() const noexcept { return _isDirty; }
		void SetDirty(bool isDirty) noexcept { _isDirty = isDirty; }

	private:
		const GLUniform* _uniform;
		std::uint8_t* _dataPointer;
		bool _isDirty;

		/** The checks every setter makes before its own: a uniform and its data. */
		bool CanSet() const;
	};
}

/*
 * Stages one uniform's value in client memory and uploads it later. Setters check the type, copy
 * the bytes through _dataPointer and raise _isDirty; CommitValue() turns those bytes into one
 * glUniform call and lowers the flag. The uniform description and the bytes are both borrowed, so
 * SetDataPointer() must come before any set, get or commit on a cache that has a uniform.
 * glUniform calls write to the program in use, so the uniform's program has to be current when
 * CommitValue() runs.
 */
#include "Vorn/Graphics/RHI/GL/GLUniformCache.h"

#include "Shared/Base/Log.h"

#include <epoxy/gl.h>

#include <cstring>

namespace Vorn::RHI::GL
{
	GLUniformCache::GLUniformCache() noexcept : _uniform(nullptr), _dataPointer(nullptr), _isDirty(false) {}

	GLUniformCache::GLUniformCache(const GLUniform* uniform) noexcept : _uniform(uniform), _dataPointer(nullptr), _isDirty(false)
	{
		HX_DEBUG_ASSERT(uniform);
	}

	bool GLUniformCache::CheckFloat() const
	{
		if (_uniform->GetBasicType() != GL_FLOAT) {
			LOGE("Uniform \"{}\" is not floating point", _uniform->GetName());
			return false;
		}
		return true;
	}

	bool GLUniformCache::CheckInt() const
	{
		// Samplers pass because their value is a texture unit, which GL takes as an integer. A
		// type not listed here is refused.
		switch (_uniform->GetBasicType()) {
			case GL_INT:
			case GL_BOOL:
			case GL_SAMPLER_1D:
			case GL_SAMPLER_2D:
			case GL_SAMPLER_3D:
			case GL_SAMPLER_CUBE:
			case GL_SAMPLER_BUFFER:
				return true;
			default:
				LOGE("Uniform \"{}\" is not integer", _uniform->GetName());
				return false;
		}
	}

	bool GLUniformCache::CheckComponents(std::uint32_t n) const
	{
		const std::uint32_t count = _uniform->GetComponentCount();
		if (count != n) {
			LOGE("Uniform \"{}\" has {} components, not {}", _uniform->GetName(), count, n);
			return false;
		}
		return true;
	}

	bool GLUniformCache::CanSet() const
	{
		if (_uniform == nullptr) {
			return false;
		}
		// A uniform without storage is a setup mistake, unlike the null uniform above, which is a
		// normal state and refused quietly.
		HX_ASSERT(_dataPointer != nullptr, false, "Assertion (_uniform == nullptr || _dataPointer != nullptr) failed");
		return true;
	}

	bool GLUniformCache::SetFloatVector(const float* values)
	{
		// CanSet() has to come first: CheckFloat() dereferences _uniform, which is null in an
		// empty cache.
		if (!CanSet() || !CheckFloat()) {
			return false;
		}
		HX_ASSERT(values != nullptr, false, "Assertion (values) failed");
		// The length comes from the uniform, not from the caller: a vec3 copies 3 * 4 = 12 bytes,
		// so `values` must hold at least that many floats.
		std::memcpy(_dataPointer, values, _uniform->GetComponentCount() * sizeof(float));
		_isDirty = true;
		return true;
	}

	bool GLUniformCache::SetFloatValue(float v0)
	{
		// The exact count is demanded, since one float written into a vec4 would leave its other
		// 12 bytes at the old value.
		if (!CanSet() || !CheckFloat() || !CheckComponents(1)) {
			return false;
		}
		const float values[] = {v0};
		std::memcpy(_dataPointer, values, sizeof(values));
		_isDirty = true;
		return true;
	}

	bool GLUniformCache::SetFloatValue(float v0, float v1)
	{
		if (!CanSet() || !CheckFloat() || !CheckComponents(2)) {
			return false;
		}
		const float values[] = {v0, v1};
		std::memcpy(_dataPointer, values, sizeof(values));
		_isDirty = true;
		return true;
	}

	bool GLUniformCache::SetFloatValue(float v0, float v1, float v2, float v3)
	{
		if (!CanSet() || !CheckFloat() || !CheckComponents(4)) {
			return false;
		}
		const float values[] = {v0, v1, v2, v3};
		std::memcpy(_dataPointer, values, sizeof(values));
		_isDirty = true;
		return true;
	}

	bool GLUniformCache::SetIntValue(std::int32_t v0)
	{
		if (!CanSet() || !CheckInt() || !CheckComponents(1)) {
			return false;
		}
		std::memcpy(_dataPointer, &v0, sizeof(v0));
		_isDirty = true;
		return true;
	}

	std::int32_t GLUniformCache::GetIntValue(std::uint32_t index) const
	{
		if (_uniform == nullptr) {
			return 0;
		}
		// The index counts components, so a vec4 accepts 0 to 3.
		HX_ASSERT(_dataPointer != nullptr && CheckInt() && _uniform->GetComponentCount() > index, 0,
			"Assertion (_uniform == nullptr || (_dataPointer != nullptr && CheckInt() && _uniform->GetComponentCount() > index)) failed");
		// Copied out rather than read through a cast pointer, because a byte block promises no
		// alignment for an integer. Index 2 reads bytes 8 to 11.
		std::int32_t value;
		std::memcpy(&value, _dataPointer + index * sizeof(std::int32_t), sizeof(value));
		return value;
	}

	float GLUniformCache::GetFloatValue(std::uint32_t index) const
	{
		if (_uniform == nullptr) {
			return 0.0f;
		}
		HX_ASSERT(_dataPointer != nullptr && CheckFloat() && _uniform->GetComponentCount() > index, 0.0f,
			"Assertion (_uniform == nullptr || (_dataPointer != nullptr && CheckFloat() && _uniform->GetComponentCount() > index)) failed");
		float value;
		std::memcpy(&value, _dataPointer + index * sizeof(float), sizeof(value));
		return value;
	}

	bool GLUniformCache::CommitValue()
	{
		if (_uniform == nullptr) {
			return false;
		}
		HX_ASSERT(_dataPointer != nullptr, false, "Assertion (_uniform == nullptr || _dataPointer != nullptr) failed");
		// False here means that nothing was sent, not that something failed: the program object
		// keeps the value it was last given.
		if (!_isDirty) {
			return false;
		}
		// A uniform inside a block has no location and takes its value from a buffer range, so
		// only plain uniforms, with block index -1, may come here.
		HX_DEBUG_ASSERT(_uniform->GetBlockIndex() == -1);

		// One element, read from this uniform's own slice: the slice holds at least one element of
		// its type, so nothing beyond it is read.
		const GLint location = _uniform->GetLocation();
		const GLfloat* floats = reinterpret_cast<const GLfloat*>(_dataPointer);
		const GLint* ints = reinterpret_cast<const GLint*>(_dataPointer);
		bool committed = true;
		// The full GL type decides, not the basic type: a float, a vec2 and a vec4 share the basic
		// type GL_FLOAT but need different calls.
		switch (_uniform->GetGLType()) {
			case GL_INT:
			case GL_SAMPLER_1D:
			case GL_SAMPLER_2D:
			case GL_SAMPLER_3D:
			case GL_SAMPLER_CUBE:
			case GL_SAMPLER_BUFFER: glUniform1iv(location, 1, ints); break;
			case GL_FLOAT: glUniform1fv(location, 1, floats); break;
			case GL_FLOAT_VEC2: glUniform2fv(location, 1, floats); break;
			case GL_FLOAT_VEC3: glUniform3fv(location, 1, floats); break;
			case GL_FLOAT_VEC4: glUniform4fv(location, 1, floats); break;
			case GL_INT_VEC2: glUniform2iv(location, 1, ints); break;
			case GL_INT_VEC3: glUniform3iv(location, 1, ints); break;
			case GL_INT_VEC4: glUniform4iv(location, 1, ints); break;
			// GL_FALSE makes GL read the matrix floats column by column.
			case GL_FLOAT_MAT2: glUniformMatrix2fv(location, 1, GL_FALSE, floats); break;
			case GL_FLOAT_MAT3: glUniformMatrix3fv(location, 1, GL_FALSE, floats); break;
			case GL_FLOAT_MAT4: glUniformMatrix4fv(location, 1, GL_FALSE, floats); break;
			default:
				LOGW("No available case to handle type: {}", _uniform->GetGLType());
				committed = false;
				break;
		}
		// Cleared even after an unsupported type, so the warning returns only when the value is
		// marked dirty again, not at every draw.
		_isDirty = false;
		return committed;
	}
}

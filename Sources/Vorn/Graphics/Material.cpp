/*
 * Collects the state of one draw and condenses it into a 32-bit hash that is recomputed lazily.
 * Changes to the program, textures, factors or state byte raise the dirty flag; the next
 * GetSortHash() then runs ComputeSortHash(), which serialises the state through BuildSortRecord()
 * and clears the flag. Uniform values live either in the material's own buffer or in memory lent
 * by a caller. Whichever method assigns that memory also refreshes the cached block pointer, and a
 * program has to be set before any of them is called.
 */
#include "Vorn/Graphics/Material.h"

#include "Shared/Base/Log.h"
#include "Vorn/Base/HashFunctions.h"
#include "Vorn/Graphics/RHI/DrawFlags.h"
#include "Vorn/Graphics/RHI/NameGeneration.h"
#include "Vorn/Graphics/RHI/RenderBackend.h"
#include "Vorn/Graphics/RenderResources.h"
#include "Vorn/Graphics/Shader.h"
#include "Vorn/Graphics/Texture.h"

#include <cstdint>
#include <cstring>

namespace Vorn
{
	namespace
	{
		// Stores the lowest byte first whatever the host's byte order: 0x11223344 becomes 44 33 22
		// 11.
		void writeUint32(std::uint8_t* destination, std::uint32_t value) noexcept
		{
			destination[0] = std::uint8_t(value);
			destination[1] = std::uint8_t(value >> 8);
			destination[2] = std::uint8_t(value >> 16);
			destination[3] = std::uint8_t(value >> 24);
		}
	}

	// The starting factors are those SetBlendingFactors() derives for SrcAlpha and
	// OneMinusSrcAlpha, so asking a new material for plain alpha blending returns early there. The
	// dirty flag starts set because the hash of 0 was not computed from any state.
	Material::Material()
		: _isBlendingEnabled(false), _stateFlags(0), _isDirty(true), _numTextures(0), _sortHash(0), _sortHashGeneration(0), _shaderVersion(0),
		  _shaderProgram(nullptr), _uniformBlocksData(nullptr), _shaderProgramType(ShaderProgramType::Custom), _srcBlendingFactor(RHI::BlendFactor::SrcAlpha),
		  _destBlendingFactor(RHI::BlendFactor::OneMinusSrcAlpha), _srcAlphaBlendingFactor(RHI::BlendFactor::One),
		  _destAlphaBlendingFactor(RHI::BlendFactor::OneMinusSrcAlpha), _textures{}, _uniformsHostBufferSize(0)
	{
	}

	Material::~Material() = default;

	bool Material::HasLinkedProgram() const noexcept
	{
		return _shaderProgram != nullptr && _shaderProgram->GetStatus() == RHI::ShaderProgram::Status::LinkedWithIntrospection;
	}

	void Material::SetShaderProgram(RHI::ShaderProgram* program)
	{
		_shaderVersion++;
		_shaderProgramType = ShaderProgramType::Custom;
		_shaderProgram = program;
		_isDirty = true;
		if (program == nullptr) {
			_uniformBlocksData = nullptr;
			return;
		}
		shaderUniforms.SetProgram(program, nullptr, RenderResources::CameraUniformNames);
		shaderUniformBlocks.SetProgram(program);
		_uniformBlocksData = shaderUniformBlocks.GetDataPointer();
		SetDefaultAttributesParameters(*program);
	}

	bool Material::SetShader(Shader* shader)
	{
		RHI::ShaderProgram* program = (shader != nullptr ? shader->GetShaderProgram() : nullptr);
		// Leaving here for an unchanged program keeps the uniform memory already assigned in use.
		// A null shader counts as a null program.
		if (program == _shaderProgram) {
			return false;
		}
		// Every shader of this system has the render mode 0: the blending stays as it is.
		SetShaderProgram(program);
		return true;
	}

	bool Material::SetDefaultSpriteShader()
	{
		RHI::ShaderProgram* program = RenderResources::GetDefaultShaderProgram(ShaderProgramType::Sprite);
		if (program == nullptr || program == _shaderProgram) {
			return false;
		}
		SetShaderProgram(program);
		// Has to follow SetShaderProgram(), which resets the type to Custom.
		_shaderProgramType = ShaderProgramType::Sprite;
		return true;
	}

	void Material::SetBlendingFactors(std::uint32_t srcBlendingFactor, std::uint32_t destBlendingFactor)
	{
		std::uint32_t srcAlpha = srcBlendingFactor;
		std::uint32_t destAlpha = destBlendingFactor;
		// Alpha needs its own source factor here: drawing alpha 0.5 over 0.5 gives 0.5 + 0.5 * 0.5
		// = 0.75 with One, but only 0.5 if SrcAlpha scaled the source alpha a second time.
		if (srcBlendingFactor == RHI::BlendFactor::SrcAlpha && destBlendingFactor == RHI::BlendFactor::OneMinusSrcAlpha) {
			srcAlpha = RHI::BlendFactor::One;
			destAlpha = RHI::BlendFactor::OneMinusSrcAlpha;
		} else if (srcBlendingFactor == RHI::BlendFactor::SrcAlpha && destBlendingFactor == RHI::BlendFactor::One) {
			// Zero and One keep the destination's alpha as it is, so additive drawing changes
			// colour only.
			srcAlpha = RHI::BlendFactor::Zero;
			destAlpha = RHI::BlendFactor::One;
		}
		if (_srcBlendingFactor == srcBlendingFactor && _destBlendingFactor == destBlendingFactor && _srcAlphaBlendingFactor == srcAlpha
			&& _destAlphaBlendingFactor == destAlpha) {
			return;
		}
		_srcBlendingFactor = srcBlendingFactor;
		_destBlendingFactor = destBlendingFactor;
		_srcAlphaBlendingFactor = srcAlpha;
		_destAlphaBlendingFactor = destAlpha;
		_isDirty = true;
	}

	bool Material::SetTexture(std::uint32_t unit, const Texture* texture)
	{
		return SetBackendTexture(unit, texture != nullptr ? texture->GetGLTexture() : nullptr);
	}

	bool Material::SetBackendTexture(std::uint32_t unit, RHI::Texture* texture)
	{
		if (unit >= MaxTextures) {
			LOGE("Texture unit {} is out of range (at most {})", unit, MaxTextures - 1);
			return false;
		}
		if (_textures[unit] == texture) {
			return true;
		}
		_textures[unit] = texture;
		_isDirty = true;
		if (texture != nullptr) {
			if (unit >= _numTextures) {
				_numTextures = std::uint8_t(unit + 1);
			}
		} else if (unit + 1 == _numTextures) {
			// Emptying the highest used unit also skips empty units below it. With textures on
			// units 0 and 3 the count is 4; emptying unit 3 walks down past 2 and 1 and leaves 1.
			// Emptying unit 0 instead would leave the count at 4.
			std::uint32_t count = unit;
			while (count > 0 && _textures[count - 1] == nullptr) {
				count--;
			}
			_numTextures = std::uint8_t(count);
		}
		return true;
	}

	void Material::SetStateFlags(std::uint8_t stateFlags) noexcept
	{
		if (_stateFlags != stateFlags) {
			_stateFlags = stateFlags;
			_isDirty = true;
		}
	}

	void Material::ReserveUniformsDataMemory()
	{
		HX_ASSERT(_shaderProgram != nullptr, , "Assertion (_shaderProgram) failed");
		const std::int32_t uniformsSize = _shaderProgram->GetUniformsSize();
		const std::int32_t neededSize = uniformsSize + _shaderProgram->GetUniformBlocksSize();
		// The buffer only grows, so a smaller program reuses it. A new buffer starts zeroed and
		// takes over no earlier values, so uniforms have to be written after this call. Testing
		// for a positive size first keeps the unsigned cast sound.
		if (neededSize > 0 && _uniformsHostBufferSize < std::uint32_t(neededSize)) {
			// Room to start the blocks on a cache line: the batcher copies a sprite's instance block
			// every frame, and 112 bytes from a line's start span two lines, not three.
			_uniformsHostBuffer = std::make_unique<std::uint8_t[]>(std::size_t(neededSize) + BlocksAlignment - 1);
			// Holds the size without the alignment slack, so that it compares directly with the
			// needed size next time.
			_uniformsHostBufferSize = std::uint32_t(neededSize);
		}
		if (HasLinkedProgram() && _uniformsHostBuffer != nullptr) {
			std::uint8_t* uniforms = _uniformsHostBuffer.get();
			if (_shaderProgram->GetUniformBlocksSize() > 0) {
				const std::uintptr_t blocks = reinterpret_cast<std::uintptr_t>(uniforms) + std::uintptr_t(uniformsSize);
				// Shifts the plain uniforms so that the blocks behind them land on the boundary.
				// If the buffer starts 16 bytes past a multiple of 64 and the uniforms take 20,
				// the blocks would start at 36; a shift of 28 brings them to 64. The outer
				// remainder turns a shift of 64 into 0.
				uniforms += (BlocksAlignment - blocks % BlocksAlignment) % BlocksAlignment;
			}
			shaderUniforms.SetUniformsDataPointer(uniforms);
			shaderUniformBlocks.SetUniformsDataPointer(uniforms + uniformsSize);
			_uniformBlocksData = shaderUniformBlocks.GetDataPointer();
		}
	}

	void Material::SetUniformsDataPointer(std::uint8_t* dataPointer)
	{
		HX_ASSERT(_shaderProgram != nullptr, , "Assertion (_shaderProgram) failed");
		HX_ASSERT(dataPointer != nullptr, , "Assertion (dataPointer) failed");
		_uniformsHostBuffer.reset();
		// Must be cleared with the buffer, or a later ReserveUniformsDataMemory() would take the
		// released memory for large enough and allocate none.
		_uniformsHostBufferSize = 0;
		if (HasLinkedProgram()) {
			shaderUniforms.SetUniformsDataPointer(dataPointer);
			shaderUniformBlocks.SetUniformsDataPointer(dataPointer + _shaderProgram->GetUniformsSize());
			_uniformBlocksData = shaderUniformBlocks.GetDataPointer();
		}
	}

	// PlaceInRange() is tested last because it is the one condition that lays anything out; a
	// failure of the earlier ones leaves the blocks where they were.
	bool Material::PlaceUniformsData(std::uint8_t* uniformsPointer, const RHI::BufferRange& blocksRange)
	{
		// The plain uniforms must have somewhere to go before the memory they use now is released.
		if (!HasLinkedProgram() || (uniformsPointer == nullptr && _shaderProgram->GetUniformsSize() > 0) || !shaderUniformBlocks.PlaceInRange(blocksRange)) {
			return false;
		}
		_uniformsHostBuffer.reset();
		_uniformsHostBufferSize = 0;
		_uniformBlocksData = shaderUniformBlocks.GetDataPointer();
		if (uniformsPointer != nullptr) {
			shaderUniforms.SetUniformsDataPointer(uniformsPointer);
		}
		return true;
	}

	// Gives each known factor a code that fits one byte of the record. Cutting the enumerants down
	// to a byte would not do: 0x0301 and 0x8001 would both become 1, the value of One.
	std::uint8_t Material::GetBlendFactorCode(std::uint32_t factor) noexcept
	{
		switch (factor) {
			case RHI::BlendFactor::Zero: return 0;
			case RHI::BlendFactor::One: return 1;
			case RHI::BlendFactor::SrcColor: return 2;
			case RHI::BlendFactor::OneMinusSrcColor: return 3;
			case RHI::BlendFactor::DstColor: return 4;
			case RHI::BlendFactor::OneMinusDstColor: return 5;
			case RHI::BlendFactor::SrcAlpha: return 6;
			case RHI::BlendFactor::OneMinusSrcAlpha: return 7;
			case RHI::BlendFactor::DstAlpha: return 8;
			case RHI::BlendFactor::OneMinusDstAlpha: return 9;
			case RHI::BlendFactor::ConstantColor: return 10;
			case RHI::BlendFactor::OneMinusConstantColor: return 11;
			case RHI::BlendFactor::ConstantAlpha: return 12;
			case RHI::BlendFactor::OneMinusConstantAlpha: return 13;
			case RHI::BlendFactor::SrcAlphaSaturate: return 14;
			default: return 0;
		}
	}

	// Bytes 0 to 31 hold eight texture names, 32 to 35 the program's name, 36 to 39 the factor
	// codes and 40 to 43 the state flags. Whether blending is enabled is not recorded, which is
	// why SetBlendingEnabled() need not mark the material dirty.
	void Material::BuildSortRecord(std::uint8_t (&record)[SortRecordSize]) const
	{
		for (std::uint32_t unit = 0; unit < MaxTextures; unit++) {
			writeUint32(record + unit * 4, _textures[unit] != nullptr ? GetBackendName(_textures[unit]) : 0);
		}
		writeUint32(record + 32, GetBackendName(_shaderProgram));
		record[36] = GetBlendFactorCode(_srcBlendingFactor);
		record[37] = GetBlendFactorCode(_destBlendingFactor);
		record[38] = GetBlendFactorCode(_srcAlphaBlendingFactor);
		record[39] = GetBlendFactorCode(_destAlphaBlendingFactor);
		// Widened to four bytes so that the whole record is written; ComputeSortHash() passes an
		// uninitialised array and hashes all of it.
		writeUint32(record + 40, _stateFlags);
	}

	std::uint32_t Material::ComputeSortHash()
	{
		std::uint8_t record[SortRecordSize];
		BuildSortRecord(record);
		_sortHash = std::uint32_t(XXH3_64bits_withSeed(record, SortRecordSize, SortHashSeed));
		_sortHashGeneration = RHI::NameGeneration::Get();
		_isDirty = false;
		return _sortHash;
	}

	void Material::InvalidateSortHashes() noexcept
	{
		// Touches no material: each one finds its stored generation out of step at its next
		// GetSortHash(). GetCachedSortHash() does not compare and still returns the old value
		// until then.
		RHI::NameGeneration::Advance();
	}

	void Material::SetDefaultAttributesParameters(RHI::ShaderProgram& program)
	{
		if (program.GetAttributes().empty()) {
			return;
		}
		// Only attributes no one has laid out yet: a program's own layout wins.
		auto setLayout = [](auto* attribute, std::int32_t stride, std::uintptr_t offset) {
			if (attribute != nullptr && attribute->GetStride() == 0) {
				attribute->SetVboParameters(stride, reinterpret_cast<const void*>(offset));
			}
		};
		auto* position = program.GetAttribute("aPosition");
		if (position == nullptr) {
			return;
		}
		auto* texCoords = program.GetAttribute("aTexCoords");
		auto* meshIndex = program.GetAttribute("aMeshIndex");
		// Two position floats, two texture-coordinate floats, a 32-bit mesh index: what a program uses of it.
		if (texCoords != nullptr && meshIndex != nullptr) {
			// The stride is the sum of the parts in use: 8 bytes of position, 8 of texture
			// coordinates and 4 of index make 20, with the index at 8 + 8 = 16. Without texture
			// coordinates the index moves up to offset 8 and the stride shrinks to 12.
			setLayout(position, 20, 0);
			setLayout(texCoords, 20, 8);
			setLayout(meshIndex, 20, 16);
		} else if (texCoords != nullptr) {
			setLayout(position, 16, 0);
			setLayout(texCoords, 16, 8);
		} else if (meshIndex != nullptr) {
			setLayout(position, 12, 0);
			setLayout(meshIndex, 12, 8);
		} else {
			setLayout(position, 8, 0);
		}
	}
}

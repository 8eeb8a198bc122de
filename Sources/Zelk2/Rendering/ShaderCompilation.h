#pragma once

// The compilation of the game's shader programs from the built-in catalogue, with the batch size
// the device takes. The content resolver answers for it (ContentResolver::CompileShader()).

#include "Vorn/Graphics/Shader.h"

#include <cstdint>
#include <initializer_list>
#include <memory>

namespace Zelk2::Rendering
{
	/** The version of the game's programs in the binary shader cache; raised when their texts change. */
	inline constexpr std::uint64_t ShaderVersion = 16;

	/**
		A shader of catalogue entry `program` in its variant `define` (null or empty: the base
		variant), taken from the binary shader cache when it holds it, otherwise compiled and stored
		there. A batched program (`introspection` NoUniformsInBlocks) gets the largest batch size the
		device's uniform blocks hold, or the configured or device's fixed one, and is compiled again
		with one instance less while the driver refuses it. Always a shader; whether its program
		linked is the program's status. Main thread.
	*/
	std::unique_ptr<Vorn::Shader> CompileShader(const char* shaderName, const ShaderCompiler::Program& program, const char* define,
		Vorn::Shader::Introspection introspection);

	/** One attribute of a mesh program's vertices: its name and its byte offset in the vertex. */
	struct VertexAttribute
	{
		const char* Name;
		std::uint32_t Offset;
	};

	/** The vertex layout of the mesh programs: position, texture coordinates and colour in 32-byte vertices. */
	inline constexpr std::initializer_list<VertexAttribute> MeshVertexLayout = {{"aPosition", 0}, {"aTexCoords", 8}, {"aColor", 16}};

	/**
		Gives the attributes of `shader`'s program that `layout` names their offsets in vertices of
		`stride` bytes; attributes the program lacks are passed over. Main thread.
	*/
	void BindVertexLayout(Vorn::Shader& shader, std::uint32_t stride, std::initializer_list<VertexAttribute> layout);
}

// The game's shader programs compiled once at start-up into the content resolver's slots, with
// the batched programs paired to their single-instance ones and the mesh programs' vertex layout.

#include "Main/GameEventHandler.h"

#include "Vorn/Graphics/RenderResources.h"
#include "Vorn/Graphics/Shader.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/Rendering/GameShaderCatalogue.h"
#include "Zelk2/Rendering/ShaderCompilation.h"

using ShaderCompiler::DitherDefine;
using ShaderCompiler::GameProgram;
using ShaderCompiler::UsePaletteDefine;
using Vorn::Shader;
using Zelk2::ContentResolver;
using Zelk2::Rendering::PrecompiledShader;
using Introspection = Vorn::Shader::Introspection;

namespace
{
	// One row of the start-up compile table: which program to build, in which variant, and which
	// resolver slot receives it. The rows are constant data read only by
	// CompilePrecompiledShaders, so adding a program means adding a row here, plus a slot in the
	// enumeration.
	struct PrecompiledRow
	{
		// Slot the finished shader is stored in. For a batched row its numeric value matters too,
		// because the partner is found by subtracting one from it; the enumerator of the
		// single-instance program must therefore stand directly before the batched one.
		PrecompiledShader Slot;
		// Label handed to CompileShader. In the table it is spelled like the slot, so variants of
		// one entry keep distinct names: Tinted and TintedPalette both build the Tinted entry.
		const char* Name;
		// Catalogue entry to build. Rows may share one, as TexturedBackground and
		// TexturedBackgroundDither do, and then differ in Define.
		GameProgram Entry;
		// Extra preprocessor define selecting a variant of the entry, or null for the plain
		// program. A palette slot does not imply one: TintedPalette sets UsePaletteDefine on the
		// Tinted entry, while OutlinePalette has an entry of its own and leaves this null.
		const char* Define;
		// Introspection mode for the compile, which also serves as the mark of a batched row: the
		// loop pairs each row with NoUniformsInBlocks to the slot before it. Giving that mode to
		// an unbatched program would register it as the batched form of an unrelated neighbour.
		Introspection Mode;
	};

	// In compilation order: a batched program follows the program it batches, which must be in its slot already.
	constexpr PrecompiledRow PrecompiledRows[] = {
		{PrecompiledShader::LightingMesh, "LightingMesh", GameProgram::LightingMesh, nullptr, Introspection::Enabled},
		{PrecompiledShader::Blur, "Blur", GameProgram::Blur, nullptr, Introspection::Enabled},
		{PrecompiledShader::Downsample, "Downsample", GameProgram::Downsample, nullptr, Introspection::Enabled},
		{PrecompiledShader::Combine, "Combine", GameProgram::Combine, nullptr, Introspection::Enabled},
		{PrecompiledShader::CombineWithWater, "CombineWithWater", GameProgram::CombineWithWater, nullptr, Introspection::Enabled},
		{PrecompiledShader::CombineWithWaterLow, "CombineWithWaterLow", GameProgram::CombineWithWaterLow, nullptr, Introspection::Enabled},
		{PrecompiledShader::TexturedBackground, "TexturedBackground", GameProgram::TexturedBackground, nullptr, Introspection::Enabled},
		{PrecompiledShader::TexturedBackgroundDither, "TexturedBackgroundDither", GameProgram::TexturedBackground, DitherDefine, Introspection::Enabled},
		{PrecompiledShader::TexturedBackgroundCircle, "TexturedBackgroundCircle", GameProgram::TexturedBackgroundCircle, nullptr, Introspection::Enabled},
		{PrecompiledShader::TexturedBackgroundCircleDither, "TexturedBackgroundCircleDither", GameProgram::TexturedBackgroundCircle, DitherDefine, Introspection::Enabled},
		{PrecompiledShader::Colorized, "Colorized", GameProgram::Colorized, nullptr, Introspection::Enabled},
		{PrecompiledShader::BatchedColorized, "BatchedColorized", GameProgram::BatchedColorized, nullptr, Introspection::NoUniformsInBlocks},
		{PrecompiledShader::Tinted, "Tinted", GameProgram::Tinted, nullptr, Introspection::Enabled},
		{PrecompiledShader::BatchedTinted, "BatchedTinted", GameProgram::BatchedTinted, nullptr, Introspection::NoUniformsInBlocks},
		{PrecompiledShader::TintedPalette, "TintedPalette", GameProgram::Tinted, UsePaletteDefine, Introspection::Enabled},
		{PrecompiledShader::BatchedTintedPalette, "BatchedTintedPalette", GameProgram::BatchedTinted, UsePaletteDefine, Introspection::NoUniformsInBlocks},
		{PrecompiledShader::Outline, "Outline", GameProgram::Outline, nullptr, Introspection::Enabled},
		{PrecompiledShader::BatchedOutline, "BatchedOutline", GameProgram::BatchedOutline, nullptr, Introspection::NoUniformsInBlocks},
		{PrecompiledShader::WhiteMask, "WhiteMask", GameProgram::WhiteMask, nullptr, Introspection::Enabled},
		{PrecompiledShader::BatchedWhiteMask, "BatchedWhiteMask", GameProgram::BatchedWhiteMask, nullptr, Introspection::NoUniformsInBlocks},
		{PrecompiledShader::PartialWhiteMask, "PartialWhiteMask", GameProgram::PartialWhiteMask, nullptr, Introspection::Enabled},
		{PrecompiledShader::BatchedPartialWhiteMask, "BatchedPartialWhiteMask", GameProgram::BatchedPartialWhiteMask, nullptr, Introspection::NoUniformsInBlocks},
		{PrecompiledShader::FrozenMask, "FrozenMask", GameProgram::FrozenMask, nullptr, Introspection::Enabled},
		{PrecompiledShader::BatchedFrozenMask, "BatchedFrozenMask", GameProgram::BatchedFrozenMask, nullptr, Introspection::NoUniformsInBlocks},
		{PrecompiledShader::PaletteRemap, "PaletteRemap", GameProgram::PaletteRemap, nullptr, Introspection::Enabled},
		{PrecompiledShader::BatchedPaletteRemap, "BatchedPaletteRemap", GameProgram::BatchedPaletteRemap, nullptr, Introspection::NoUniformsInBlocks},
		{PrecompiledShader::OutlinePalette, "OutlinePalette", GameProgram::OutlinePalette, nullptr, Introspection::Enabled},
		{PrecompiledShader::BatchedOutlinePalette, "BatchedOutlinePalette", GameProgram::BatchedOutlinePalette, nullptr, Introspection::NoUniformsInBlocks},
		{PrecompiledShader::WhiteMaskPalette, "WhiteMaskPalette", GameProgram::WhiteMask, UsePaletteDefine, Introspection::Enabled},
		{PrecompiledShader::BatchedWhiteMaskPalette, "BatchedWhiteMaskPalette", GameProgram::BatchedWhiteMask, UsePaletteDefine, Introspection::NoUniformsInBlocks},
		{PrecompiledShader::PartialWhiteMaskPalette, "PartialWhiteMaskPalette", GameProgram::PartialWhiteMask, UsePaletteDefine, Introspection::Enabled},
		{PrecompiledShader::BatchedPartialWhiteMaskPalette, "BatchedPartialWhiteMaskPalette", GameProgram::BatchedPartialWhiteMask, UsePaletteDefine, Introspection::NoUniformsInBlocks},
		{PrecompiledShader::FrozenMaskPalette, "FrozenMaskPalette", GameProgram::FrozenMask, UsePaletteDefine, Introspection::Enabled},
		{PrecompiledShader::BatchedFrozenMaskPalette, "BatchedFrozenMaskPalette", GameProgram::BatchedFrozenMask, UsePaletteDefine, Introspection::NoUniformsInBlocks},
		{PrecompiledShader::ShieldFire, "ShieldFire", GameProgram::ShieldFire, nullptr, Introspection::Enabled},
		{PrecompiledShader::BatchedShieldFire, "BatchedShieldFire", GameProgram::BatchedShieldFire, nullptr, Introspection::NoUniformsInBlocks},
		{PrecompiledShader::ShieldLightning, "ShieldLightning", GameProgram::ShieldLightning, nullptr, Introspection::Enabled},
		{PrecompiledShader::BatchedShieldLightning, "BatchedShieldLightning", GameProgram::BatchedShieldLightning, nullptr, Introspection::NoUniformsInBlocks},
		{PrecompiledShader::TileMapMesh, "TileMapMesh", GameProgram::TileMapMesh, nullptr, Introspection::Enabled},
		{PrecompiledShader::TileMapMeshPalette, "TileMapMeshPalette", GameProgram::TileMapMeshPalette, nullptr, Introspection::Enabled},
		{PrecompiledShader::ResizeHQ2x, "ResizeHQ2x", GameProgram::ResizeHQ2x, nullptr, Introspection::Enabled},
		{PrecompiledShader::Resize3xBrz, "Resize3xBrz", GameProgram::Resize3xBrz, nullptr, Introspection::Enabled},
		{PrecompiledShader::ResizeCrtScanlines, "ResizeCrtScanlines", GameProgram::ResizeCrtScanlines, nullptr, Introspection::Enabled},
		{PrecompiledShader::ResizeCrtShadowMask, "ResizeCrtShadowMask", GameProgram::ResizeCrtShadowMask, nullptr, Introspection::Enabled},
		{PrecompiledShader::ResizeCrtApertureGrille, "ResizeCrtApertureGrille", GameProgram::ResizeCrtApertureGrille, nullptr, Introspection::Enabled},
		{PrecompiledShader::ResizeMonochrome, "ResizeMonochrome", GameProgram::ResizeMonochrome, nullptr, Introspection::Enabled},
		{PrecompiledShader::ResizeSabr, "ResizeSabr", GameProgram::ResizeSabr, nullptr, Introspection::Enabled},
		{PrecompiledShader::ResizeCleanEdge, "ResizeCleanEdge", GameProgram::ResizeCleanEdge, nullptr, Introspection::Enabled},
		{PrecompiledShader::Antialiasing, "Antialiasing", GameProgram::Antialiasing, nullptr, Introspection::Enabled},
		{PrecompiledShader::Transition, "Transition", GameProgram::Transition, nullptr, Introspection::Enabled},
		{PrecompiledShader::TouchCircle, "TouchCircle", GameProgram::TouchCircle, nullptr, Introspection::Enabled},
	};
}

// Makes a single pass over the table: compile, count, bind the mesh layout where needed, store in
// the slot, then pair a batched program with its single-instance one. A failed link does not stop
// the pass. The return value is the number of programs that linked, not the number of slots
// filled.
std::uint32_t GameEventHandler::CompilePrecompiledShaders()
{
	ContentResolver& resolver = ContentResolver::Get();
	std::uint32_t linked = 0;
	for (const PrecompiledRow& row : PrecompiledRows) {
		std::unique_ptr<Shader> shader =
			resolver.CompileShader(row.Name, ShaderCompiler::GetGameProgram(row.Entry), row.Define, row.Mode);
		// Failure is read from the program, which may be absent or unlinked, and not from the
		// shader pointer: that one is dereferenced here unchecked, so CompileShader has to return
		// an object even when compilation fails.
		if (shader->GetShaderProgram() != nullptr && shader->GetShaderProgram()->IsLinked()) {
			linked++;
		}
		// The three mesh programs are picked by slot, not by anything in their row. A new mesh
		// program has to be added to this condition as well, or it is stored without the mesh
		// vertex layout.
		if (row.Slot == PrecompiledShader::LightingMesh || row.Slot == PrecompiledShader::TileMapMesh ||
			row.Slot == PrecompiledShader::TileMapMeshPalette) {
			// Has to come before the shader is moved into the resolver, since the local pointer
			// must not be used after that.
			Zelk2::Rendering::BindVertexLayout(*shader, 32, Zelk2::Rendering::MeshVertexLayout);
		}
		// A program that failed still takes its slot: it draws nothing, and the rest of the game goes on.
		resolver.SetPrecompiledShader(row.Slot, std::move(shader));
		// Pairing comes after the slot is filled, and relies on the partner's row having been
		// handled earlier in the loop. For BatchedTinted, the slot value minus one must be Tinted,
		// whose row stands just above it.
		if (row.Mode == Introspection::NoUniformsInBlocks) {
			// The single-instance program is the row before: the batcher merges its commands into this one.
			const Shader* single = resolver.GetPrecompiledShader(PrecompiledShader(std::uint32_t(row.Slot) - 1));
			// Fetched back from the resolver because the local pointer gave up its shader in the
			// move above.
			Shader* batched = resolver.GetPrecompiledShader(row.Slot);
			// If either slot yields null the pair is skipped without a message, and the count of
			// linked programs is unaffected.
			if (single != nullptr && batched != nullptr) {
				// The registration links the two underlying programs rather than the slots, so it
				// describes the shaders stored at this moment; filling a slot with another shader
				// later does not update the pair by itself.
				Vorn::RenderResources::RegisterBatchedShader(single->GetShaderProgram(), batched->GetShaderProgram());
			}
		}
	}
	// Comparing this with the number of rows reveals failures: of the 51 rows, a result of 49
	// means two programs did not link, though their slots were still assigned.
	return linked;
}

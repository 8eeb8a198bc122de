/*
 * Builds, at compile time, the two tables that say what each shader program needs: stage code,
 * uniforms, uniform blocks, samplers and vertex attributes. Small helpers wrap the shared arrays
 * as pointer-and-count lists; sprite(), batched(), pass() and mesh() each pick the layout for one
 * way of drawing and hand it to variant(), which fills the record, and program() groups the
 * variants under a name. The records point into the arrays here, which have static storage and so
 * stay valid for the whole run. Callers find a program by position, so both tables must follow the
 * enums of the header.
 */
#include "Zelk2/Rendering/GameShaderCatalogue.h"

#include "Zelk2/Shaders/GameShaderSources.h"

namespace ShaderCompiler
{
	namespace
	{
		namespace Sources = Zelk2::ShaderSources;

		/** A reflection list: its entries and their number; empty lists have no entries. */
		template<class T>
		struct List
		{
			// Borrowed: points at one of the static arrays below, or is null when the count is 0.
			const T* items;
			std::uint64_t count;
		};

		// Taking the array by reference lets the compiler deduce N, so the count follows the array
		// when an entry is added.
		template<class T, std::uint64_t N>
		constexpr List<T> list(const T (&items)[N]) noexcept
		{
			return List<T>{items, N};
		}

		// C++ has no zero-length arrays, so list() cannot express an empty list. T must be spelled
		// out, as there is no argument to deduce it from.
		template<class T>
		constexpr List<T> none() noexcept
		{
			return List<T>{nullptr, 0};
		}

		// The arguments are not in the record's order: the array size comes last here but is
		// stored before the offset, so uniform("color", UniformType::Vec4, 64) gives {"color",
		// Vec4, 0, 0, 64}. Loose uniforms leave the offset at 0 and count on their order in the
		// array; the members of a std140 block pass theirs.
		constexpr Uniform uniform(const char* name, UniformType type, std::int32_t offset = 0, std::uint16_t arraySize = 0) noexcept
		{
			return Uniform{name, type, 0, arraySize, offset};
		}

		// UnknownLocation goes where uniform() stores the offset, so an attribute carries no
		// location of its own, only its place in its array.
		constexpr Uniform attribute(const char* name, UniformType type) noexcept
		{
			return Uniform{name, type, 0, 0, UnknownLocation};
		}

		// The plain uniforms, in the order of the Vulkan build's loose-uniform block: the camera's
		// two matrices first in every program, then the program's own.
		constexpr Uniform CameraUniforms[] = {
			uniform("uProjectionMatrix", UniformType::Mat4),
			uniform("uViewMatrix", UniformType::Mat4),
		};
		// uPixelOffset and uDirection are both Vec2, so swapping them would still compile and give
		// each the other's place in the block.
		constexpr Uniform BlurUniforms[] = {
			uniform("uProjectionMatrix", UniformType::Mat4),
			uniform("uViewMatrix", UniformType::Mat4),
			uniform("uPixelOffset", UniformType::Vec2),
			uniform("uDirection", UniformType::Vec2),
		};
		constexpr Uniform DownsampleUniforms[] = {
			uniform("uProjectionMatrix", UniformType::Mat4),
			uniform("uViewMatrix", UniformType::Mat4),
			uniform("uPixelOffset", UniformType::Vec2),
		};
		// These four entries also open WaterUniforms, but the two are separate arrays: a change to
		// one does not reach the other.
		constexpr Uniform CombineUniforms[] = {
			uniform("uProjectionMatrix", UniformType::Mat4),
			uniform("uViewMatrix", UniformType::Mat4),
			uniform("uAmbientColor", UniformType::Vec4),
			uniform("uTime", UniformType::Float),
		};
		// Shared by CombineWithWaterLow and CombineWithWater, so a change here has to suit the
		// shaders of both.
		constexpr Uniform WaterUniforms[] = {
			uniform("uProjectionMatrix", UniformType::Mat4),
			uniform("uViewMatrix", UniformType::Mat4),
			uniform("uAmbientColor", UniformType::Vec4),
			uniform("uTime", UniformType::Float),
			uniform("uCameraPos", UniformType::Vec2),
			uniform("uWaterLevel", UniformType::Float),
		};
		// Serves the circle and the plain textured background, each with and without dithering, so
		// four variants depend on this one order.
		constexpr Uniform BackgroundUniforms[] = {
			uniform("uProjectionMatrix", UniformType::Mat4),
			uniform("uViewMatrix", UniformType::Mat4),
			uniform("uViewSize", UniformType::Vec2),
			uniform("uCameraPos", UniformType::Vec2),
			uniform("uShift", UniformType::Vec2),
			uniform("uHorizonColor", UniformType::Vec4),
		};
		// The blur and x-ray tile layers need uTargetSizeInv on top of the camera's matrices; the
		// other tile meshes get by with CameraUniforms.
		constexpr Uniform LayerEffectUniforms[] = {
			uniform("uProjectionMatrix", UniformType::Mat4),
			uniform("uViewMatrix", UniformType::Mat4),
			uniform("uTargetSizeInv", UniformType::Vec2),
		};

		// The per-command blocks, std140: one instance, or as many as the batch size.
		constexpr Uniform InstanceMembers[] = {
			uniform("modelMatrix", UniformType::Mat4, 0),
			uniform("color", UniformType::Vec4, 64),
			uniform("texRect", UniformType::Vec4, 80),
			uniform("spriteSize", UniformType::Vec2, 96),
			uniform("palOffset", UniformType::Float, 104),
		};
		// The entry says only that the elements are structs, without listing their fields, and
		// BatchSizedArray takes the place of a fixed length.
		constexpr Uniform InstanceArrayMembers[] = {
			uniform("instances", UniformType::Struct, 0, BatchSizedArray),
		};
		// The last member starts at 104 and takes 4 bytes, ending at 108; rounding up to a
		// multiple of 16, as std140 does for a struct, gives 112. The 5 is written by hand and
		// must equal the number of entries in InstanceMembers.
		constexpr UniformBlock InstanceBlock[] = {{"InstanceBlock", 112, 0, 5, InstanceMembers}};
		// Here 112 is the size of one array element and not of the whole block: 10 instances take
		// 1120 bytes. It must change together with the size in InstanceBlock.
		constexpr UniformBlock InstancesBlock[] = {{"InstancesBlock", 0, 112, 1, InstanceArrayMembers}};

		// Samplers with the texture units the game binds them to.
		constexpr Sampler TextureSamplers[] = {{"uTexture", 0, 0}};
		// The palette sits on unit 1 in every list that has one.
		constexpr Sampler PaletteSamplers[] = {{"uTexture", 0, 0}, {"uTexturePalette", 1, 0}};
		constexpr Sampler CombineSamplers[] = {{"uTexture", 0, 0}, {"uTextureLighting", 1, 0}, {"uTextureBlurHalf", 2, 0}, {"uTextureBlurQuarter", 3, 0}};
		// CombineSamplers with the noise added on unit 4; the first four textures keep their
		// units.
		constexpr Sampler WaterSamplers[] = {
			{"uTexture", 0, 0}, {"uTextureLighting", 1, 0}, {"uTextureBlurHalf", 2, 0}, {"uTextureBlurQuarter", 3, 0}, {"uTextureNoise", 4, 0}};
		// Unit 1 stays unused here, so the mask is on unit 2 with and without a palette.
		constexpr Sampler XRaySamplers[] = {{"uTexture", 0, 0}, {"uTextureMask", 2, 0}};
		constexpr Sampler XRayPaletteSamplers[] = {{"uTexture", 0, 0}, {"uTexturePalette", 1, 0}, {"uTextureMask", 2, 0}};
		// Closing the gap at unit 1 would move uTextureBehind and uTextureSharp away from the
		// units they have in the palette list below.
		constexpr Sampler BlurBehindSamplers[] = {{"uTexture", 0, 0}, {"uTextureBehind", 2, 0}, {"uTextureSharp", 3, 0}};
		// The unit is stated in each entry and does not come from its place: uTextureSharp is
		// third in the list above and fourth here, but on unit 3 in both.
		constexpr Sampler BlurBehindPaletteSamplers[] = {{"uTexture", 0, 0}, {"uTexturePalette", 1, 0}, {"uTextureBehind", 2, 0}, {"uTextureSharp", 3, 0}};

		// Vertex attributes, in the order of their locations in the Vulkan build.
		constexpr Uniform MeshAttributes[] = {
			attribute("aPosition", UniformType::Vec2),
			attribute("aTexCoords", UniformType::Vec2),
			attribute("aColor", UniformType::Vec4),
		};
		// MeshAttributes with one more float, 9 per vertex in place of 8. Adding it at the end
		// leaves the locations of the first three as they are.
		constexpr Uniform BlurBehindAttributes[] = {
			attribute("aPosition", UniformType::Vec2),
			attribute("aTexCoords", UniformType::Vec2),
			attribute("aColor", UniformType::Vec4),
			attribute("aAxisY", UniformType::Float),
		};
		// 12 floats per vertex. aColor is the fifth attribute here but the third in
		// MeshAttributes, so vertices written for one layout do not fit the other.
		constexpr Uniform XRayAttributes[] = {
			attribute("aPosition", UniformType::Vec2),
			attribute("aTexCoords", UniformType::Vec2),
			attribute("aTexCoords1", UniformType::Vec2),
			attribute("aWeights", UniformType::Vec2),
			attribute("aColor", UniformType::Vec4),
		};

		// The define goes into the first two fields alike, and each list is split into its count
		// and its pointer. `code` may be a temporary, since its members are copied and no
		// reference to it is kept.
		constexpr ProgramVariant variant(const char* define, const StageCode& code, List<Uniform> uniforms, List<UniformBlock> blocks,
			List<Sampler> samplers, List<Uniform> attributes) noexcept
		{
			// Filled by position. Uniforms and attributes are both lists of Uniform, so exchanging
			// the two pairs would compile without an error.
			return ProgramVariant{define, define, code.vertex, code.fragment, uniforms.count, uniforms.items, blocks.count, blocks.items, samplers.count,
				samplers.items, attributes.count, attributes.items, code.vertexSpirv, code.vertexSpirvWords, code.fragmentSpirv, code.fragmentSpirvWords};
		}

		/** One instance drawn as a quad from the vertex number. */
		constexpr ProgramVariant sprite(const StageCode& code, List<Sampler> samplers, const char* define = "") noexcept
		{
			// A program that needs more uniforms than the two camera matrices has to go through
			// pass() instead.
			return variant(define, code, list(CameraUniforms), list(InstanceBlock), samplers, none<Uniform>());
		}

		/** Many instances in one draw, six vertices each. */
		constexpr ProgramVariant batched(const StageCode& code, List<Sampler> samplers, const char* define = "") noexcept
		{
			// Differs from sprite() only in the block, whose length follows the batch size.
			return variant(define, code, list(CameraUniforms), list(InstancesBlock), samplers, none<Uniform>());
		}

		/** A full-view quad with uniforms of its own. */
		constexpr ProgramVariant pass(const StageCode& code, List<Uniform> uniforms, List<Sampler> samplers, const char* define = "") noexcept
		{
			// The caller's uniforms must begin with the camera's two matrices, as the lists above
			// do.
			return variant(define, code, uniforms, list(InstanceBlock), samplers, none<Uniform>());
		}

		/** Vertices from a vertex buffer. */
		constexpr ProgramVariant mesh(const StageCode& code, List<Uniform> uniforms, List<Sampler> samplers, List<Uniform> attributes,
			const char* define = "") noexcept
		{
			// The only layout with attributes. The instance block stays, so a mesh command still
			// carries a model matrix and a colour beside its vertices.
			return variant(define, code, uniforms, list(InstanceBlock), samplers, attributes);
		}

		// Even a single variant needs an array, because program() takes its variants by array
		// reference.
		constexpr ProgramVariant TouchCircleVariants[] = {sprite(VORN_STAGE_CODE(Sources, TouchCircle), none<Sampler>())};
		constexpr ProgramVariant TransitionVariants[] = {sprite(VORN_STAGE_CODE(Sources, Transition), none<Sampler>())};
		// This program and the Resize ones after it share one layout, a quad that reads uTexture
		// on unit 0, and differ only in their stage code.
		constexpr ProgramVariant AntialiasingVariants[] = {sprite(VORN_STAGE_CODE(Sources, Antialiasing), list(TextureSamplers))};
		constexpr ProgramVariant ResizeCleanEdgeVariants[] = {sprite(VORN_STAGE_CODE(Sources, ResizeCleanEdge), list(TextureSamplers))};
		constexpr ProgramVariant ResizeSabrVariants[] = {sprite(VORN_STAGE_CODE(Sources, ResizeSabr), list(TextureSamplers))};
		constexpr ProgramVariant ResizeMonochromeVariants[] = {sprite(VORN_STAGE_CODE(Sources, ResizeMonochrome), list(TextureSamplers))};
		constexpr ProgramVariant ResizeCrtApertureGrilleVariants[] = {
			sprite(VORN_STAGE_CODE(Sources, ResizeCrtApertureGrille), list(TextureSamplers))};
		constexpr ProgramVariant ResizeCrtShadowMaskVariants[] = {sprite(VORN_STAGE_CODE(Sources, ResizeCrtShadowMask), list(TextureSamplers))};
		constexpr ProgramVariant ResizeCrtScanlinesVariants[] = {sprite(VORN_STAGE_CODE(Sources, ResizeCrtScanlines), list(TextureSamplers))};
		constexpr ProgramVariant Resize3xBrzVariants[] = {sprite(VORN_STAGE_CODE(Sources, Resize3xBrz), list(TextureSamplers))};
		constexpr ProgramVariant ResizeHQ2xVariants[] = {sprite(VORN_STAGE_CODE(Sources, ResizeHQ2x), list(TextureSamplers))};
		// A program of its own and not a USE_PALETTE variant of TileMapMesh, so callers choose it
		// by its GameProgram entry.
		constexpr ProgramVariant TileMapMeshPaletteVariants[] = {
			mesh(VORN_STAGE_CODE(Sources, TileMapMeshPalette), list(CameraUniforms), list(PaletteSamplers), list(MeshAttributes))};
		constexpr ProgramVariant TileMapMeshVariants[] = {
			mesh(VORN_STAGE_CODE(Sources, TileMapMesh), list(CameraUniforms), list(TextureSamplers), list(MeshAttributes))};
		// The batched and the single form are separate programs with separate stage code, so a
		// sampler changed in one has to be changed in the other too.
		constexpr ProgramVariant BatchedShieldLightningVariants[] = {
			batched(VORN_STAGE_CODE(Sources, BatchedShieldLightning), list(TextureSamplers))};
		constexpr ProgramVariant ShieldLightningVariants[] = {sprite(VORN_STAGE_CODE(Sources, ShieldLightning), list(TextureSamplers))};
		constexpr ProgramVariant BatchedShieldFireVariants[] = {batched(VORN_STAGE_CODE(Sources, BatchedShieldFire), list(TextureSamplers))};
		constexpr ProgramVariant ShieldFireVariants[] = {sprite(VORN_STAGE_CODE(Sources, ShieldFire), list(TextureSamplers))};
		// Takes the palette samplers without a define, as its one variant already reads the
		// palette.
		constexpr ProgramVariant BatchedOutlinePaletteVariants[] = {
			batched(VORN_STAGE_CODE(Sources, BatchedOutlinePalette), list(PaletteSamplers))};
		constexpr ProgramVariant OutlinePaletteVariants[] = {sprite(VORN_STAGE_CODE(Sources, OutlinePalette), list(PaletteSamplers))};
		constexpr ProgramVariant BatchedPaletteRemapVariants[] = {
			batched(VORN_STAGE_CODE(Sources, BatchedPaletteRemap), list(PaletteSamplers))};
		constexpr ProgramVariant PaletteRemapVariants[] = {sprite(VORN_STAGE_CODE(Sources, PaletteRemap), list(PaletteSamplers))};
		// The variant without a define comes first, then the palette one with its own stage code
		// and sampler list. The stage code's suffix, the samplers and the define have to name the
		// same variant; nothing here checks that they agree.
		constexpr ProgramVariant BatchedFrozenMaskVariants[] = {
			batched(VORN_STAGE_CODE(Sources, BatchedFrozenMask), list(TextureSamplers)),
			batched(VORN_STAGE_CODE(Sources, BatchedFrozenMask_USE_PALETTE), list(PaletteSamplers), UsePaletteDefine)};
		constexpr ProgramVariant FrozenMaskVariants[] = {sprite(VORN_STAGE_CODE(Sources, FrozenMask), list(TextureSamplers)),
			sprite(VORN_STAGE_CODE(Sources, FrozenMask_USE_PALETTE), list(PaletteSamplers), UsePaletteDefine)};
		constexpr ProgramVariant BatchedPartialWhiteMaskVariants[] = {
			batched(VORN_STAGE_CODE(Sources, BatchedPartialWhiteMask), list(TextureSamplers)),
			batched(VORN_STAGE_CODE(Sources, BatchedPartialWhiteMask_USE_PALETTE), list(PaletteSamplers),
				UsePaletteDefine)};
		constexpr ProgramVariant PartialWhiteMaskVariants[] = {sprite(VORN_STAGE_CODE(Sources, PartialWhiteMask), list(TextureSamplers)),
			sprite(VORN_STAGE_CODE(Sources, PartialWhiteMask_USE_PALETTE), list(PaletteSamplers), UsePaletteDefine)};
		constexpr ProgramVariant BatchedWhiteMaskVariants[] = {
			batched(VORN_STAGE_CODE(Sources, BatchedWhiteMask), list(TextureSamplers)),
			batched(VORN_STAGE_CODE(Sources, BatchedWhiteMask_USE_PALETTE), list(PaletteSamplers), UsePaletteDefine)};
		constexpr ProgramVariant WhiteMaskVariants[] = {sprite(VORN_STAGE_CODE(Sources, WhiteMask), list(TextureSamplers)),
			sprite(VORN_STAGE_CODE(Sources, WhiteMask_USE_PALETTE), list(PaletteSamplers), UsePaletteDefine)};
		// There is no USE_PALETTE variant: outlines with a palette are the separate programs
		// OutlinePalette and BatchedOutlinePalette.
		constexpr ProgramVariant BatchedOutlineVariants[] = {batched(VORN_STAGE_CODE(Sources, BatchedOutline), list(TextureSamplers))};
		constexpr ProgramVariant OutlineVariants[] = {sprite(VORN_STAGE_CODE(Sources, Outline), list(TextureSamplers))};
		constexpr ProgramVariant BatchedTintedVariants[] = {batched(VORN_STAGE_CODE(Sources, BatchedTinted), list(TextureSamplers)),
			batched(VORN_STAGE_CODE(Sources, BatchedTinted_USE_PALETTE), list(PaletteSamplers), UsePaletteDefine)};
		constexpr ProgramVariant TintedVariants[] = {sprite(VORN_STAGE_CODE(Sources, Tinted), list(TextureSamplers)),
			sprite(VORN_STAGE_CODE(Sources, Tinted_USE_PALETTE), list(PaletteSamplers), UsePaletteDefine)};
		// Unlike the tinted programs, the colorized ones list no USE_PALETTE variant.
		constexpr ProgramVariant BatchedColorizedVariants[] = {batched(VORN_STAGE_CODE(Sources, BatchedColorized), list(TextureSamplers))};
		constexpr ProgramVariant ColorizedVariants[] = {sprite(VORN_STAGE_CODE(Sources, Colorized), list(TextureSamplers))};
		// Dithering changes only the stage code and the define; uniforms and samplers are the same
		// for both variants.
		constexpr ProgramVariant TexturedBackgroundCircleVariants[] = {
			pass(VORN_STAGE_CODE(Sources, TexturedBackgroundCircle), list(BackgroundUniforms), list(TextureSamplers)),
			pass(VORN_STAGE_CODE(Sources, TexturedBackgroundCircle_DITHER), list(BackgroundUniforms), list(TextureSamplers),
				DitherDefine)};
		constexpr ProgramVariant TexturedBackgroundVariants[] = {
			pass(VORN_STAGE_CODE(Sources, TexturedBackground), list(BackgroundUniforms), list(TextureSamplers)),
			pass(VORN_STAGE_CODE(Sources, TexturedBackground_DITHER), list(BackgroundUniforms), list(TextureSamplers), DitherDefine)};
		// Takes all the water uniforms but the samplers of Combine, so it needs no noise texture
		// on unit 4.
		constexpr ProgramVariant CombineWithWaterLowVariants[] = {
			pass(VORN_STAGE_CODE(Sources, CombineWithWaterLow), list(WaterUniforms), list(CombineSamplers))};
		constexpr ProgramVariant CombineWithWaterVariants[] = {
			pass(VORN_STAGE_CODE(Sources, CombineWithWater), list(WaterUniforms), list(WaterSamplers))};
		constexpr ProgramVariant CombineVariants[] = {pass(VORN_STAGE_CODE(Sources, Combine), list(CombineUniforms), list(CombineSamplers))};
		constexpr ProgramVariant DownsampleVariants[] = {pass(VORN_STAGE_CODE(Sources, Downsample), list(DownsampleUniforms), list(TextureSamplers))};
		constexpr ProgramVariant BlurVariants[] = {pass(VORN_STAGE_CODE(Sources, Blur), list(BlurUniforms), list(TextureSamplers))};
		// The vertices carry the whole light, so no sampler is listed. The 2 + 2 + 4 floats of
		// MeshAttributes match the 8 that LightingRenderPass writes: aTexCoords takes the near and
		// ring shares, aColor the intensity, the brightness and the corner relative to the light.
		constexpr ProgramVariant LightingMeshVariants[] = {
			mesh(VORN_STAGE_CODE(Sources, LightingMesh), list(CameraUniforms), none<Sampler>(), list(MeshAttributes))};

		// The programs from here on go into PlayerViewportPrograms and not into the game table.
		constexpr ProgramVariant SilhouetteVariants[] = {
			mesh(VORN_STAGE_CODE(Sources, Silhouette), list(CameraUniforms), list(TextureSamplers), list(MeshAttributes)),
			mesh(VORN_STAGE_CODE(Sources, Silhouette_USE_PALETTE), list(CameraUniforms), list(PaletteSamplers), list(MeshAttributes),
				UsePaletteDefine)};
		// Both variants share uniforms and attributes, so one vertex layout serves them; the
		// palette adds only a sampler.
		constexpr ProgramVariant TileMapMeshBlurVariants[] = {
			mesh(VORN_STAGE_CODE(Sources, TileMapMeshBlur), list(LayerEffectUniforms), list(BlurBehindSamplers), list(BlurBehindAttributes)),
			mesh(VORN_STAGE_CODE(Sources, TileMapMeshBlur_USE_PALETTE), list(LayerEffectUniforms), list(BlurBehindPaletteSamplers),
				list(BlurBehindAttributes), UsePaletteDefine)};
		constexpr ProgramVariant TileMapMeshXRayVariants[] = {
			mesh(VORN_STAGE_CODE(Sources, TileMapMeshXRay), list(LayerEffectUniforms), list(XRaySamplers), list(XRayAttributes)),
			mesh(VORN_STAGE_CODE(Sources, TileMapMeshXRay_USE_PALETTE), list(LayerEffectUniforms), list(XRayPaletteSamplers),
				list(XRayAttributes), UsePaletteDefine)};

		// N comes from the array, so a variant added there is counted without further change. The
		// record keeps a pointer to the variants, so the array must have static storage.
		template<std::uint64_t N>
		constexpr Program program(const char* name, const ProgramVariant (&variants)[N]) noexcept
		{
			return Program{name, 0, N, variants};
		}
	}

	// Entry i must be the program of enum value i: GameProgram::TileMapMeshPalette is 11 and reads
	// the twelfth row. Too many rows fail to compile, but a missing row only leaves an empty
	// record at the end, and swapped rows go unnoticed, so change the enum and this table
	// together.
	const Program GamePrograms[std::uint32_t(GameProgram::Count)] = {
		program("TouchCircle", TouchCircleVariants),
		program("Transition", TransitionVariants),
		program("Antialiasing", AntialiasingVariants),
		program("ResizeCleanEdge", ResizeCleanEdgeVariants),
		program("ResizeSabr", ResizeSabrVariants),
		program("ResizeMonochrome", ResizeMonochromeVariants),
		program("ResizeCrtApertureGrille", ResizeCrtApertureGrilleVariants),
		program("ResizeCrtShadowMask", ResizeCrtShadowMaskVariants),
		program("ResizeCrtScanlines", ResizeCrtScanlinesVariants),
		program("Resize3xBrz", Resize3xBrzVariants),
		program("ResizeHQ2x", ResizeHQ2xVariants),
		program("TileMapMeshPalette", TileMapMeshPaletteVariants),
		program("TileMapMesh", TileMapMeshVariants),
		program("BatchedShieldLightning", BatchedShieldLightningVariants),
		program("ShieldLightning", ShieldLightningVariants),
		program("BatchedShieldFire", BatchedShieldFireVariants),
		program("ShieldFire", ShieldFireVariants),
		program("BatchedOutlinePalette", BatchedOutlinePaletteVariants),
		program("OutlinePalette", OutlinePaletteVariants),
		program("BatchedPaletteRemap", BatchedPaletteRemapVariants),
		program("PaletteRemap", PaletteRemapVariants),
		program("BatchedFrozenMask", BatchedFrozenMaskVariants),
		program("FrozenMask", FrozenMaskVariants),
		program("BatchedPartialWhiteMask", BatchedPartialWhiteMaskVariants),
		program("PartialWhiteMask", PartialWhiteMaskVariants),
		program("BatchedWhiteMask", BatchedWhiteMaskVariants),
		program("WhiteMask", WhiteMaskVariants),
		program("BatchedOutline", BatchedOutlineVariants),
		program("Outline", OutlineVariants),
		program("BatchedTinted", BatchedTintedVariants),
		program("Tinted", TintedVariants),
		program("BatchedColorized", BatchedColorizedVariants),
		program("Colorized", ColorizedVariants),
		program("TexturedBackgroundCircle", TexturedBackgroundCircleVariants),
		program("TexturedBackground", TexturedBackgroundVariants),
		program("CombineWithWaterLow", CombineWithWaterLowVariants),
		program("CombineWithWater", CombineWithWaterVariants),
		program("Combine", CombineVariants),
		program("Downsample", DownsampleVariants),
		program("Blur", BlurVariants),
		program("LightingMesh", LightingMeshVariants),
	};

	// The same rule of position holds here: Silhouette is 0, TileMapMeshBlur 1 and TileMapMeshXRay
	// 2.
	const Program PlayerViewportPrograms[std::uint32_t(PlayerViewportProgram::Count)] = {
		program("Silhouette", SilhouetteVariants),
		program("TileMapMeshBlur", TileMapMeshBlurVariants),
		program("TileMapMeshXRay", TileMapMeshXRayVariants),
	};
}

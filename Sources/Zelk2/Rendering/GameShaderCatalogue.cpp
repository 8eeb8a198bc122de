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
			const T* items;
			std::uint64_t count;
		};

		template<class T, std::uint64_t N>
		constexpr List<T> list(const T (&items)[N]) noexcept
		{
			return List<T>{items, N};
		}

		template<class T>
		constexpr List<T> none() noexcept
		{
			return List<T>{nullptr, 0};
		}

		constexpr Uniform uniform(const char* name, UniformType type, std::int32_t offset = 0, std::uint16_t arraySize = 0) noexcept
		{
			return Uniform{name, type, 0, arraySize, offset};
		}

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
		constexpr Uniform CombineUniforms[] = {
			uniform("uProjectionMatrix", UniformType::Mat4),
			uniform("uViewMatrix", UniformType::Mat4),
			uniform("uAmbientColor", UniformType::Vec4),
			uniform("uTime", UniformType::Float),
		};
		constexpr Uniform WaterUniforms[] = {
			uniform("uProjectionMatrix", UniformType::Mat4),
			uniform("uViewMatrix", UniformType::Mat4),
			uniform("uAmbientColor", UniformType::Vec4),
			uniform("uTime", UniformType::Float),
			uniform("uCameraPos", UniformType::Vec2),
			uniform("uWaterLevel", UniformType::Float),
		};
		constexpr Uniform BackgroundUniforms[] = {
			uniform("uProjectionMatrix", UniformType::Mat4),
			uniform("uViewMatrix", UniformType::Mat4),
			uniform("uViewSize", UniformType::Vec2),
			uniform("uCameraPos", UniformType::Vec2),
			uniform("uShift", UniformType::Vec2),
			uniform("uHorizonColor", UniformType::Vec4),
		};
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
		constexpr Uniform InstanceArrayMembers[] = {
			uniform("instances", UniformType::Struct, 0, BatchSizedArray),
		};
		constexpr UniformBlock InstanceBlock[] = {{"InstanceBlock", 112, 0, 5, InstanceMembers}};
		constexpr UniformBlock InstancesBlock[] = {{"InstancesBlock", 0, 112, 1, InstanceArrayMembers}};

		// Samplers with the texture units the game binds them to.
		constexpr Sampler TextureSamplers[] = {{"uTexture", 0, 0}};
		constexpr Sampler PaletteSamplers[] = {{"uTexture", 0, 0}, {"uTexturePalette", 1, 0}};
		constexpr Sampler CombineSamplers[] = {{"uTexture", 0, 0}, {"uTextureLighting", 1, 0}, {"uTextureBlurHalf", 2, 0}, {"uTextureBlurQuarter", 3, 0}};
		constexpr Sampler WaterSamplers[] = {
			{"uTexture", 0, 0}, {"uTextureLighting", 1, 0}, {"uTextureBlurHalf", 2, 0}, {"uTextureBlurQuarter", 3, 0}, {"uTextureNoise", 4, 0}};
		constexpr Sampler XRaySamplers[] = {{"uTexture", 0, 0}, {"uTextureMask", 2, 0}};
		constexpr Sampler XRayPaletteSamplers[] = {{"uTexture", 0, 0}, {"uTexturePalette", 1, 0}, {"uTextureMask", 2, 0}};
		constexpr Sampler BlurBehindSamplers[] = {{"uTexture", 0, 0}, {"uTextureBehind", 2, 0}, {"uTextureSharp", 3, 0}};
		constexpr Sampler BlurBehindPaletteSamplers[] = {{"uTexture", 0, 0}, {"uTexturePalette", 1, 0}, {"uTextureBehind", 2, 0}, {"uTextureSharp", 3, 0}};

		// Vertex attributes, in the order of their locations in the Vulkan build.
		constexpr Uniform MeshAttributes[] = {
			attribute("aPosition", UniformType::Vec2),
			attribute("aTexCoords", UniformType::Vec2),
			attribute("aColor", UniformType::Vec4),
		};
		constexpr Uniform BlurBehindAttributes[] = {
			attribute("aPosition", UniformType::Vec2),
			attribute("aTexCoords", UniformType::Vec2),
			attribute("aColor", UniformType::Vec4),
			attribute("aAxisY", UniformType::Float),
		};
		constexpr Uniform XRayAttributes[] = {
			attribute("aPosition", UniformType::Vec2),
			attribute("aTexCoords", UniformType::Vec2),
			attribute("aTexCoords1", UniformType::Vec2),
			attribute("aWeights", UniformType::Vec2),
			attribute("aColor", UniformType::Vec4),
		};

		constexpr ProgramVariant variant(const char* define, const char* vertex, const char* fragment, List<Uniform> uniforms, List<UniformBlock> blocks,
			List<Sampler> samplers, List<Uniform> attributes) noexcept
		{
			return ProgramVariant{define, define, vertex, fragment, uniforms.count, uniforms.items, blocks.count, blocks.items, samplers.count,
				samplers.items, attributes.count, attributes.items, nullptr, 0, nullptr, 0};
		}

		/** One instance drawn as a quad from the vertex number. */
		constexpr ProgramVariant sprite(const char* vertex, const char* fragment, List<Sampler> samplers, const char* define = "") noexcept
		{
			return variant(define, vertex, fragment, list(CameraUniforms), list(InstanceBlock), samplers, none<Uniform>());
		}

		/** Many instances in one draw, six vertices each. */
		constexpr ProgramVariant batched(const char* vertex, const char* fragment, List<Sampler> samplers, const char* define = "") noexcept
		{
			return variant(define, vertex, fragment, list(CameraUniforms), list(InstancesBlock), samplers, none<Uniform>());
		}

		/** A full-view quad with uniforms of its own. */
		constexpr ProgramVariant pass(const char* vertex, const char* fragment, List<Uniform> uniforms, List<Sampler> samplers, const char* define = "") noexcept
		{
			return variant(define, vertex, fragment, uniforms, list(InstanceBlock), samplers, none<Uniform>());
		}

		/** Vertices from a vertex buffer. */
		constexpr ProgramVariant mesh(const char* vertex, const char* fragment, List<Uniform> uniforms, List<Sampler> samplers, List<Uniform> attributes,
			const char* define = "") noexcept
		{
			return variant(define, vertex, fragment, uniforms, list(InstanceBlock), samplers, attributes);
		}

		constexpr ProgramVariant TouchCircleVariants[] = {sprite(Sources::TouchCircle_vert, Sources::TouchCircle_frag, none<Sampler>())};
		constexpr ProgramVariant TransitionVariants[] = {sprite(Sources::Transition_vert, Sources::Transition_frag, none<Sampler>())};
		constexpr ProgramVariant AntialiasingVariants[] = {sprite(Sources::Antialiasing_vert, Sources::Antialiasing_frag, list(TextureSamplers))};
		constexpr ProgramVariant ResizeCleanEdgeVariants[] = {sprite(Sources::ResizeCleanEdge_vert, Sources::ResizeCleanEdge_frag, list(TextureSamplers))};
		constexpr ProgramVariant ResizeSabrVariants[] = {sprite(Sources::ResizeSabr_vert, Sources::ResizeSabr_frag, list(TextureSamplers))};
		constexpr ProgramVariant ResizeMonochromeVariants[] = {sprite(Sources::ResizeMonochrome_vert, Sources::ResizeMonochrome_frag, list(TextureSamplers))};
		constexpr ProgramVariant ResizeCrtApertureGrilleVariants[] = {
			sprite(Sources::ResizeCrtApertureGrille_vert, Sources::ResizeCrtApertureGrille_frag, list(TextureSamplers))};
		constexpr ProgramVariant ResizeCrtShadowMaskVariants[] = {sprite(Sources::ResizeCrtShadowMask_vert, Sources::ResizeCrtShadowMask_frag, list(TextureSamplers))};
		constexpr ProgramVariant ResizeCrtScanlinesVariants[] = {sprite(Sources::ResizeCrtScanlines_vert, Sources::ResizeCrtScanlines_frag, list(TextureSamplers))};
		constexpr ProgramVariant Resize3xBrzVariants[] = {sprite(Sources::Resize3xBrz_vert, Sources::Resize3xBrz_frag, list(TextureSamplers))};
		constexpr ProgramVariant ResizeHQ2xVariants[] = {sprite(Sources::ResizeHQ2x_vert, Sources::ResizeHQ2x_frag, list(TextureSamplers))};
		constexpr ProgramVariant TileMapMeshPaletteVariants[] = {
			mesh(Sources::TileMapMeshPalette_vert, Sources::TileMapMeshPalette_frag, list(CameraUniforms), list(PaletteSamplers), list(MeshAttributes))};
		constexpr ProgramVariant TileMapMeshVariants[] = {
			mesh(Sources::TileMapMesh_vert, Sources::TileMapMesh_frag, list(CameraUniforms), list(TextureSamplers), list(MeshAttributes))};
		constexpr ProgramVariant BatchedShieldLightningVariants[] = {
			batched(Sources::BatchedShieldLightning_vert, Sources::BatchedShieldLightning_frag, list(TextureSamplers))};
		constexpr ProgramVariant ShieldLightningVariants[] = {sprite(Sources::ShieldLightning_vert, Sources::ShieldLightning_frag, list(TextureSamplers))};
		constexpr ProgramVariant BatchedShieldFireVariants[] = {batched(Sources::BatchedShieldFire_vert, Sources::BatchedShieldFire_frag, list(TextureSamplers))};
		constexpr ProgramVariant ShieldFireVariants[] = {sprite(Sources::ShieldFire_vert, Sources::ShieldFire_frag, list(TextureSamplers))};
		constexpr ProgramVariant BatchedOutlinePaletteVariants[] = {
			batched(Sources::BatchedOutlinePalette_vert, Sources::BatchedOutlinePalette_frag, list(PaletteSamplers))};
		constexpr ProgramVariant OutlinePaletteVariants[] = {sprite(Sources::OutlinePalette_vert, Sources::OutlinePalette_frag, list(PaletteSamplers))};
		constexpr ProgramVariant BatchedPaletteRemapVariants[] = {
			batched(Sources::BatchedPaletteRemap_vert, Sources::BatchedPaletteRemap_frag, list(PaletteSamplers))};
		constexpr ProgramVariant PaletteRemapVariants[] = {sprite(Sources::PaletteRemap_vert, Sources::PaletteRemap_frag, list(PaletteSamplers))};
		constexpr ProgramVariant BatchedFrozenMaskVariants[] = {
			batched(Sources::BatchedFrozenMask_vert, Sources::BatchedFrozenMask_frag, list(TextureSamplers)),
			batched(Sources::BatchedFrozenMask_USE_PALETTE_vert, Sources::BatchedFrozenMask_USE_PALETTE_frag, list(PaletteSamplers), UsePaletteDefine)};
		constexpr ProgramVariant FrozenMaskVariants[] = {sprite(Sources::FrozenMask_vert, Sources::FrozenMask_frag, list(TextureSamplers)),
			sprite(Sources::FrozenMask_USE_PALETTE_vert, Sources::FrozenMask_USE_PALETTE_frag, list(PaletteSamplers), UsePaletteDefine)};
		constexpr ProgramVariant BatchedPartialWhiteMaskVariants[] = {
			batched(Sources::BatchedPartialWhiteMask_vert, Sources::BatchedPartialWhiteMask_frag, list(TextureSamplers)),
			batched(Sources::BatchedPartialWhiteMask_USE_PALETTE_vert, Sources::BatchedPartialWhiteMask_USE_PALETTE_frag, list(PaletteSamplers),
				UsePaletteDefine)};
		constexpr ProgramVariant PartialWhiteMaskVariants[] = {sprite(Sources::PartialWhiteMask_vert, Sources::PartialWhiteMask_frag, list(TextureSamplers)),
			sprite(Sources::PartialWhiteMask_USE_PALETTE_vert, Sources::PartialWhiteMask_USE_PALETTE_frag, list(PaletteSamplers), UsePaletteDefine)};
		constexpr ProgramVariant BatchedWhiteMaskVariants[] = {
			batched(Sources::BatchedWhiteMask_vert, Sources::BatchedWhiteMask_frag, list(TextureSamplers)),
			batched(Sources::BatchedWhiteMask_USE_PALETTE_vert, Sources::BatchedWhiteMask_USE_PALETTE_frag, list(PaletteSamplers), UsePaletteDefine)};
		constexpr ProgramVariant WhiteMaskVariants[] = {sprite(Sources::WhiteMask_vert, Sources::WhiteMask_frag, list(TextureSamplers)),
			sprite(Sources::WhiteMask_USE_PALETTE_vert, Sources::WhiteMask_USE_PALETTE_frag, list(PaletteSamplers), UsePaletteDefine)};
		constexpr ProgramVariant BatchedOutlineVariants[] = {batched(Sources::BatchedOutline_vert, Sources::BatchedOutline_frag, list(TextureSamplers))};
		constexpr ProgramVariant OutlineVariants[] = {sprite(Sources::Outline_vert, Sources::Outline_frag, list(TextureSamplers))};
		constexpr ProgramVariant BatchedTintedVariants[] = {batched(Sources::BatchedTinted_vert, Sources::BatchedTinted_frag, list(TextureSamplers)),
			batched(Sources::BatchedTinted_USE_PALETTE_vert, Sources::BatchedTinted_USE_PALETTE_frag, list(PaletteSamplers), UsePaletteDefine)};
		constexpr ProgramVariant TintedVariants[] = {sprite(Sources::Tinted_vert, Sources::Tinted_frag, list(TextureSamplers)),
			sprite(Sources::Tinted_USE_PALETTE_vert, Sources::Tinted_USE_PALETTE_frag, list(PaletteSamplers), UsePaletteDefine)};
		constexpr ProgramVariant BatchedColorizedVariants[] = {batched(Sources::BatchedColorized_vert, Sources::BatchedColorized_frag, list(TextureSamplers))};
		constexpr ProgramVariant ColorizedVariants[] = {sprite(Sources::Colorized_vert, Sources::Colorized_frag, list(TextureSamplers))};
		constexpr ProgramVariant TexturedBackgroundCircleVariants[] = {
			pass(Sources::TexturedBackgroundCircle_vert, Sources::TexturedBackgroundCircle_frag, list(BackgroundUniforms), list(TextureSamplers)),
			pass(Sources::TexturedBackgroundCircle_DITHER_vert, Sources::TexturedBackgroundCircle_DITHER_frag, list(BackgroundUniforms), list(TextureSamplers),
				DitherDefine)};
		constexpr ProgramVariant TexturedBackgroundVariants[] = {
			pass(Sources::TexturedBackground_vert, Sources::TexturedBackground_frag, list(BackgroundUniforms), list(TextureSamplers)),
			pass(Sources::TexturedBackground_DITHER_vert, Sources::TexturedBackground_DITHER_frag, list(BackgroundUniforms), list(TextureSamplers), DitherDefine)};
		constexpr ProgramVariant CombineWithWaterLowVariants[] = {
			pass(Sources::CombineWithWaterLow_vert, Sources::CombineWithWaterLow_frag, list(WaterUniforms), list(CombineSamplers))};
		constexpr ProgramVariant CombineWithWaterVariants[] = {
			pass(Sources::CombineWithWater_vert, Sources::CombineWithWater_frag, list(WaterUniforms), list(WaterSamplers))};
		constexpr ProgramVariant CombineVariants[] = {pass(Sources::Combine_vert, Sources::Combine_frag, list(CombineUniforms), list(CombineSamplers))};
		constexpr ProgramVariant DownsampleVariants[] = {pass(Sources::Downsample_vert, Sources::Downsample_frag, list(DownsampleUniforms), list(TextureSamplers))};
		constexpr ProgramVariant BlurVariants[] = {pass(Sources::Blur_vert, Sources::Blur_frag, list(BlurUniforms), list(TextureSamplers))};
		constexpr ProgramVariant LightingMeshVariants[] = {
			mesh(Sources::LightingMesh_vert, Sources::LightingMesh_frag, list(CameraUniforms), none<Sampler>(), list(MeshAttributes))};

		constexpr ProgramVariant SilhouetteVariants[] = {
			mesh(Sources::Silhouette_vert, Sources::Silhouette_frag, list(CameraUniforms), list(TextureSamplers), list(MeshAttributes)),
			mesh(Sources::Silhouette_USE_PALETTE_vert, Sources::Silhouette_USE_PALETTE_frag, list(CameraUniforms), list(PaletteSamplers), list(MeshAttributes),
				UsePaletteDefine)};
		constexpr ProgramVariant TileMapMeshBlurVariants[] = {
			mesh(Sources::TileMapMeshBlur_vert, Sources::TileMapMeshBlur_frag, list(LayerEffectUniforms), list(BlurBehindSamplers), list(BlurBehindAttributes)),
			mesh(Sources::TileMapMeshBlur_USE_PALETTE_vert, Sources::TileMapMeshBlur_USE_PALETTE_frag, list(LayerEffectUniforms), list(BlurBehindPaletteSamplers),
				list(BlurBehindAttributes), UsePaletteDefine)};
		constexpr ProgramVariant TileMapMeshXRayVariants[] = {
			mesh(Sources::TileMapMeshXRay_vert, Sources::TileMapMeshXRay_frag, list(LayerEffectUniforms), list(XRaySamplers), list(XRayAttributes)),
			mesh(Sources::TileMapMeshXRay_USE_PALETTE_vert, Sources::TileMapMeshXRay_USE_PALETTE_frag, list(LayerEffectUniforms), list(XRayPaletteSamplers),
				list(XRayAttributes), UsePaletteDefine)};

		template<std::uint64_t N>
		constexpr Program program(const char* name, const ProgramVariant (&variants)[N]) noexcept
		{
			return Program{name, 0, N, variants};
		}
	}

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

	const Program PlayerViewportPrograms[std::uint32_t(PlayerViewportProgram::Count)] = {
		program("Silhouette", SilhouetteVariants),
		program("TileMapMeshBlur", TileMapMeshBlurVariants),
		program("TileMapMeshXRay", TileMapMeshXRayVariants),
	};
}

// The sprite effects and tile-layer programs of the game's shader catalogue, drawn on small
// framebuffers and checked against the numbers they are made of: the white masks' factors, the
// tint, the colouring, the palette lookup, the outline and the frozen rim; the shields, the tile
// meshes and the player viewports' special-layer programs for what they exist for.

#include "Zelk2/Rendering/GL/ShaderDrawing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace GameShaderTesting;
using ShaderCompiler::GameProgram;
using ShaderCompiler::GetGameProgram;
using ShaderCompiler::GetPlayerViewportProgram;
using ShaderCompiler::PlayerViewportProgram;
using ShaderCompiler::Program;

namespace
{
	using Colour = std::array<float, 4>;

	Colour colourOf(const Rgba& pixel)
	{
		return Colour{channel(pixel, 0), channel(pixel, 1), channel(pixel, 2), channel(pixel, 3)};
	}

	float greyOf(const Colour& c)
	{
		return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
	}

	/** A palette entry for every palette index: distinct colours, every seventh half transparent. */
	Rgba paletteEntry(std::int32_t index)
	{
		return Rgba{std::uint8_t(index & 0xFF), std::uint8_t((index >> 8) & 0xFF), std::uint8_t((index * 37) & 0xFF), std::uint8_t(index % 7 == 0 ? 128 : 255)};
	}

	Image paletteImage()
	{
		Image palette(256, 256);
		for (std::int32_t i = 0; i < 256 * 256; i++) {
			palette.at(i % 256, i / 256) = paletteEntry(i);
		}
		return palette;
	}

	/** What the palette programs see of an index texel: the palette colour with the texel's alpha applied. */
	Colour lookUp(const Rgba& indexTexel, float palOffset)
	{
		const std::int32_t index = std::int32_t(std::floor(palOffset + 0.5f)) + indexTexel[0];
		Colour colour = colourOf(paletteEntry(index));
		colour[3] *= channel(indexTexel, 3);
		return colour;
	}

	Rgba toRgba(const Colour& c)
	{
		return rgba(c[0], c[1], c[2], c[3]);
	}

	/** Four texels of a row: dark and mid greys to probe the white masks' factors, a colour, a half-transparent one. */
	Image spriteRow()
	{
		Image sprite(4, 1);
		sprite.at(0, 0) = rgba(0.05f, 0.05f, 0.05f);
		sprite.at(1, 0) = rgba(0.1f, 0.1f, 0.1f);
		sprite.at(2, 0) = rgba(0.8f, 0.3f, 0.1f);
		sprite.at(3, 0) = rgba(0.2f, 0.4f, 0.6f, 0.5f);
		return sprite;
	}

	/** Index texels of a row: indexes 3, 10, 200 and 255, the last half transparent. */
	Image indexRow()
	{
		Image sprite(4, 1);
		sprite.at(0, 0) = Rgba{3, 0, 0, 255};
		sprite.at(1, 0) = Rgba{10, 0, 0, 255};
		sprite.at(2, 0) = Rgba{200, 0, 0, 255};
		sprite.at(3, 0) = Rgba{255, 0, 0, 128};
		return sprite;
	}

	class SpriteEffectProgramsTest : public GLTesting::GLContextTest
	{
	protected:
		/**
			Draws a 4 x 1 sprite over a 4 x 1 target as two instances, the left half with `left` and
			the right half with `right` (one draw each, or one draw of both for a batched program).
		*/
		static Image drawHalves(GameProgram entry, const char* define, const Instance& left, const Instance& right)
		{
			TestTarget target(4, 1);
			ProgramDrawing drawing(GetGameProgram(entry), define);
			drawing.sampler("uTexture", 0);
			if (std::string(define) == "USE_PALETTE" || std::strstr(GetGameProgram(entry).name, "Palette") != nullptr) {
				drawing.sampler("uTexturePalette", 1);
			}
			Instance first = left;
			Instance second = right;
			first.across(-1.0f, 0.0f).withTexRect(0.5f, 0.0f, 1.0f, 0.0f);
			second.across(0.0f, 1.0f).withTexRect(0.5f, 0.5f, 1.0f, 0.0f);
			if (std::strstr(GetGameProgram(entry).name, "Batched") != nullptr) {
				drawing.draw({first, second});
			} else {
				drawing.draw(first);
				drawing.draw(second);
			}
			return target.read();
		}
	};

	TEST_F(SpriteEffectProgramsTest, MasksTintAndColouringComputeTheirFormulas)
	{
		using Formula = std::function<Colour(const Colour& texel, const Colour& colour)>;
		const Formula whiteMask = [](const Colour& t, const Colour& c) {
			const float level = std::min(greyOf(t) * 6.0f, 1.0f);
			return Colour{level * c[0], level * c[1], level * c[2], t[3] * c[3]};
		};
		const Formula partialWhiteMask = [](const Colour& t, const Colour& c) {
			const float level = std::min(greyOf(t) * 2.5f, 1.0f);
			return Colour{level * c[0], level * c[1], level * c[2], t[3] * c[3]};
		};
		const Formula tinted = [](const Colour& t, const Colour& c) {
			return Colour{t[0] + (c[0] - t[0]) * 0.45f, t[1] + (c[1] - t[1]) * 0.45f, t[2] + (c[2] - t[2]) * 0.45f, t[3] * c[3]};
		};
		// The colour's alpha scales like its channels: 0.5 keeps the texel's own.
		const Formula colorized = [](const Colour& t, const Colour& c) {
			const float grey = (t[0] + t[1] + t[2]) * 0.5f;
			auto unit = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
			return Colour{unit(grey * (1.0f + (c[0] - 0.5f) * 4.0f)), unit(grey * (1.0f + (c[1] - 0.5f) * 4.0f)), unit(grey * (1.0f + (c[2] - 0.5f) * 4.0f)),
				unit(t[3] * (1.0f + (c[3] - 0.5f) * 4.0f))};
		};
		struct Case
		{
			GameProgram program;
			const char* define;
			const Formula* formula;
		};
		const Case cases[] = {
			{GameProgram::WhiteMask, "", &whiteMask},
			{GameProgram::BatchedWhiteMask, "", &whiteMask},
			{GameProgram::WhiteMask, "USE_PALETTE", &whiteMask},
			{GameProgram::BatchedWhiteMask, "USE_PALETTE", &whiteMask},
			{GameProgram::PartialWhiteMask, "", &partialWhiteMask},
			{GameProgram::BatchedPartialWhiteMask, "", &partialWhiteMask},
			{GameProgram::PartialWhiteMask, "USE_PALETTE", &partialWhiteMask},
			{GameProgram::BatchedPartialWhiteMask, "USE_PALETTE", &partialWhiteMask},
			{GameProgram::Tinted, "", &tinted},
			{GameProgram::BatchedTinted, "", &tinted},
			{GameProgram::Tinted, "USE_PALETTE", &tinted},
			{GameProgram::BatchedTinted, "USE_PALETTE", &tinted},
			{GameProgram::Colorized, "", &colorized},
			{GameProgram::BatchedColorized, "", &colorized},
		};
		const Image palette = paletteImage();
		const TestTexture paletteTexture(palette);
		paletteTexture.bind(1);
		for (const Case& test : cases) {
			const bool paletted = std::string(test.define) == "USE_PALETTE";
			SCOPED_TRACE(std::string(GetGameProgram(test.program).name) + " " + test.define);
			const Image sprite = (paletted ? indexRow() : spriteRow());
			const TestTexture texture(sprite);
			texture.bind(0);
			Instance left;
			Instance right;
			left.withColor(1.0f, 1.0f, 1.0f, 1.0f).withPalOffset(256.0f * 5.0f);
			right.withColor(0.75f, 0.5f, 0.375f, 0.5f).withPalOffset(250.0f);
			const Image drawn = drawHalves(test.program, test.define, left, right);
			for (std::int32_t x = 0; x < 4; x++) {
				const Instance& instance = (x < 2 ? left : right);
				const Colour texel = (paletted ? lookUp(sprite.at(x, 0), instance.palOffset) : colourOf(sprite.at(x, 0)));
				const Colour colour{instance.color[0], instance.color[1], instance.color[2], instance.color[3]};
				EXPECT_TRUE(near(drawn.at(x, 0), toRgba((*test.formula)(texel, colour)), 2)) << "at " << x;
			}
		}
		EXPECT_TRUE(noGLError());
	}

	TEST_F(SpriteEffectProgramsTest, WhiteMasksSaturateAtTheirFactors)
	{
		// Grey 1/6 and 1/2.5 are where the two masks reach white; half of it gives half the level.
		struct Case
		{
			GameProgram program;
			float factor;
		};
		for (const Case& test : {Case{GameProgram::WhiteMask, 6.0f}, Case{GameProgram::PartialWhiteMask, 2.5f}}) {
			SCOPED_TRACE(GetGameProgram(test.program).name);
			Image sprite(4, 1);
			const float greys[4] = {0.5f / test.factor, 1.0f / test.factor, 1.5f / test.factor, 0.0f};
			for (std::int32_t x = 0; x < 4; x++) {
				sprite.at(x, 0) = rgba(greys[x], greys[x], greys[x]);
			}
			const TestTexture texture(sprite);
			texture.bind(0);
			const Image drawn = drawHalves(test.program, "", Instance{}, Instance{});
			EXPECT_TRUE(near(drawn.at(0, 0), rgba(0.5f, 0.5f, 0.5f), 2));
			EXPECT_TRUE(near(drawn.at(1, 0), rgba(1.0f, 1.0f, 1.0f), 2));
			EXPECT_TRUE(near(drawn.at(2, 0), rgba(1.0f, 1.0f, 1.0f)));
			EXPECT_TRUE(near(drawn.at(3, 0), rgba(0.0f, 0.0f, 0.0f)));
		}
	}

	TEST_F(SpriteEffectProgramsTest, ThePaletteLookupFollowsTheOffsetAcrossRows)
	{
		// palIndex = floor(palOffset + 0.5) + index; the entry at (palIndex mod 256, palIndex div 256);
		// its alpha times the index texel's.
		struct Case
		{
			float palOffset;
			std::uint8_t index;
			std::uint8_t alpha;
			std::int32_t entry;
		};
		const Case cases[] = {
			{0.0f, 10, 255, 10},
			{768.0f, 10, 255, 778},
			{250.0f, 10, 255, 260},
			{767.4f, 1, 255, 768},
			{767.6f, 1, 255, 769},
			{512.0f, 255, 255, 767},
			{0.0f, 14, 200, 14},
			{256.0f * 255.0f, 255, 255, 65535},
		};
		const TestTexture paletteTexture(paletteImage());
		paletteTexture.bind(1);
		for (const Case& test : cases) {
			SCOPED_TRACE("offset " + std::to_string(test.palOffset) + ", index " + std::to_string(test.index));
			Image sprite(4, 1, Rgba{test.index, 0, 0, test.alpha});
			const TestTexture texture(sprite);
			texture.bind(0);
			Rgba expected = paletteEntry(test.entry);
			expected[3] = toByte(channel(expected, 3) * float(test.alpha) / 255.0f);

			Instance instance;
			instance.withPalOffset(test.palOffset);
			for (const GameProgram program : {GameProgram::PaletteRemap, GameProgram::BatchedPaletteRemap}) {
				const Image drawn = drawHalves(program, "", instance, instance);
				EXPECT_TRUE(near(drawn.at(0, 0), expected)) << GetGameProgram(program).name;
				EXPECT_TRUE(near(drawn.at(3, 0), expected)) << GetGameProgram(program).name;
			}

			// The tile meshes read the same formula with the offset of their instance.
			TestTarget target(4, 1);
			ProgramDrawing mesh(GetGameProgram(GameProgram::TileMapMeshPalette));
			mesh.sampler("uTexture", 0);
			mesh.sampler("uTexturePalette", 1);
			const std::vector<float> quad = {-1, -1, 0, 0, 1, 1, 1, 1, 1, -1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,
				1, 1, 1, 1, -1, 1, 0, 1, 1, 1, 1, 1};
			mesh.drawMesh(quad, 32, {{"aPosition", 2, 0}, {"aTexCoords", 2, 8}, {"aColor", 4, 16}}, Instance(instance).atOrigin());
			EXPECT_TRUE(near(target.read().at(1, 0), expected)) << "TileMapMeshPalette";
		}
	}

	TEST_F(SpriteEffectProgramsTest, OutlinesSurroundTheSpriteByOneTexel)
	{
		// An opaque 2 x 2 block in the middle of an 8 x 8 sprite; the colour carries one texel and the outline's alpha.
		struct Case
		{
			GameProgram program;
			bool paletted;
		};
		const TestTexture paletteTexture(paletteImage());
		paletteTexture.bind(1);
		for (const Case& test : {Case{GameProgram::Outline, false}, Case{GameProgram::BatchedOutline, false}, Case{GameProgram::OutlinePalette, true},
				 Case{GameProgram::BatchedOutlinePalette, true}}) {
			SCOPED_TRACE(GetGameProgram(test.program).name);
			Image sprite(8, 8, Rgba{0, 0, 0, 0});
			const Rgba inside = (test.paletted ? Rgba{20, 0, 0, 255} : rgba(1.0f, 0.0f, 0.0f));
			for (std::int32_t y = 3; y <= 4; y++) {
				for (std::int32_t x = 3; x <= 4; x++) {
					sprite.at(x, y) = inside;
				}
			}
			const TestTexture texture(sprite);
			texture.bind(0);
			TestTarget target(8, 8);
			ProgramDrawing drawing(GetGameProgram(test.program));
			drawing.sampler("uTexture", 0);
			if (test.paletted) {
				drawing.sampler("uTexturePalette", 1);
			}
			drawing.draw(Instance{}.withColor(1.0f / 8.0f, 1.0f / 8.0f, 1.0f, 0.8f));
			const Image drawn = target.read();
			const Rgba insideColour = (test.paletted ? paletteEntry(20) : inside);
			for (std::int32_t y = 0; y < 8; y++) {
				for (std::int32_t x = 0; x < 8; x++) {
					const bool inBlock = (x >= 3 && x <= 4 && y >= 3 && y <= 4);
					const bool aside = !inBlock && x >= 2 && x <= 5 && y >= 2 && y <= 5;
					const Rgba expected = (inBlock ? insideColour : aside ? rgba(1.0f, 1.0f, 1.0f, 0.8f) : Rgba{0, 0, 0, 0});
					EXPECT_TRUE(near(drawn.at(x, y), expected)) << "at " << x << ", " << y;
				}
			}
		}
	}

	TEST_F(SpriteEffectProgramsTest, FreezingTurnsTheSpriteToIceAndGrowsARim)
	{
		for (const GameProgram program : {GameProgram::FrozenMask, GameProgram::BatchedFrozenMask}) {
			for (const char* define : {"", "USE_PALETTE"}) {
				SCOPED_TRACE(std::string(GetGameProgram(program).name) + " " + define);
				const bool paletted = std::string(define) == "USE_PALETTE";
				const TestTexture paletteTexture(paletteImage());
				paletteTexture.bind(1);
				Image sprite(8, 8, Rgba{0, 0, 0, 0});
				const Rgba pixels[4] = {rgba(0.9f, 0.2f, 0.1f), rgba(0.1f, 0.8f, 0.1f), rgba(0.5f, 0.5f, 0.5f), rgba(0.2f, 0.1f, 0.7f)};
				for (std::int32_t i = 0; i < 4; i++) {
					sprite.at(3 + i % 2, 3 + i / 2) = (paletted ? Rgba{std::uint8_t(30 + i), 0, 0, 255} : pixels[i]);
				}
				const TestTexture texture(sprite);
				texture.bind(0);
				for (const float progress : {0.0f, 1.0f}) {
					TestTarget target(8, 8);
					ProgramDrawing drawing(GetGameProgram(program), define);
					drawing.sampler("uTexture", 0);
					if (paletted) {
						drawing.sampler("uTexturePalette", 1);
					}
					drawing.draw(Instance{}.withColor(1.0f / 8.0f, 1.0f / 8.0f, 1.0f, progress));
					const Image drawn = target.read();
					for (std::int32_t i = 0; i < 4; i++) {
						const Rgba& pixel = drawn.at(3 + i % 2, 3 + i / 2);
						const Rgba original = (paletted ? paletteEntry(30 + i) : pixels[i]);
						if (progress == 0.0f) {
							// Not frozen yet: the sprite as it is.
							EXPECT_TRUE(near(pixel, original)) << i;
						} else {
							// Ice: blue above green above red, the sprite's coverage kept.
							EXPECT_GE(pixel[2], pixel[1]) << describe(pixel);
							EXPECT_GE(pixel[1], pixel[0]) << describe(pixel);
							EXPECT_EQ(pixel[3], original[3]);
						}
					}
					// The rim around the sprite grows with the progress; farther out nothing is drawn.
					EXPECT_TRUE(near(drawn.at(2, 2), progress == 0.0f ? Rgba{0, 0, 0, 0} : rgba(0.8f, 0.92f, 1.0f, 0.6f)));
					EXPECT_TRUE(near(drawn.at(5, 4), progress == 0.0f ? Rgba{0, 0, 0, 0} : rgba(0.8f, 0.92f, 1.0f, 0.6f)));
					EXPECT_EQ(drawn.at(1, 1)[3], 0);
				}
			}
		}
	}

	TEST_F(SpriteEffectProgramsTest, ShieldsAreRingsThatScrollTheirTexture)
	{
		// A grey noise texture, repeating, scrolled by the offsets in texRect.
		Image noise(16, 16);
		std::uint32_t seed = 12345;
		for (Rgba& pixel : noise.pixels) {
			seed = seed * 1103515245u + 12345u;
			const std::uint8_t grey = std::uint8_t((seed >> 16) & 0xFF);
			pixel = Rgba{grey, grey, grey, 255};
		}
		const TestTexture texture(noise, GL_NEAREST, GL_REPEAT);
		texture.bind(0);
		for (const GameProgram program : {GameProgram::ShieldFire, GameProgram::BatchedShieldFire, GameProgram::ShieldLightning, GameProgram::BatchedShieldLightning}) {
			SCOPED_TRACE(GetGameProgram(program).name);
			std::vector<Image> frames;
			for (const float scroll : {0.0f, 0.37f}) {
				TestTarget target(32, 32);
				ProgramDrawing drawing(GetGameProgram(program));
				drawing.sampler("uTexture", 0);
				drawing.draw(Instance{}.withColor(2.0f, 2.0f, 1.0f, 1.0f).withTexRect(scroll, -scroll, scroll * 0.5f, scroll));
				frames.push_back(target.read());
			}
			std::int32_t lit = 0;
			std::int32_t changed = 0;
			for (std::int32_t y = 0; y < 32; y++) {
				for (std::int32_t x = 0; x < 32; x++) {
					const float radius = std::hypot((float(x) + 0.5f) / 16.0f - 1.0f, (float(y) + 0.5f) / 16.0f - 1.0f);
					const std::uint8_t alpha = frames[0].at(x, y)[3];
					if (radius >= 1.0f || radius <= 0.1f) {
						// Nothing beyond the ring's outer edge, nor at its centre where the player shows.
						EXPECT_EQ(alpha, 0) << "at " << x << ", " << y;
					} else if (radius > 0.55f && radius < 0.75f) {
						lit += (alpha > 0 ? 1 : 0);
						changed += (frames[0].at(x, y) != frames[1].at(x, y) ? 1 : 0);
					}
				}
			}
			EXPECT_GT(lit, 100);
			EXPECT_GT(changed, 20);
		}
	}

	TEST_F(SpriteEffectProgramsTest, TileMeshesMultiplyTheTexelByTheVertexAndInstanceColours)
	{
		Image tiles(2, 1);
		tiles.at(0, 0) = rgba(0.8f, 0.6f, 0.4f, 1.0f);
		tiles.at(1, 0) = rgba(0.2f, 1.0f, 0.5f, 0.5f);
		const TestTexture texture(tiles);
		texture.bind(0);
		TestTarget target(2, 1);
		ProgramDrawing drawing(GetGameProgram(GameProgram::TileMapMesh));
		drawing.sampler("uTexture", 0);
		// Two triangles over the target, the vertex colour carrying a tile alpha of 0.5.
		std::vector<float> quad;
		const float corners[6][4] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {1, 1, 1, 1}, {-1, -1, 0, 0}, {1, 1, 1, 1}, {-1, 1, 0, 1}};
		for (const auto& corner : corners) {
			quad.insert(quad.end(), {corner[0], corner[1], corner[2], corner[3], 1.0f, 1.0f, 1.0f, 0.5f});
		}
		drawing.drawMesh(quad, 32, {{"aPosition", 2, 0}, {"aTexCoords", 2, 8}, {"aColor", 4, 16}}, Instance{}.atOrigin().withColor(0.5f, 1.0f, 1.0f, 1.0f));
		const Image drawn = target.read();
		EXPECT_TRUE(near(drawn.at(0, 0), rgba(0.4f, 0.6f, 0.4f, 0.5f)));
		EXPECT_TRUE(near(drawn.at(1, 0), rgba(0.1f, 1.0f, 0.5f, 0.25f)));
	}

	/** Six vertices of a quad over the whole target, `extra` floats after position and texture coordinates. */
	std::vector<float> fullQuad(const std::vector<float>& extra)
	{
		std::vector<float> vertices;
		const float corners[6][4] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {1, 1, 1, 1}, {-1, -1, 0, 0}, {1, 1, 1, 1}, {-1, 1, 0, 1}};
		for (const auto& corner : corners) {
			vertices.insert(vertices.end(), corner, corner + 4);
			vertices.insert(vertices.end(), extra.begin(), extra.end());
		}
		return vertices;
	}

	TEST_F(SpriteEffectProgramsTest, SilhouettesAreCoverageOnly)
	{
		const Program& silhouette = GetPlayerViewportProgram(PlayerViewportProgram::Silhouette);
		const TestTexture paletteTexture(paletteImage());
		paletteTexture.bind(1);
		for (const char* define : {"", "USE_PALETTE"}) {
			SCOPED_TRACE(define);
			const bool paletted = std::string(define) == "USE_PALETTE";
			Image sprite(2, 1);
			sprite.at(0, 0) = (paletted ? Rgba{3, 0, 0, 255} : rgba(0.9f, 0.5f, 0.1f, 1.0f));
			sprite.at(1, 0) = (paletted ? Rgba{8, 0, 0, 128} : rgba(0.2f, 0.7f, 0.3f, 0.5f));
			const TestTexture texture(sprite);
			texture.bind(0);
			TestTarget target(2, 1);
			ProgramDrawing drawing(silhouette, define);
			drawing.sampler("uTexture", 0);
			if (paletted) {
				drawing.sampler("uTexturePalette", 1);
			}
			// aColor: the palette offset (row 1) and the sprite's alpha.
			drawing.drawMesh(fullQuad({256.0f, 0.0f, 0.0f, 0.5f}), 32, {{"aPosition", 2, 0}, {"aTexCoords", 2, 8}, {"aColor", 4, 16}});
			const Image drawn = target.read();
			// Entry 256 + 3 = 259 is half transparent (every seventh is), entry 264 opaque.
			const float first = (paletted ? 128.0f / 255.0f : 1.0f);
			const float second = (paletted ? 128.0f / 255.0f : 0.5f);
			EXPECT_TRUE(near(drawn.at(0, 0), rgba(0.0f, 0.0f, 0.0f, first * 0.5f)));
			EXPECT_TRUE(near(drawn.at(1, 0), rgba(0.0f, 0.0f, 0.0f, second * 0.5f)));
		}
	}

	TEST_F(SpriteEffectProgramsTest, XRayTilesShowTheirMaskFrameWhereSomethingIsBehind)
	{
		const Program& xray = GetPlayerViewportProgram(PlayerViewportProgram::TileMapMeshXRay);
		const TestTexture paletteTexture(paletteImage());
		paletteTexture.bind(1);
		// The mask target: nothing behind on the left half, something on the right half.
		Image mask(8, 4);
		for (std::int32_t y = 0; y < 4; y++) {
			for (std::int32_t x = 4; x < 8; x++) {
				mask.at(x, y) = rgba(0.0f, 0.0f, 0.0f, 1.0f);
			}
		}
		const TestTexture maskTexture(mask);
		maskTexture.bind(2);
		for (const char* define : {"", "USE_PALETTE"}) {
			const bool paletted = std::string(define) == "USE_PALETTE";
			// The tile's current frame at texel 0, its mask frame at texel 1.
			Image atlas(2, 1);
			atlas.at(0, 0) = (paletted ? Rgba{1, 0, 0, 255} : rgba(1.0f, 0.0f, 0.0f));
			atlas.at(1, 0) = (paletted ? Rgba{2, 0, 0, 255} : rgba(0.0f, 1.0f, 0.0f));
			const TestTexture texture(atlas);
			texture.bind(0);
			const Rgba frame = (paletted ? paletteEntry(1) : atlas.at(0, 0));
			const Rgba masked = (paletted ? paletteEntry(2) : atlas.at(1, 0));
			struct Case
			{
				float frameWeight;
				float maskWeight;
				Rgba left;
				Rgba right;
			};
			for (const Case& test : {Case{1, 1, frame, masked}, Case{1, 0, frame, Rgba{0, 0, 0, 0}}, Case{0, 1, Rgba{0, 0, 0, 0}, masked}}) {
				SCOPED_TRACE(std::string(define) + " weights " + std::to_string(test.frameWeight) + ", " + std::to_string(test.maskWeight));
				TestTarget target(8, 4);
				ProgramDrawing drawing(xray, define);
				drawing.sampler("uTexture", 0);
				drawing.sampler("uTextureMask", 2);
				if (paletted) {
					drawing.sampler("uTexturePalette", 1);
				}
				drawing.set("uTargetSizeInv", {1.0f / 8.0f, 1.0f / 4.0f});
				// x, y, u, v, then the mask frame's u, v, the two weights and the colour.
				std::vector<float> vertices;
				const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
				for (const auto& corner : corners) {
					vertices.insert(vertices.end(), {corner[0], corner[1], 0.25f, 0.5f, 0.75f, 0.5f, test.frameWeight, test.maskWeight, 1, 1, 1, 1});
				}
				drawing.drawMesh(vertices, 48,
					{{"aPosition", 2, 0}, {"aTexCoords", 2, 8}, {"aTexCoords1", 2, 16}, {"aWeights", 2, 24}, {"aColor", 4, 32}});
				const Image drawn = target.read();
				// Premultiplied, for blending with (one, one minus source alpha).
				auto premultiplied = [](const Rgba& c) {
					const float a = channel(c, 3);
					return rgba(channel(c, 0) * a, channel(c, 1) * a, channel(c, 2) * a, a);
				};
				EXPECT_TRUE(near(drawn.at(1, 1), premultiplied(test.left)));
				EXPECT_TRUE(near(drawn.at(6, 2), premultiplied(test.right)));
			}
		}
	}

	TEST_F(SpriteEffectProgramsTest, BlurBehindTilesMirrorWhatLiesBehindAboutTheirAxis)
	{
		// The view is 4 x 64 pixels, y down; the camera maps it onto the framebuffer, whose row r
		// holds view row 63 - r. The tile run starts at view row 16, its axis.
		constexpr std::int32_t Height = 64;
		constexpr float AxisY = 16.0f;
		auto rowOf = [](std::int32_t viewRow) { return Height - 1 - viewRow; };
		const float projection[16] = {2.0f / 4.0f, 0, 0, 0, 0, -2.0f / float(Height), 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};

		const Program& blur = GetPlayerViewportProgram(PlayerViewportProgram::TileMapMeshBlur);
		const TestTexture paletteTexture(paletteImage());
		paletteTexture.bind(1);
		auto drawOver = [&](const char* define, const Image& tile, const Image& behind, const Image& sharp, float layerAlpha) {
			const TestTexture tileTexture(tile);
			const TestTexture behindTexture(behind);
			const TestTexture sharpTexture(sharp);
			tileTexture.bind(0);
			const bool paletted = std::string(define) == "USE_PALETTE";
			behindTexture.bind(paletted ? 2 : 2);
			sharpTexture.bind(3);
			TestTarget target(4, Height);
			ProgramDrawing drawing(blur, define);
			drawing.sampler("uTexture", 0);
			drawing.sampler("uTextureBehind", 2);
			drawing.sampler("uTextureSharp", 3);
			if (paletted) {
				drawing.sampler("uTexturePalette", 1);
			}
			drawing.set("uProjectionMatrix", {projection[0], projection[1], projection[2], projection[3], projection[4], projection[5], projection[6],
												 projection[7], projection[8], projection[9], projection[10], projection[11], projection[12], projection[13],
												 projection[14], projection[15]});
			drawing.set("uTargetSizeInv", {1.0f / 4.0f, 1.0f / float(Height)});
			// The tiles cover view rows 16 to 63; x, y, u, v, colour, axis y.
			std::vector<float> vertices;
			const float corners[6][2] = {{0, AxisY}, {4, AxisY}, {4, float(Height)}, {0, AxisY}, {4, float(Height)}, {0, float(Height)}};
			for (const auto& corner : corners) {
				vertices.insert(vertices.end(), {corner[0], corner[1], 0.5f, 0.5f, 1, 1, 1, layerAlpha, AxisY});
			}
			drawing.drawMesh(vertices, 36, {{"aPosition", 2, 0}, {"aTexCoords", 2, 8}, {"aColor", 4, 16}, {"aAxisY", 1, 32}});
			return target.read();
		};

		for (const char* define : {"", "USE_PALETTE"}) {
			SCOPED_TRACE(define);
			const bool paletted = std::string(define) == "USE_PALETTE";
			// Behind the layer: every view row its own colour.
			Image scene(4, Height);
			for (std::int32_t viewRow = 0; viewRow < Height; viewRow++) {
				for (std::int32_t x = 0; x < 4; x++) {
					scene.at(x, rowOf(viewRow)) = Rgba{std::uint8_t(viewRow * 4), std::uint8_t(255 - viewRow * 4), 100, 255};
				}
			}
			const Image clear(1, 1, paletted ? Rgba{0, 0, 0, 0} : Rgba{0, 0, 0, 0});
			// A clear tile shows the scene mirrored: view row 16 + k shows row 15 - k.
			const Image mirrored = drawOver(define, clear, scene, scene, 1.0f);
			for (std::int32_t k = 0; k < 16; k++) {
				EXPECT_TRUE(near(mirrored.at(1, rowOf(16 + k)), scene.at(1, rowOf(15 - k)), 2)) << "view row " << 16 + k;
			}
			// The mirror image is sharp at the axis and blurs out below it.
			const Image black(4, Height, rgba(0.0f, 0.0f, 0.0f));
			const Image white(4, Height, rgba(1.0f, 1.0f, 1.0f));
			const Image fading = drawOver(define, clear, black, white, 1.0f);
			EXPECT_GE(fading.at(0, rowOf(16))[0], 250);
			EXPECT_TRUE(near(fading.at(0, rowOf(40)), rgba(1.0f - 24.5f / 48.0f, 1.0f - 24.5f / 48.0f, 1.0f - 24.5f / 48.0f), 2));
			EXPECT_LE(fading.at(0, rowOf(63))[0], 4);
			// An opaque tile lies over it, the layer's alpha being the output's.
			const Image opaque(1, 1, paletted ? Rgba{3, 0, 0, 255} : rgba(0.2f, 0.4f, 0.6f));
			const Rgba tileColour = (paletted ? paletteEntry(3) : opaque.at(0, 0));
			const Image covered = drawOver(define, opaque, scene, scene, 0.5f);
			EXPECT_TRUE(near(covered.at(2, rowOf(30)), Rgba{tileColour[0], tileColour[1], tileColour[2], 128}));
		}
	}
}

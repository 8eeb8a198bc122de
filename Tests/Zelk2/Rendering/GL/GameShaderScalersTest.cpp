// The programs that bring the finished frame to the window, drawn from small test images and
// checked for what each exists for: the pixel-art scalers keep straight edges sharp and smooth
// diagonal ones (clean-edge without making a colour of its own), the monochrome screen has four
// shades dithered in a pattern of four pixels, the CRT filters lay their masks and scanlines over
// the picture, and the antialias stage resamples without losing what it resamples.

#include "Zelk2/Rendering/GL/ShaderDrawing.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace GameShaderTesting;
using ShaderCompiler::GameProgram;
using ShaderCompiler::GetGameProgram;

namespace
{
	class RescaleProgramsTest : public GLTesting::GLContextTest
	{
	protected:
		/** Draws `source` (its pixel grid `source`'s own size) onto a `width` x `height` framebuffer through `program`. */
		static Image drawScaled(GameProgram program, const Image& source, std::int32_t width, std::int32_t height)
		{
			const TestTexture texture(source);
			texture.bind(0);
			TestTarget target(width, height);
			ProgramDrawing drawing(GetGameProgram(program));
			drawing.sampler("uTexture", 0);
			drawing.draw(Instance{}.withTexRect(float(source.width), float(source.height), 0.0f, 0.0f));
			return target.read();
		}

		/** `source` made `factor` times larger by repeating every pixel. */
		static Image nearest(const Image& source, std::int32_t factor)
		{
			Image result(source.width * factor, source.height * factor);
			for (std::int32_t y = 0; y < result.height; y++) {
				for (std::int32_t x = 0; x < result.width; x++) {
					result.at(x, y) = source.at(x / factor, y / factor);
				}
			}
			return result;
		}

		static Image transposed(const Image& source)
		{
			Image result(source.height, source.width);
			for (std::int32_t y = 0; y < source.height; y++) {
				for (std::int32_t x = 0; x < source.width; x++) {
					result.at(y, x) = source.at(x, y);
				}
			}
			return result;
		}

		/** Black above the diagonal, white below it, as a staircase of whole pixels. */
		static Image staircase(std::int32_t size)
		{
			Image image(size, size);
			for (std::int32_t y = 0; y < size; y++) {
				for (std::int32_t x = 0; x < size; x++) {
					image.at(x, y) = (x + y < size ? rgba(0.0f, 0.0f, 0.0f) : rgba(1.0f, 1.0f, 1.0f));
				}
			}
			return image;
		}

		/** Red on the left half, blue on the right: one straight vertical edge. */
		static Image verticalEdge(std::int32_t size)
		{
			Image image(size, size);
			for (std::int32_t y = 0; y < size; y++) {
				for (std::int32_t x = 0; x < size; x++) {
					image.at(x, y) = (x < size / 2 ? rgba(0.8f, 0.1f, 0.1f) : rgba(0.1f, 0.2f, 0.9f));
				}
			}
			return image;
		}
	};

	constexpr GameProgram PixelArtScalers[] = {GameProgram::ResizeHQ2x, GameProgram::Resize3xBrz, GameProgram::ResizeSabr, GameProgram::ResizeCleanEdge};

	TEST_F(RescaleProgramsTest, PixelArtScalersKeepFlatAreasAndStraightEdgesAsTheyAre)
	{
		for (const GameProgram program : PixelArtScalers) {
			SCOPED_TRACE(GetGameProgram(program).name);
			const Image flat(8, 8, rgba(0.3f, 0.6f, 0.2f));
			EXPECT_EQ(drawScaled(program, flat, 24, 24).pixels, nearest(flat, 3).pixels);
			// A straight edge comes out exactly as a larger copy: sharp, no colour in between.
			for (const Image& edge : {verticalEdge(8), transposed(verticalEdge(8))}) {
				EXPECT_EQ(drawScaled(program, edge, 48, 48).pixels, nearest(edge, 6).pixels);
			}
		}
	}

	TEST_F(RescaleProgramsTest, PixelArtScalersSmoothDiagonalEdgesOnlyAlongTheEdge)
	{
		const Image stairs = staircase(8);
		for (const GameProgram program : PixelArtScalers) {
			SCOPED_TRACE(GetGameProgram(program).name);
			const Image drawn = drawScaled(program, stairs, 48, 48);
			const Image blocky = nearest(stairs, 6);
			std::int32_t changed = 0;
			for (std::int32_t y = 0; y < 48; y++) {
				for (std::int32_t x = 0; x < 48; x++) {
					if (drawn.at(x, y) != blocky.at(x, y)) {
						changed++;
						// Only source pixels on the staircase's steps change.
						const std::int32_t step = x / 6 + y / 6;
						EXPECT_TRUE(step == 7 || step == 8) << "at " << x << ", " << y;
					}
				}
			}
			EXPECT_GT(changed, 8 * 6) << "the steps are smoothed";
			// The staircase is its own mirror image across the diagonal, and so is the result.
			EXPECT_EQ(transposed(drawn).pixels, drawn.pixels);
		}
	}

	TEST_F(RescaleProgramsTest, HQ2xAndThreeXBrzWorkOnGridsOfTwoAndThreeOutputPixels)
	{
		struct Case
		{
			GameProgram program;
			std::int32_t grid;
		};
		const Image stairs = staircase(8);
		for (const Case& test : {Case{GameProgram::ResizeHQ2x, 2}, Case{GameProgram::Resize3xBrz, 3}}) {
			SCOPED_TRACE(GetGameProgram(test.program).name);
			// Twice the scaler's own size: every output pixel of its grid covers 2 x 2 window pixels.
			const Image own = drawScaled(test.program, stairs, 8 * test.grid, 8 * test.grid);
			const Image twice = drawScaled(test.program, stairs, 16 * test.grid, 16 * test.grid);
			EXPECT_EQ(twice.pixels, nearest(own, 2).pixels);
			EXPECT_GT(own.colours().size(), 2u);
		}
	}

	TEST_F(RescaleProgramsTest, CleanEdgeMakesNoColourOfItsOwn)
	{
		// Three colours: a disc, a shallow slope and a lone dot.
		const Rgba colours[3] = {rgba(0.1f, 0.1f, 0.3f), rgba(0.9f, 0.7f, 0.2f), rgba(0.3f, 0.8f, 0.4f)};
		Image source(12, 12, colours[0]);
		for (std::int32_t y = 0; y < 12; y++) {
			for (std::int32_t x = 0; x < 12; x++) {
				const float dx = float(x) - 5.5f;
				const float dy = float(y) - 5.5f;
				if (dx * dx + dy * dy < 16.0f) {
					source.at(x, y) = colours[1];
				}
				if (x + 2 * y > 26) {
					source.at(x, y) = colours[2];
				}
			}
		}
		source.at(10, 1) = colours[1];
		const Image drawn = drawScaled(GameProgram::ResizeCleanEdge, source, 60, 60);
		EXPECT_EQ(drawn.colours(), source.colours());
		const Image blocky = nearest(source, 5);
		std::int32_t changed = 0;
		for (std::size_t i = 0; i < drawn.pixels.size(); i++) {
			changed += (drawn.pixels[i] != blocky.pixels[i] ? 1 : 0);
		}
		EXPECT_GT(changed, 0);
		// The lone dot stays a square.
		for (std::int32_t y = 0; y < 15; y++) {
			for (std::int32_t x = 45; x < 60; x++) {
				EXPECT_EQ(drawn.at(x, y), blocky.at(x, y)) << "around the dot at " << x << ", " << y;
			}
		}

		// A checkerboard is a pattern, not edges: inside it nothing changes.
		Image checkerboard(8, 8);
		for (std::int32_t y = 0; y < 8; y++) {
			for (std::int32_t x = 0; x < 8; x++) {
				checkerboard.at(x, y) = colours[(x + y) % 2];
			}
		}
		const Image checked = drawScaled(GameProgram::ResizeCleanEdge, checkerboard, 40, 40);
		const Image checkedBlocky = nearest(checkerboard, 5);
		for (std::int32_t y = 5; y < 35; y++) {
			for (std::int32_t x = 5; x < 35; x++) {
				EXPECT_EQ(checked.at(x, y), checkedBlocky.at(x, y)) << "checkerboard at " << x << ", " << y;
			}
		}
	}

	TEST_F(RescaleProgramsTest, MonochromeHasFourShadesDitheredEveryFourPixels)
	{
		const std::set<Rgba> shades = {rgba(0.059f, 0.220f, 0.059f), rgba(0.188f, 0.384f, 0.188f), rgba(0.545f, 0.675f, 0.059f), rgba(0.608f, 0.737f, 0.059f)};
		// A gradient over every luma: the four shades and nothing else.
		Image gradient(32, 32);
		for (std::int32_t y = 0; y < 32; y++) {
			for (std::int32_t x = 0; x < 32; x++) {
				const float level = float(y * 32 + x) / 1023.0f;
				gradient.at(x, y) = rgba(level, level, level);
			}
		}
		EXPECT_EQ(drawScaled(GameProgram::ResizeMonochrome, gradient, 32, 32).colours(), shades);

		// Black and white are the darkest and the lightest shade.
		EXPECT_EQ(drawScaled(GameProgram::ResizeMonochrome, Image(8, 8, rgba(0.0f, 0.0f, 0.0f)), 8, 8).colours(), std::set<Rgba>{*shades.begin()});

		// A grey 3/16 of the way between two shades becomes a pattern of exactly those two, repeating
		// every four source pixels both ways and no sooner.
		const Image grey(16, 16, rgba(0.3958f, 0.3958f, 0.3958f));
		const Image dithered = drawScaled(GameProgram::ResizeMonochrome, grey, 16, 16);
		EXPECT_EQ(dithered.colours().size(), 2u);
		bool repeatsEveryTwo = true;
		for (std::int32_t y = 0; y < 16; y++) {
			for (std::int32_t x = 0; x < 16; x++) {
				EXPECT_EQ(dithered.at(x, y), dithered.at((x + 4) % 16, y));
				EXPECT_EQ(dithered.at(x, y), dithered.at(x, (y + 4) % 16));
				repeatsEveryTwo &= (dithered.at(x, y) == dithered.at((x + 2) % 16, y) && dithered.at(x, y) == dithered.at(x, (y + 2) % 16));
			}
		}
		EXPECT_FALSE(repeatsEveryTwo);
		// The pattern belongs to the source's pixels: drawn twice as large, each covers 2 x 2.
		EXPECT_EQ(drawScaled(GameProgram::ResizeMonochrome, grey, 32, 32).pixels, nearest(dithered, 2).pixels);
	}

	TEST_F(RescaleProgramsTest, ScanlinesDarkenEveryThirdRowAndBrightenTheOthers)
	{
		// Every row its own colour, drawn at its own size.
		Image source(4, 12);
		for (std::int32_t y = 0; y < 12; y++) {
			for (std::int32_t x = 0; x < 4; x++) {
				source.at(x, y) = rgba(0.3f + 0.04f * float(y), 0.5f, 0.2f + 0.03f * float(y));
			}
		}
		const Image drawn = drawScaled(GameProgram::ResizeCrtScanlines, source, 4, 12);
		for (std::int32_t y = 0; y < 12; y++) {
			const Rgba& here = source.at(1, y);
			Rgba expected{};
			if (y % 3 == 2) {
				// A quarter of the sum of this row and the next.
				const Rgba& next = source.at(1, std::min(y + 1, 11));
				for (std::size_t c = 0; c < 3; c++) {
					expected[c] = toByte((channel(here, int(c)) + channel(next, int(c))) * 0.25f);
				}
			} else {
				// 10 % more luma in YIQ.
				const float r = channel(here, 0);
				const float g = channel(here, 1);
				const float b = channel(here, 2);
				const float luma = (0.299f * r + 0.587f * g + 0.114f * b) * 1.1f;
				const float i = 0.596f * r - 0.274f * g - 0.322f * b;
				const float q = 0.211f * r - 0.523f * g + 0.312f * b;
				expected = rgba(luma + 0.956f * i + 0.621f * q, luma - 0.272f * i - 0.647f * q, luma - 1.106f * i + 1.703f * q);
			}
			expected[3] = 255;
			EXPECT_TRUE(near(drawn.at(2, y), expected, 2)) << "row " << y;
		}
	}

	/** The channel that shines most in a pixel. */
	int dominant(const Rgba& pixel)
	{
		return int(std::max_element(pixel.begin(), pixel.begin() + 3) - pixel.begin());
	}

	TEST_F(RescaleProgramsTest, CrtMasksLayTheirPhosphorPatternOverThePicture)
	{
		const Image grey(8, 8, rgba(0.5f, 0.5f, 0.5f));
		const Image grille = drawScaled(GameProgram::ResizeCrtApertureGrille, grey, 24, 24);
		const Image shadow = drawScaled(GameProgram::ResizeCrtShadowMask, grey, 24, 24);
		for (std::int32_t y = 0; y < 24; y++) {
			for (std::int32_t x = 0; x < 24; x++) {
				// The grille: red, green and blue stripes one pixel wide, over every row.
				EXPECT_EQ(dominant(grille.at(x, y)), x % 3) << x << ", " << y;
				// The shadow mask: triads of three pixels, every pair of rows shifted against the one before.
				EXPECT_EQ(dominant(shadow.at(x, y)), (x + ((y / 2) % 2) * 2) % 3) << x << ", " << y;
			}
		}
		// The beam leaves darker gaps between the scanlines: three window rows per source line here.
		std::int32_t brightest = 0;
		std::int32_t darkest = 255;
		for (std::int32_t y = 0; y < 24; y++) {
			brightest = std::max<std::int32_t>(brightest, grille.at(0, y)[0]);
			darkest = std::min<std::int32_t>(darkest, grille.at(0, y)[0]);
		}
		EXPECT_GT(brightest - darkest, 30);
		for (std::int32_t y = 0; y + 3 < 24; y++) {
			EXPECT_TRUE(near(grille.at(0, y), grille.at(0, y + 3), 1)) << "row " << y;
		}
		// A black picture stays black under either mask.
		const Image black(8, 8, rgba(0.0f, 0.0f, 0.0f));
		EXPECT_EQ(drawScaled(GameProgram::ResizeCrtShadowMask, black, 24, 24).colours(), std::set<Rgba>{rgba(0.0f, 0.0f, 0.0f)});
	}

	TEST_F(RescaleProgramsTest, AntialiasingResamplesWithoutLosingThePicture)
	{
		// At its own size the picture comes out unchanged.
		Image source(8, 8);
		std::uint32_t seed = 7;
		for (Rgba& pixel : source.pixels) {
			for (std::size_t c = 0; c < 3; c++) {
				seed = seed * 1103515245u + 12345u;
				pixel[c] = std::uint8_t((seed >> 16) & 0xFF);
			}
			pixel[3] = 255;
		}
		const Image same = drawScaled(GameProgram::Antialiasing, source, 8, 8);
		for (std::size_t i = 0; i < source.pixels.size(); i++) {
			EXPECT_TRUE(near(same.pixels[i], source.pixels[i])) << i;
		}

		// A ramp stays a ramp when drawn four times as large, away from the borders.
		Image ramp(8, 2);
		for (std::int32_t x = 0; x < 8; x++) {
			ramp.at(x, 0) = ramp.at(x, 1) = rgba(0.1f + 0.1f * float(x), 0.5f, 0.9f - 0.1f * float(x));
		}
		const Image large = drawScaled(GameProgram::Antialiasing, ramp, 32, 8);
		for (std::int32_t x = 8; x < 24; x++) {
			const float position = (float(x) + 0.5f) / 4.0f - 0.5f;
			EXPECT_TRUE(near(large.at(x, 4), rgba(0.1f + 0.1f * position, 0.5f, 0.9f - 0.1f * position), 2)) << "at " << x;
		}
	}
}

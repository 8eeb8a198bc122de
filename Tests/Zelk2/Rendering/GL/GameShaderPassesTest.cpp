// The programs of the level's render passes and of the user interface, drawn on small framebuffers:
// the blur's weights and offsets, the downsampling, the combination of light, blur and ambient
// colour with and without water, the lights, the circular transition, the touch controls' rings
// and the textured backgrounds.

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
	using Colour = std::array<float, 4>;

	// Cubic Hermite ramp matching GLSL's smoothstep: 0 up to edge0, 1 from edge1 on, level at both
	// ends. With edges 0.482 and 0.5, x = 0.491 gives t = 0.5 and so 0.5. The edges must differ,
	// since their difference is the divisor.
	float smoothStep(float edge0, float edge1, float x)
	{
		const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
		return t * t * (3.0f - 2.0f * t);
	}

	Rgba toRgba(const Colour& c)
	{
		return rgba(c[0], c[1], c[2], c[3]);
	}

	// Adds nothing to the GL context fixture; it names the suite and is the base of the background
	// tests further down.
	class RenderPassProgramsTest : public GLTesting::GLContextTest
	{
	};

	// Each outer weight is shared between two texels by the fraction of its offset: 0.3162 at
	// 1.3846 splits into 0.6154 * 0.3162 = 0.1946 and 0.3846 * 0.3162 = 0.1216. The centre tap
	// plus twice the other four comes to 1, so the blur keeps the overall brightness.
	TEST_F(RenderPassProgramsTest, BlurSpreadsAnImpulseIntoTheNineTapGaussian)
	{
		// The weights 0.2270270270, 0.3162162162 and 0.0702702703 at 0, 1.3846153846 and
		// 3.2307692308 texels, read between texels with linear filtering, are the nine taps
		// 0.2270, 0.1946, 0.1216, 0.0541 and 0.0162 at 0 to 4 texels.
		const float taps[5] = {0.2270270270f, 0.1945945946f, 0.1216216216f, 0.0540540541f, 0.0162162162f};
		struct Case
		{
			float directionX;
			float directionY;
		};
		for (const Case& test : {Case{1.0f, 0.0f}, Case{0.0f, 1.0f}}) {
			const bool horizontal = test.directionX > 0.0f;
			SCOPED_TRACE(horizontal ? "horizontal" : "vertical");
			// The image is long only along the blur. With the impulse at 8, the checked positions
			// run from 2 to 14 and stay clear of the borders, so the texture's wrapping has no say
			// in the result.
			const std::int32_t width = (horizontal ? 16 : 4);
			const std::int32_t height = (horizontal ? 4 : 16);
			Image impulse(width, height, rgba(0.0f, 0.0f, 0.0f, 0.0f));
			// The impulse is a line across the whole short side. A blur along the long side
			// therefore leaves all lines alike, and reading a single one below is enough.
			for (std::int32_t i = 0; i < 4; i++) {
				impulse.at(horizontal ? 8 : i, horizontal ? i : 8) = rgba(1.0f, 1.0f, 1.0f, 1.0f);
			}
			// Linear filtering is part of the algorithm. With nearest filtering a read at 1.3846
			// texels would put the whole 0.3162 on one texel instead of sharing it between two.
			const TestTexture texture(impulse, GL_LINEAR);
			texture.bind(0);
			TestTarget target(width, height);
			ProgramDrawing blur(GetGameProgram(GameProgram::Blur));
			blur.sampler("uTexture", 0);
			blur.set("uPixelOffset", {1.0f / float(width), 1.0f / float(height)});
			blur.set("uDirection", {test.directionX, test.directionY});
			blur.draw(Instance{});
			const Image drawn = target.read();
			// Going two texels past the last tap also checks that the kernel ends there.
			for (std::int32_t d = -6; d <= 6; d++) {
				const float expected = (std::abs(d) <= 4 ? taps[std::abs(d)] : 0.0f);
				const Rgba& pixel = drawn.at(horizontal ? 8 + d : 1, horizontal ? 2 : 8 + d);
				EXPECT_TRUE(near(pixel, rgba(expected, expected, expected, expected), 2)) << "at " << d;
			}
		}
	}

	TEST_F(RenderPassProgramsTest, DownsampleAveragesFourTexelsOnePixelOffsetApart)
	{
		// The noise comes from a fixed seed, and the unsigned multiplication wraps by definition,
		// so each run compares the same bytes. All four channels differ, which would expose
		// swapped or uneven ones.
		Image source(8, 8);
		std::uint32_t seed = 99;
		for (Rgba& pixel : source.pixels) {
			for (std::uint8_t& c : pixel) {
				seed = seed * 1103515245u + 12345u;
				c = std::uint8_t((seed >> 16) & 0xFF);
			}
		}
		const TestTexture texture(source);
		texture.bind(0);
		TestTarget target(8, 8);
		ProgramDrawing downsample(GetGameProgram(GameProgram::Downsample));
		downsample.sampler("uTexture", 0);
		downsample.set("uPixelOffset", {1.0f / 8.0f, 1.0f / 8.0f});
		downsample.draw(Instance{});
		const Image drawn = target.read();
		// The last row and column are left out because their right and lower neighbours would lie
		// outside the source. The target has the size of the source, so pixel (x, y) can be
		// compared with the block starting at texel (x, y).
		for (std::int32_t y = 0; y < 7; y++) {
			for (std::int32_t x = 0; x < 7; x++) {
				Rgba expected{};
				for (std::size_t c = 0; c < 4; c++) {
					// Summed as int, since four bytes reach 1020. The division comes last, so
					// rounding happens once: a sum of 2 gives 0.5 and becomes 1.
					const int sum = source.at(x, y)[c] + source.at(x + 1, y)[c] + source.at(x, y + 1)[c] + source.at(x + 1, y + 1)[c];
					expected[c] = std::uint8_t(std::lround(float(sum) / 4.0f));
				}
				EXPECT_TRUE(near(drawn.at(x, y), expected)) << "at " << x << ", " << y;
			}
		}
	}

	/** The combination of the scene with its light, blur and ambient colour, for uniform textures. */
	Colour combined(const Colour& scene, const Colour& light, const Colour& half, const Colour& quarter, const Colour& ambient)
	{
		// The mean of the two blurs' luminances. For the blurs used below the channel sums are
		// 0.8, 0.6 and 1.2, so the grey is (0.2392 + 0.3522 + 0.1368) / 2 = 0.364.
		const float grey = ((half[0] + quarter[0]) * 0.299f + (half[1] + quarter[1]) * 0.587f + (half[2] + quarter[2]) * 0.114f) * 0.5f;
		// The darker the light's red, the more blur; a low ambient alpha strengthens it. The floor
		// of 0.35 limits that and keeps the divisor above zero: red 0.2 with ambient alpha 0.1
		// gives 0.8 / 0.592 = 1.35, clamped to 1, while red 0.5 with alpha 0.5 gives 0.707.
		const float blurAmount = std::clamp((1.0f - light[0]) / std::sqrt(std::max(ambient[3], 0.35f)), 0.0f, 1.0f);
		Colour result{0, 0, 0, 1};
		for (std::size_t c = 0; c < 3; c++) {
			// The light's green scales the scene, and whatever exceeds 0.7 is added on top, so
			// that even black parts brighten. Scene 0.3 with green 0.9 becomes 0.3 * 1.9 + 0.2 =
			// 0.77.
			const float lit = scene[c] * (1.0f + light[1]) + std::max(light[1] - 0.7f, 0.0f);
			const float blurred = lit + (grey - lit) * blurAmount;
			// The ambient colour is mixed in after the blur, so at red 0 it replaces everything
			// and the result is the ambient colour itself. Continuing the example at red 0.5 and
			// ambient 0.1: 0.77 blurs to 0.483, then fades to 0.29.
			result[c] = blurred + (ambient[c] - blurred) * (1.0f - light[0]);
		}
		return result;
	}

	/** A combine program's samplers on units 0 to 3: scene, light, both blurs; the animated water's noise on unit 4. */
	void combineSamplers(ProgramDrawing& drawing, GameProgram program)
	{
		// This only tells the program which units to read. The caller has to bind the matching
		// textures to the same units, in this order.
		drawing.sampler("uTexture", 0);
		drawing.sampler("uTextureLighting", 1);
		drawing.sampler("uTextureBlurHalf", 2);
		drawing.sampler("uTextureBlurQuarter", 3);
		if (program == GameProgram::CombineWithWater) {
			drawing.sampler("uTextureNoise", 4);
		}
	}

	// Every texture is a single colour, so the position of a read does not matter and one expected
	// colour from combined() serves the whole target. Only the water makes rows differ.
	TEST_F(RenderPassProgramsTest, CombineLightsTheSceneAndFadesTheDarkIntoBlurAndAmbientColour)
	{
		struct Case
		{
			const char* what;
			Colour scene;
			// Red is the light's intensity and green its brightness; combined() does not read blue
			// or alpha.
			Colour light;
			Colour ambient;
		};
		const Colour half{0.6f, 0.2f, 0.4f, 1.0f};
		const Colour quarter{0.2f, 0.4f, 0.8f, 1.0f};
		const Case cases[] = {
			{"fully lit", {0.3f, 0.5f, 0.7f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}, {0.1f, 0.1f, 0.2f, 0.5f}},
			{"half lit and bright", {0.3f, 0.2f, 0.1f, 1.0f}, {0.5f, 0.9f, 0.0f, 1.0f}, {0.1f, 0.1f, 0.2f, 0.5f}},
			{"a dim place in a dark level", {0.3f, 0.5f, 0.7f, 1.0f}, {0.2f, 0.1f, 0.0f, 1.0f}, {0.05f, 0.0f, 0.1f, 0.1f}},
			{"no light", {0.3f, 0.5f, 0.7f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {0.2f, 0.3f, 0.4f, 0.8f}},
		};
		for (const Case& test : cases) {
			SCOPED_TRACE(test.what);
			const TestTexture scene(Image(4, 4, toRgba(test.scene)));
			const TestTexture light(Image(4, 4, toRgba(test.light)));
			const TestTexture blurHalf(Image(4, 4, toRgba(half)));
			const TestTexture blurQuarter(Image(4, 4, toRgba(quarter)));
			const TestTexture noise(Image(4, 4, rgba(0.5f, 0.5f, 0.5f)));
			scene.bind(0);
			light.bind(1);
			blurHalf.bind(2);
			blurQuarter.bind(3);
			noise.bind(4);
			const Colour expected = combined(test.scene, test.light, half, quarter, test.ambient);
			const Colour water{0.4f, 0.6f, 0.8f, 1.0f};

			for (const GameProgram program : {GameProgram::Combine, GameProgram::CombineWithWaterLow, GameProgram::CombineWithWater}) {
				SCOPED_TRACE(GetGameProgram(program).name);
				const bool withWater = (program != GameProgram::Combine);
				// Without water in view (its level below the view), under water everywhere, and the
				// line in the middle of the view.
				const std::vector<float> levels = (withWater ? std::vector<float>{2.0f, -1.0f, 0.5f} : std::vector<float>{0.0f});
				// The single level of plain Combine just gives the loop one pass; the uniform is
				// set for the water programs alone.
				for (const float level : levels) {
					SCOPED_TRACE("water level " + std::to_string(level));
					TestTarget target(4, 8);
					ProgramDrawing drawing(GetGameProgram(program));
					combineSamplers(drawing, program);
					drawing.set("uAmbientColor", {test.ambient[0], test.ambient[1], test.ambient[2], test.ambient[3]});
					drawing.set("uTime", {3.7f});
					if (withWater) {
						drawing.set("uCameraPos", {120.0f, 80.0f});
						drawing.set("uWaterLevel", {level});
					}
					drawing.draw(Instance{});
					const Image drawn = target.read();
					Colour underWater = expected;
					for (std::size_t c = 0; c < 3; c++) {
						// Under water the finished colour moves 40 % toward the water's, after
						// light, blur and ambient colour. In the fully lit case red goes from 0.3
						// to 0.3 + 0.1 * 0.4 = 0.34.
						underWater[c] = expected[c] + (water[c] - expected[c]) * 0.4f;
					}
					// Rows 0 to 3 lie above a line in the middle of the view, 4 to 7 below it (row 4 so
					// close to the surface that it shines).
					for (const std::int32_t row : {0, 3, 6, 7}) {
						// Level 2 puts none of the rows under water and level -1 all of them. At
						// 0.5 the line falls between rows 3 and 4 of the eight, so of the rows
						// read here 6 and 7 are under water.
						const bool below = withWater && (level < 0.0f || (level == 0.5f && row >= 4));
						EXPECT_TRUE(near(drawn.at(2, row), toRgba(below ? underWater : expected), 2)) << "row " << row;
					}
				}
			}
		}
	}

	TEST_F(RenderPassProgramsTest, InFullLightWithoutBrightnessTheCombineGivesEveryByteOfTheSceneBack)
	{
		// What lets a view in full light copy its scene instead of combining it: whatever the blurs
		// and the ambient colour hold, a light map of red 1 and green 0 leaves the scene as it is.
		Image scene(16, 16);
		for (std::int32_t y = 0; y < 16; y++) {
			for (std::int32_t x = 0; x < 16; x++) {
				// v takes each value from 0 to 255 once. Red counts up, green counts down, and as
				// 37 is odd, blue also goes through all 256 bytes, so every byte value is tested
				// in every colour channel.
				const std::int32_t v = y * 16 + x;
				scene.at(x, y) = Rgba{std::uint8_t(v), std::uint8_t(255 - v), std::uint8_t((v * 37) & 255), 255};
			}
		}
		const TestTexture sceneTexture(scene);
		const TestTexture light(Image(16, 16, rgba(1.0f, 0.0f, 0.0f, 1.0f)));
		const TestTexture blurHalf(Image(16, 16, rgba(0.6f, 0.2f, 0.4f, 1.0f)));
		const TestTexture blurQuarter(Image(16, 16, rgba(0.2f, 0.4f, 0.8f, 1.0f)));
		sceneTexture.bind(0);
		light.bind(1);
		blurHalf.bind(2);
		blurQuarter.bind(3);
		// The second ambient alpha lies below the 0.35 floor of the blur's divisor. With red 1 the
		// dividend is 0, so neither alpha may bring in blur.
		for (const Colour& ambient : {Colour{0.1f, 0.1f, 0.2f, 0.5f}, Colour{0.9f, 0.0f, 0.3f, 0.05f}}) {
			TestTarget target(16, 16);
			ProgramDrawing drawing(GetGameProgram(GameProgram::Combine));
			combineSamplers(drawing, GameProgram::Combine);
			drawing.set("uAmbientColor", {ambient[0], ambient[1], ambient[2], ambient[3]});
			drawing.set("uTime", {3.7f});
			drawing.draw(Instance{});
			const Image drawn = target.read();
			// Compared without tolerance: replacing the combination by a copy is invisible only if
			// not a single byte differs.
			EXPECT_TRUE(drawn.pixels == scene.pixels) << "ambient alpha " << ambient[3];
		}
	}

	// The line lies at row 4 of 16, so row 1 is above it and row 14 well below.
	TEST_F(RenderPassProgramsTest, AHighWaterLineDarkensWhatLiesAboveIt)
	{
		const TestTexture grey(Image(4, 4, rgba(0.6f, 0.6f, 0.6f)));
		const TestTexture light(Image(4, 4, rgba(1.0f, 0.0f, 0.0f)));
		for (std::int32_t unit = 0; unit < 5; unit++) {
			(unit == 1 ? light : grey).bind(unit);
		}
		for (const GameProgram program : {GameProgram::CombineWithWaterLow, GameProgram::CombineWithWater}) {
			SCOPED_TRACE(GetGameProgram(program).name);
			// The line at a quarter of the view: 0.4 - 0.25 darker above it.
			TestTarget target(4, 16);
			ProgramDrawing drawing(GetGameProgram(program));
			combineSamplers(drawing, program);
			drawing.set("uAmbientColor", {0.0f, 0.0f, 0.0f, 1.0f});
			drawing.set("uTime", {0.0f});
			drawing.set("uCameraPos", {0.0f, 0.0f});
			drawing.set("uWaterLevel", {0.25f});
			drawing.draw(Instance{});
			const Image drawn = target.read();
			// The factor is 1 - (0.4 - 0.25) = 0.85, which takes the grey from 0.6 to 0.51. Full
			// light keeps the blurs and the ambient colour out of the result.
			EXPECT_TRUE(near(drawn.at(1, 1), rgba(0.6f * 0.85f, 0.6f * 0.85f, 0.6f * 0.85f), 2));
			// Deep below the line: the water's tint (blue over red), no darkening.
			const Rgba& deep = drawn.at(1, 14);
			// These checks are loose and ask for the direction of the change. The 40 % mix of the
			// combine test would turn grey 0.6 into 0.52, 0.6 and 0.68: blue above red, and green
			// above the darkened 0.51.
			EXPECT_GT(deep[2], deep[0]);
			EXPECT_GT(int(deep[1]), toByte(0.6f * 0.85f));
		}
	}

	TEST_F(RenderPassProgramsTest, LightsFallOffWithTheCubeBetweenNearAndFarRadius)
	{
		struct Case
		{
			const char* what;
			float near;
			float ring;
			float intensity;
			float brightness;
		};
		for (const Case& test : {Case{"point light", 0.25f, 0.0f, 0.8f, 0.4f}, Case{"ring light", 0.1f, 0.5f, 1.0f, 0.6f}}) {
			SCOPED_TRACE(test.what);
			TestTarget target(16, 16);
			ProgramDrawing drawing(GetGameProgram(GameProgram::LightingMesh));
			// x, y; near / far, ring / far; intensity, brightness, the corner in units of the far radius.
			std::vector<float> vertices;
			const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
			for (const auto& corner : corners) {
				// Eight floats make the stride of 32 bytes. The last two travel in aColor's z and
				// w and run from -1 to 1 over the quad, which lets the program measure distances
				// in far radii.
				vertices.insert(vertices.end(), {corner[0], corner[1], test.near, test.ring, test.intensity, test.brightness, corner[0], corner[1]});
			}
			drawing.drawMesh(vertices, 32, {{"aPosition", 2, 0}, {"aTexCoords", 2, 8}, {"aColor", 4, 16}});
			const Image drawn = target.read();
			for (std::int32_t y = 0; y < 16; y++) {
				for (std::int32_t x = 0; x < 16; x++) {
					const float local = std::hypot((float(x) + 0.5f) / 8.0f - 1.0f, (float(y) + 0.5f) / 8.0f - 1.0f);
					// With a ring radius of 0 this is the distance from the centre; otherwise the
					// light peaks on the circle and falls off both inward and outward.
					const float fromRing = std::abs(local - test.ring);
					float strength = 0.0f;
					if (fromRing <= 1.0f) {
						// Within the near radius the term exceeds 1 and is clamped to full
						// strength. For the point light at 0.625 it is 1 - 0.375 / 0.75 = 0.5,
						// cubed 0.125, so red is 0.1 and green 0.05. The near radius must stay
						// below 1, or the divisor vanishes.
						strength = std::pow(std::clamp(1.0f - (fromRing - test.near) / (1.0f - test.near), 0.0f, 1.0f), 3.0f);
					}
					// Red and green carry intensity and brightness, the same channels the
					// combination reads from its light map.
					EXPECT_TRUE(near(drawn.at(x, y), rgba(strength * test.intensity, strength * test.brightness, 0.0f, 1.0f), 2)) << x << ", " << y;
				}
			}
		}
	}

	TEST_F(RenderPassProgramsTest, TheTransitionClosesACircleToBlack)
	{
		constexpr std::int32_t Width = 32;
		constexpr std::int32_t Height = 16;
		// Quadratic ease in and out; the halves meet at 0.5. An input of 0.25 gives 0.125 and 0.75
		// gives 0.875.
		auto ease = [](float k) { return k < 0.5f ? 2.0f * k * k : 1.0f - 2.0f * (1.0f - k) * (1.0f - k); };
		for (const float progress : {0.0f, 0.3f, 0.5f, 0.8f, 1.0f}) {
			SCOPED_TRACE("progress " + std::to_string(progress));
			TestTarget target(Width, Height);
			ProgramDrawing drawing(GetGameProgram(GameProgram::Transition));
			Instance quad;
			quad.withColor(0.0f, 0.0f, 0.0f, progress);
			// spriteSize is the view's size; the camera makes it the framebuffer.
			quad.spriteSize[0] = float(Width);
			quad.spriteSize[1] = float(Height);
			// Elements 0 and 5 are the matrix's x and y scale. They turn a size in pixels into the
			// two units that clip space spans.
			quad.modelMatrix[0] = 2.0f / float(Width);
			quad.modelMatrix[5] = 2.0f / float(Height);
			drawing.draw(quad);
			const Image drawn = target.read();
			for (std::int32_t y = 0; y < Height; y++) {
				for (std::int32_t x = 0; x < Width; x++) {
					const Rgba& pixel = drawn.at(x, y);
					EXPECT_EQ(pixel[0] | pixel[1] | pixel[2], 0);
					// Distance from the centre in units of the longer side; the dark edge is 0.22 wide, with
					// up to 10 % of noise on its alpha.
					const float d = std::hypot((float(x) + 0.5f - Width * 0.5f) / Width, (float(y) + 0.5f - Height * 0.5f) / Width);
					// k rises from 0 at progress - 0.22 to 1 at progress: with progress 0.5, a
					// distance of 0.39 gives 0.5. At progress 0 every distance clamps to the outer
					// edge, hence full black. At progress 1 the edge starts at 0.78, beyond the
					// corners' 0.56, hence full transparency.
					const float k = (std::clamp(d, progress - 0.22f, progress) - (progress - 0.22f)) / 0.22f;
					const float alpha = ease(k);
					// The noise may only raise the alpha, so the plain value is the lower bound
					// and 1.1 times it, capped at 1, the upper. One byte either way allows for
					// rounding.
					EXPECT_GE(int(pixel[3]), int(toByte(alpha)) - 1) << x << ", " << y;
					EXPECT_LE(int(pixel[3]), int(toByte(std::min(alpha * 1.1f, 1.0f))) + 1) << x << ", " << y;
				}
			}
			if (progress == 0.0f) {
				// The end of the fade: everything black.
				for (const Rgba& pixel : drawn.pixels) {
					EXPECT_EQ(pixel[3], 255);
				}
			}
			if (progress == 1.0f) {
				for (const Rgba& pixel : drawn.pixels) {
					EXPECT_EQ(pixel[3], 0);
				}
			}
		}
	}

	TEST_F(RenderPassProgramsTest, TouchCirclesAreSoftDiscsAndRings)
	{
		for (const float inner : {0.0f, 0.78f, 0.9f}) {
			SCOPED_TRACE("inner " + std::to_string(inner));
			TestTarget target(64, 64);
			ProgramDrawing drawing(GetGameProgram(GameProgram::TouchCircle));
			// texRect carries the shape here: first the inner radius as a fraction of the outer,
			// then the width of the soft edge.
			drawing.draw(Instance{}.withColor(0.9f, 0.8f, 0.7f, 0.44f).withTexRect(inner, 0.018f, 0.0f, 0.0f));
			const Image drawn = target.read();
			std::int32_t shown = 0;
			for (std::int32_t y = 0; y < 64; y++) {
				for (std::int32_t x = 0; x < 64; x++) {
					const float d = std::hypot((float(x) + 0.5f) / 64.0f - 0.5f, (float(y) + 0.5f) / 64.0f - 0.5f);
					const float ring = inner * 0.5f;
					// Distances are in quad widths, so the outer edge fades from 0.482 to 0.5. For
					// inner 0.78 the ring starts at 0.39 and fades in from 0.372. A disc has no
					// inner edge, and 0.44 is the most either reaches.
					const float alpha = 0.44f * (1.0f - smoothStep(0.5f - 0.018f, 0.5f, d)) * (ring > 0.0f ? smoothStep(ring - 0.018f, ring, d) : 1.0f);
					const Rgba& pixel = drawn.at(x, y);
					EXPECT_NEAR(int(pixel[3]), int(toByte(alpha)), 1) << x << ", " << y;
					if (pixel[3] > 0) {
						shown++;
						// The colour must stay the same through the soft edge, with alpha alone
						// fading. Alpha is zeroed on both sides because the line above the branch
						// has checked it.
						EXPECT_TRUE(near(Rgba{pixel[0], pixel[1], pixel[2], 0}, rgba(0.9f, 0.8f, 0.7f, 0.0f)));
					}
				}
			}
			EXPECT_GT(shown, 0);
			// The centre is covered only by the disc.
			EXPECT_EQ(drawn.at(32, 32)[3] > 0, inner == 0.0f);
		}
	}

	class TexturedBackgroundTest : public RenderPassProgramsTest
	{
	protected:
		static Image drawBackground(GameProgram program, const char* define, std::int32_t size, const Image& texture, float shiftX,
			const Colour& horizon)
		{
			// Repeating lets coordinates run past the texture, and nearest filtering keeps its
			// texels unmixed, which the exact colour comparisons below depend on.
			const TestTexture tiles(texture, GL_NEAREST, GL_REPEAT);
			tiles.bind(0);
			TestTarget target(size, size);
			ProgramDrawing drawing(GetGameProgram(program), define);
			drawing.sampler("uTexture", 0);
			drawing.set("uViewSize", {float(size), float(size)});
			drawing.set("uCameraPos", {100.0f, 40.0f});
			drawing.set("uShift", {shiftX, 0.0f});
			drawing.set("uHorizonColor", {horizon[0], horizon[1], horizon[2], horizon[3]});
			drawing.draw(Instance{});
			return target.read();
		}

		static Image stripes()
		{
			Image texture(16, 16);
			for (std::int32_t y = 0; y < 16; y++) {
				for (std::int32_t x = 0; x < 16; x++) {
					// Stripes two texels wide that run along y, so colours alternate along a row
					// of the texture with a period of four texels.
					texture.at(x, y) = ((x / 2) % 2 == 0 ? rgba(1.0f, 0.0f, 0.0f) : rgba(0.0f, 1.0f, 0.0f));
				}
			}
			return texture;
		}

		// Counts the places where a pixel differs from its left neighbour: red, red, green, green,
		// red gives 2. More changes in a row of equal length mean narrower stripes.
		static std::int32_t changesAlongRow(const Image& image, std::int32_t row)
		{
			std::int32_t changes = 0;
			for (std::int32_t x = 1; x < image.width; x++) {
				changes += (image.at(x, row) != image.at(x - 1, row) ? 1 : 0);
			}
			return changes;
		}
	};

	TEST_F(TexturedBackgroundTest, ThePlaneRecedesToAHorizonOfItsColourAndScrolls)
	{
		const Colour blue{0.0f, 0.0f, 1.0f, 0.0f};
		const Image drawn = drawBackground(GameProgram::TexturedBackground, "", 32, stripes(), 0.0f, blue);
		// The view's top and bottom rows show the texture, the rows at the horizon its colour.
		for (const std::int32_t row : {0, 31}) {
			for (std::int32_t x = 0; x < 32; x++) {
				const Rgba& pixel = drawn.at(x, row);
				// Exact equality shows that no horizon colour is mixed in at the outer rows.
				EXPECT_TRUE(pixel == rgba(1.0f, 0.0f, 0.0f) || pixel == rgba(0.0f, 1.0f, 0.0f)) << describe(pixel);
			}
		}
		for (const std::int32_t row : {15, 16}) {
			EXPECT_TRUE(near(drawn.at(3, row), rgba(0.0f, 0.0f, 1.0f), 4));
		}
		// In perspective: the stripes narrow toward the horizon.
		EXPECT_GT(changesAlongRow(drawn, 24), changesAlongRow(drawn, 31));
		// Rows 24 and 7 lie equally far inside the view's two edges, so both halves of the plane
		// are checked for the same narrowing.
		EXPECT_GT(changesAlongRow(drawn, 7), changesAlongRow(drawn, 0));

		// uShift scrolls the texture; the horizon stays.
		const Image shifted = drawBackground(GameProgram::TexturedBackground, "", 32, stripes(), 2.0f, blue);
		std::int32_t moved = 0;
		for (std::int32_t x = 0; x < 32; x++) {
			moved += (shifted.at(x, 31) != drawn.at(x, 31) ? 1 : 0);
		}
		// More than half of the row must change, as pixels where a stripe of the same colour moves
		// in are not counted.
		EXPECT_GT(moved, 16);
		EXPECT_TRUE(near(shifted.at(3, 16), drawn.at(3, 16), 4));
	}

	TEST_F(TexturedBackgroundTest, TheTunnelFadesIntoTheHorizonColourAtTheCentre)
	{
		const Colour blue{0.0f, 0.0f, 1.0f, 0.0f};
		const Image drawn = drawBackground(GameProgram::TexturedBackgroundCircle, "", 32, stripes(), 0.0f, blue);
		EXPECT_TRUE(near(drawn.at(16, 16), rgba(0.0f, 0.0f, 1.0f), 8));
		// The corners are farthest from the centre, while (16, 0) is in the middle of an edge and
		// much closer; the fade has to be over even there.
		for (const auto& [x, y] : {std::pair{0, 0}, std::pair{31, 0}, std::pair{0, 31}, std::pair{31, 31}, std::pair{16, 0}}) {
			const Rgba& pixel = drawn.at(x, y);
			EXPECT_TRUE(pixel == rgba(1.0f, 0.0f, 0.0f) || pixel == rgba(0.0f, 1.0f, 0.0f)) << describe(pixel) << " at " << x << ", " << y;
		}
	}

	TEST_F(TexturedBackgroundTest, DitheringShowsEitherTheTextureOrTheHorizonColour)
	{
		const Colour blue{0.0f, 0.0f, 1.0f, 0.0f};
		const Image red(16, 16, rgba(1.0f, 0.0f, 0.0f));
		for (const GameProgram program : {GameProgram::TexturedBackground, GameProgram::TexturedBackgroundCircle}) {
			SCOPED_TRACE(GetGameProgram(program).name);
			const Image dithered = drawBackground(program, "DITHER", 32, red, 0.0f, blue);
			// Exactly these two colours: one mixed pixel would add a third and fail, and so would
			// a pattern that shows just one of them.
			EXPECT_EQ(dithered.colours(), (std::set<Rgba>{rgba(1.0f, 0.0f, 0.0f), rgba(0.0f, 0.0f, 1.0f)}));
			const Image smooth = drawBackground(program, "", 32, red, 0.0f, blue);
			EXPECT_GT(smooth.colours().size(), 4u);
			// The share of texture pixels in every 4 x 4 block follows the smooth fade.
			for (std::int32_t by = 0; by < 32; by += 4) {
				for (std::int32_t bx = 0; bx < 32; bx += 4) {
					float shown = 0.0f;
					float fade = 0.0f;
					for (std::int32_t y = by; y < by + 4; y++) {
						for (std::int32_t x = bx; x < bx + 4; x++) {
							// The texture is pure red and the horizon has no red, so red 255 marks
							// a texture pixel, and the smooth drawing's red is the texture's share
							// directly.
							shown += (dithered.at(x, y)[0] == 255 ? 1.0f : 0.0f) / 16.0f;
							fade += channel(smooth.at(x, y), 0) / 16.0f;
						}
					}
					// A block of 16 pixels can show shares in steps of 0.0625, so 0.15 lets the
					// pattern be off by two pixels but not by three.
					EXPECT_NEAR(shown, fade, 0.15f) << "block at " << bx << ", " << by;
				}
			}
		}
		// Along a row of the plane the fade is the same, so the pattern repeats every 4 pixels.
		const Image plane = drawBackground(GameProgram::TexturedBackground, "DITHER", 32, red, 0.0f, blue);
		for (std::int32_t y = 0; y < 32; y++) {
			for (std::int32_t x = 4; x < 32; x++) {
				EXPECT_EQ(plane.at(x, y), plane.at(x - 4, y)) << x << ", " << y;
			}
		}
	}

	TEST_F(TexturedBackgroundTest, AHorizonColourWithAFourthComponentAddsStars)
	{
		const Image grey(16, 16, rgba(0.3f, 0.3f, 0.3f));
		const Image plain = drawBackground(GameProgram::TexturedBackground, "", 128, grey, 0.0f, Colour{0.1f, 0.1f, 0.3f, 0.0f});
		// Differs from the plain drawing in the fourth component alone, so each differing pixel
		// below belongs to a star.
		const Image starry = drawBackground(GameProgram::TexturedBackground, "", 128, grey, 0.0f, Colour{0.1f, 0.1f, 0.3f, 1.0f});
		std::int32_t stars = 0;
		for (std::size_t i = 0; i < plain.pixels.size(); i++) {
			if (plain.pixels[i] != starry.pixels[i]) {
				stars++;
				// Stars may only brighten what they cover.
				EXPECT_GT(starry.pixels[i][0], plain.pixels[i][0]);
			}
		}
		EXPECT_GT(stars, 0);
		// The upper limit keeps them sparse: fewer than 200 of the 16384 pixels, about 1.2 %.
		EXPECT_LT(stars, 200);
	}
}

// The canvas in both builds: its command pool, clipping, the quads it queues with their programs,
// uniforms, textures and blending, and the glyph batches the font fills. What the commands look like
// on screen is tested through the program (CanvasScreenTest).

#include "CanvasTestSupport.h"

#include <Vorn/Graphics/Material.h>
#include <Vorn/Graphics/RHI/DrawFlags.h>
#include <Vorn/Graphics/Texture.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace CanvasTesting;
using Vorn::Colorf;
using Vorn::RenderCommand;
using Vorn::RenderQueue;
using Vorn::Vector2f;
using Vorn::Vector4f;
using Zelk2::UI::Canvas;

namespace
{
	// Drives a canvas through single draw steps and reads back the commands it queued, so
	// clipping, materials, uniforms, transforms and glyph batches are checked without looking at
	// pixels. A test stores its drawing in `canvas.draw`, `drawInto` empties the queue and runs
	// the step, and `queued` or `only` returns the commands for inspection. The canvas and its
	// command pool live through a whole test, so state such as ClipRect carries over from one draw
	// to the next, and a returned command is rewritten by a later draw that reuses it.
	class CanvasDrawTest : public CanvasTest
	{
	protected:
		void SetUp() override
		{
			// The base class must run first: it sets up the window and render resources that the
			// texture is created with. A failed ASSERT here makes gtest skip the test body.
			CanvasTest::SetUp();
			texture = std::make_unique<Vorn::Texture>();
			ASSERT_TRUE(texture->Initialize("picture", Vorn::PixelFormat::RGBA8, 16, 8));
		}

		void TearDown() override
		{
			// Released in the reverse order of SetUp, while what the base class set up still
			// exists.
			texture.reset();
			CanvasTest::TearDown();
		}

		/** The only command `draw` queued. */
		RenderCommand* only(const std::function<void(Canvas&)>& draw)
		{
			// The canvas keeps its own copy of the callable, so a later `drawInto` without a new
			// assignment would repeat this drawing. Because the queue is cleared first, the count
			// below covers this draw alone.
			canvas.draw = draw;
			drawInto(canvas, queue);
			const std::vector<RenderCommand*> commands = queued(queue);
			EXPECT_EQ(commands.size(), 1u);
			// A wrong count has already failed the test; the null lets callers stop with ASSERT_NE
			// instead of reading a command that was not queued.
			return (commands.size() == 1 ? commands[0] : nullptr);
		}

		// Declared before the queue, so it is destroyed after it: the queue holds plain pointers
		// to commands from the canvas's pool.
		TestCanvas canvas;
		RenderQueue queue;
		std::unique_ptr<Vorn::Texture> texture;
	};
}

TEST_F(CanvasDrawTest, ClippingCutsQuadsAndTheirTextureInProportion)
{
	// `tex` holds scale and offset per axis: x scale, x offset, y scale, y offset. In the last
	// case the quad from -5 to 5 loses its left half, so the x scale halves from 0.5 to 0.25 and
	// the offset moves by the part cut away, 0.25 + 0.5 * 0.5 = 0.5. Vertically the scale goes
	// from 1 to 0.5 and the offset from 0.5 to 1.
	const struct
	{
		const char* name;
		Vorn::Rectf clip;
		Vector2f pos, size;
		Vector4f tex;
		bool kept;
		Vector2f clippedPos, clippedSize;
		Vector4f clippedTex;
	} cases[] = {
		{"width 0 clips nothing", {0, 0, 0, 50}, {-20, -20, }, {100, 100}, {1, 0, 1, 0}, true, {-20, -20}, {100, 100}, {1, 0, 1, 0}},
		{"inside", {0, 0, 50, 50}, {10, 10}, {5, 5}, {0.5f, 0.25f, 1, 0}, true, {10, 10}, {5, 5}, {0.5f, 0.25f, 1, 0}},
		{"touching at the right edge", {0, 0, 10, 10}, {10, 0}, {5, 5}, {1, 0, 1, 0}, false, {}, {}, {}},
		{"touching at the bottom edge", {0, 0, 10, 10}, {0, 10}, {5, 5}, {1, 0, 1, 0}, false, {}, {}, {}},
		{"half outside to the right", {0, 0, 10, 10}, {5, 0}, {10, 10}, {1, 0, 1, 0}, true, {5, 0}, {5, 10}, {0.5f, 0, 1, 0}},
		{"half outside to the left and top", {0, 0, 10, 10}, {-5, -2}, {10, 4}, {0.5f, 0.25f, 1, 0.5f}, true, {0, 0}, {5, 2}, {0.25f, 0.5f, 0.5f, 1.0f}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		canvas.ClipRect = c.clip;
		// ClipQuad changes its arguments in place, so each case works on copies and the table
		// keeps the inputs.
		Vector2f pos = c.pos, size = c.size;
		Vector4f tex = c.tex;
		EXPECT_EQ(canvas.ClipQuad(pos, size, &tex), c.kept);
		// The values left behind by a rejected quad are deliberately not checked; a caller may
		// rely on the returned false alone.
		if (c.kept) {
			EXPECT_EQ(pos, c.clippedPos);
			// Exact comparison works because the inputs are halves, quarters and whole numbers,
			// which floats hold without rounding.
			EXPECT_EQ(size, c.clippedSize);
			EXPECT_EQ(tex, c.clippedTex);
		}
	}

	// A drawn quad carries the cut rectangle and texture coordinates.
	canvas.ClipRect = Vorn::Rectf(0, 0, 10, 10);
	// The quad spans x 5 to 15 and the clip ends at 10, so half the width and half the texture
	// scale remain. ClipRect is set before the draw step and still applies inside it.
	RenderCommand* command = only([&](Canvas& c) { c.DrawPalettedTexture(*texture, Vector2f(5, 0), 3, Vector2f(10, 10), Vector4f(1, 0, 1, 0), Colorf()); });
	ASSERT_NE(command, nullptr);
	EXPECT_EQ(uniformOf(*command, "spriteSize", 2), (std::vector<float>{5, 10}));
	EXPECT_EQ(uniformOf(*command, "texRect", 4), (std::vector<float>{0.5f, 0, 1, 0}));
	EXPECT_EQ(positionOf(*command), Vector2f(5, 0));
	EXPECT_EQ(command->GetLayer(), 3);

	// A quad that only touches the rectangle queues nothing.
	canvas.draw = [&](Canvas& c) { c.DrawSolid(Vector2f(10, 2), 1, Vector2f(4, 4), Colorf()); };
	// The previous quad's command is gone before this step runs, so an empty queue proves that the
	// solid itself was dropped: its left edge at 10 lies exactly on the clip's right edge.
	drawInto(canvas, queue);
	EXPECT_TRUE(queue.IsEmpty());
}

TEST_F(CanvasDrawTest, RotatedQuadsAreOnlyCulledBeyondATinyAngle)
{
	canvas.ClipRect = Vorn::Rectf(0, 0, 10, 10);
	// Around zero angle a quad is cut like an unrotated one, 10 wide down to 5. At 0.02 it keeps
	// its full 10 by 10 size although half of it lies outside, and it is dropped only when it lies
	// outside altogether, as at (20, 20). The switch falls somewhere between 0.005 and 0.02, and
	// the negative case shows that the size of the angle counts, not its sign.
	const struct
	{
		float angle;
		Vector2f pos;
		bool drawn;
		std::vector<float> size;
	} cases[] = {
		{0.005f, {5, 0}, true, {5, 10}},
		{-0.005f, {5, 0}, true, {5, 10}},
		{0.02f, {5, 0}, true, {10, 10}},
		{0.02f, {20, 20}, false, {}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::to_string(c.angle) + " at " + std::to_string(c.pos.X));
		canvas.draw = [&](Canvas& canvasToDraw) {
			canvasToDraw.DrawPalettedTextureRotated(*texture, c.pos, 2, Vector2f(10, 10), Vector4f(1, 0, 1, 0), c.angle, Colorf());
		};
		drawInto(canvas, queue);
		const std::vector<RenderCommand*> commands = queued(queue);
		// Has to stop the test on a mismatch, since the check below indexes the first command.
		ASSERT_EQ(commands.size(), c.drawn ? 1u : 0u);
		if (c.drawn) {
			EXPECT_EQ(uniformOf(*commands[0], "spriteSize", 2), c.size);
		}
	}
	// The turned quad keeps its centre: the corner at -size/2 turned, plus the centre.
	canvas.ClipRect = Vorn::Rectf();
	// The centre is (10 + 5, 20 + 2) = (15, 22). Turning the corner (-5, -2) by 0.5 and adding the
	// centre gives about (11.57, 17.85), which is where the translation must lie. The empty
	// ClipRect has width 0 and so clips nothing.
	canvas.draw = [&](Canvas& c) { c.DrawPalettedTextureRotated(*texture, Vector2f(10, 20), 2, Vector2f(10, 4), Vector4f(1, 0, 1, 0), 0.5f, Colorf()); };
	drawInto(canvas, queue);
	const std::vector<RenderCommand*> commands = queued(queue);
	ASSERT_EQ(commands.size(), 1u);
	const Vorn::Matrix4x4f& matrix = commands[0]->GetTransformation();
	const float c = std::cos(0.5f), s = std::sin(0.5f);
	EXPECT_NEAR(matrix[3].X, 15.0f - 5.0f * c + 2.0f * s, 1e-4f);
	EXPECT_NEAR(matrix[3].Y, 22.0f - 5.0f * s - 2.0f * c, 1e-4f);
}

TEST_F(CanvasDrawTest, APooledCommandDrawnWithoutPaletteAfterAPalettedDrawHasNoPaletteBound)
{
	// A palette offset of 512 selects the remap program and binds the palette as texture 1. These
	// checks must come before the next draw, because `second` turns out to be the same object and
	// overwrites this state.
	RenderCommand* first = only([&](Canvas& c) { c.DrawPalettedTexture(*texture, Vector2f(1, 1), 1, Vector2f(4, 4), Vector4f(1, 0, 1, 0), Colorf(), false, 512); });
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->GetMaterial().GetShaderProgram(), program(Zelk2::Rendering::PrecompiledShader::PaletteRemap)->GetShaderProgram());
	EXPECT_NE(first->GetMaterial().GetTexture(1), nullptr);
	EXPECT_EQ(uniformOf(*first, "palOffset", 1), (std::vector<float>{512.0f}));

	RenderCommand* second = only([&](Canvas& c) { c.DrawPalettedTexture(*texture, Vector2f(1, 1), 1, Vector2f(4, 4), Vector4f(1, 0, 1, 0), Colorf(), false, -1); });
	EXPECT_EQ(second, first) << "the pool hands the same command out again";
	// Without an explicit reset the palette from the previous use would still sit in slot 1, as
	// the command and its material are reused.
	EXPECT_EQ(second->GetMaterial().GetTexture(1), nullptr);
	EXPECT_EQ(second->GetMaterial().GetNumTextures(), 1u);
	EXPECT_EQ(second->GetMaterial().GetShaderProgram(), Vorn::RenderResources::GetDefaultShaderProgram(Vorn::Material::ShaderProgramType::Sprite));

	RenderCommand* solid = only([&](Canvas& c) { c.DrawSolid(Vector2f(1, 1), 1, Vector2f(4, 4), Colorf(1, 0, 0, 1), true); });
	// A solid has no picture, so slot 0 must be emptied as well after the textured draw before it.
	EXPECT_EQ(solid->GetMaterial().GetTexture(0), nullptr);
	EXPECT_EQ(solid->GetMaterial().GetNumTextures(), 0u);
	EXPECT_EQ(solid->GetMaterial().GetDestBlendingFactor(), Vorn::RHI::BlendFactor::One) << "additive";
	EXPECT_EQ(solid->GetMaterial().GetDestAlphaBlendingFactor(), Vorn::RHI::BlendFactor::One);
	// With source factor 0 and destination factor 1, additive blending leaves the target's alpha
	// as it was while the colours add up.
	EXPECT_EQ(solid->GetMaterial().GetSrcAlphaBlendingFactor(), Vorn::RHI::BlendFactor::Zero);
}

TEST_F(CanvasDrawTest, TransformsOfTheCanvasApplyToEveryDraw)
{
	canvas.DrawOffset = Vector2f(100, 50);
	canvas.DrawScale = 2.0f;
	canvas.DrawColor = Colorf(1, 1, 1, 0.5f);
	RenderCommand* command = only([&](Canvas& c) { c.DrawSolid(Vector2f(3, 4), 7, Vector2f(5, 6), Colorf(0.5f, 1, 1, 1)); });
	ASSERT_NE(command, nullptr);
	// The scale applies to the position but not to the offset: 100 + 3 * 2 = 106 and 50 + 4 * 2 =
	// 58. The size doubles to 10 by 12, and the colours multiply per channel, so alpha is 1 * 0.5.
	EXPECT_EQ(positionOf(*command), Vector2f(106, 58));
	EXPECT_EQ(uniformOf(*command, "spriteSize", 2), (std::vector<float>{10, 12}));
	EXPECT_EQ(uniformOf(*command, "color", 4), (std::vector<float>{0.5f, 1, 1, 0.5f}));
	EXPECT_EQ(command->GetVisitOrder(), 0);
}

TEST_F(CanvasDrawTest, DrawsBeforeTheFirstDrawStepAreDropped)
{
	// This canvas has had no OnDraw, so it has no queue to add to. Both draws must return without
	// taking a command from the pool.
	TestCanvas fresh;
	fresh.DrawSolid(Vector2f(1, 1), 1, Vector2f(4, 4), Colorf());
	fresh.DrawPalettedTexture(*texture, Vector2f(1, 1), 1, Vector2f(4, 4), Vector4f(1, 0, 1, 0), Colorf());
	EXPECT_EQ(fresh.GetRenderCommandsUsed(), 0);
	EXPECT_EQ(fresh.GetCurrentRenderQueue(), nullptr);
}

TEST_F(CanvasDrawTest, TheAnimationClockRunsEvenWhileUpdatingIsOff)
{
	canvas.SetUpdateEnabled(false);
	canvas.OnUpdate(2.0f);
	// The clock advances by 0.014 per unit of time passed in: 2 * 0.014 = 0.028, then one more
	// unit gives 0.042.
	EXPECT_FLOAT_EQ(canvas.AnimTime, 0.028f);
	canvas.SetUpdateEnabled(true);
	canvas.OnUpdate(1.0f);
	EXPECT_FLOAT_EQ(canvas.AnimTime, 0.042f);
}

TEST_F(CanvasDrawTest, GlyphsOfOneFontTintAndLayerShareOneInstancedCommand)
{
	// Changes the application's shared settings; the base class's TearDown puts the saved ones
	// back.
	setBatching(true);
	const std::unique_ptr<Zelk2::UI::Font> font = testFont();
	ASSERT_NE(font->GetTexture(), nullptr);
	canvas.draw = [&](Canvas& c) {
		// One character each: both land on layer 20 (the second continues at character 2, even).
		std::int32_t charOffset = 0;
		// `charOffset` is passed on from string to string, so the three calls count characters as
		// one running text. Equal tint, font and layer are what allow glyphs of separate calls to
		// share a batch.
		font->DrawString(&c, "A", charOffset, 10, 10, 20, Zelk2::UI::Alignment::TopLeft, Colorf(0.5f, 0.5f, 0.5f, 0.5f));
		font->DrawString(&c, "B", charOffset, 30, 10, 20, Zelk2::UI::Alignment::TopLeft, Colorf(0.5f, 0.5f, 0.5f, 0.5f));
		font->DrawString(&c, "CDEFG", charOffset, 50, 10, 20, Zelk2::UI::Alignment::TopLeft, Colorf(0.5f, 0.5f, 0.5f, 0.5f));
	};
	// A batch is sized by the rest of its string and by what the previous frame needed: in the first
	// frame the one-character strings begin batches of their own, from the second one batch holds them.
	drawInto(canvas, queue);
	EXPECT_GT(queued(queue).size(), 2u);
	drawInto(canvas, queue);
	const std::vector<RenderCommand*> commands = queued(queue);
	// Layer 20 holds A, B, C, E and G; layer 19 D and F.
	ASSERT_EQ(commands.size(), 2u);
	std::uint32_t total = 0;
	for (RenderCommand* command : commands) {
		EXPECT_EQ(command->GetMaterial().GetShaderProgram(), program(Zelk2::Rendering::PrecompiledShader::BatchedColorized)->GetShaderProgram());
		// A glyph takes six vertices, two triangles, so the vertex count tells how many glyphs a
		// batch holds.
		const std::uint32_t glyphs = command->GetGeometry().GetNumVertices() / 6;
		EXPECT_EQ(glyphs, command->GetLayer() == 20 ? 5u : 2u);
		total += glyphs;
	}
	EXPECT_EQ(total, 7u);
	const auto& batches = canvas.GetGlyphBatches();
	ASSERT_EQ(batches.size(), 2u);
	EXPECT_EQ(batches[0].GlyphCount + batches[1].GlyphCount, 7u);

	// Without batching every glyph is a command of its own, with the same look.
	setBatching(false);
	drawInto(canvas, queue);
	EXPECT_EQ(queued(queue).size(), 7u);
	// The two records come from the batched frame before; this unbatched step neither adds to them
	// nor clears them.
	EXPECT_EQ(canvas.GetGlyphBatches().size(), 2u) << "the records stay for reuse";
}

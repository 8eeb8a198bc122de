// The canvas's frame: 40 strings of 50 glyphs (2,000 glyphs) in the shipped small font and 500 solid
// quads, drawn into a render queue the way every screen draws, beside a hand-written loop that
// writes the same 2,500 instances straight into direct batches (the least work the renderer can
// be given the same picture with). "Frame_Canvas" uses instanced glyph batches, "Frame_PerGlyph"
// the canvas's fallback of one command per glyph; both against "Frame_DirectBatch". The canvas's
// own rules do work that peer skips: every glyph is looked up, placed at the font's scale, culled,
// rounded to whole pixels and put on the layer of its parity, and every solid quad is a command of
// its own. "Frame_PlainRules" does that same work in the plainest way (a loop over the bytes into
// two direct batches, one ready command per quad), so that the canvas beside it measures the
// canvas's own overhead. "allocs" counts the heap allocations per frame once the pools are warm:
// the goal is none. The OpenGL build only.

#include "BenchmarkSupport.h"
#include "SpriteStage.h"

#include "Shared/IO/FileStream.h"
#include "Vorn/Application.h"
#include "Vorn/Graphics/Material.h"
#include "Vorn/Graphics/RHI/DrawFlags.h"
#include "Vorn/Graphics/RenderBatcher.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Graphics/RenderResources.h"
#include "Vorn/Graphics/Texture.h"
#include "Zelk2/UI/Canvas.h"
#include "Zelk2/UI/Font.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
	// The replaced operator new below raises this count, and each benchmark reads it before and
	// after building a frame and adds up the differences. Relaxed order is enough because the
	// number itself is all that matters: no other data is published through it.
	std::atomic<std::size_t> allocations{0};
}

// Replaces the global operator for the program. The standard library's default new[] and nothrow
// forms call it, so they are counted too; over-aligned new and direct calls to malloc are not.
void* operator new(std::size_t size)
{
	allocations.fetch_add(1, std::memory_order_relaxed);
	// malloc(0) may return null, which the check below would take for a lack of memory, so an
	// empty request asks for one byte.
	void* block = std::malloc(size == 0 ? 1 : size);
	// Failure ends the process instead of throwing std::bad_alloc, so no caller ever gets a null
	// block.
	if (block == nullptr) {
		std::abort();
	}
	return block;
}

// Must be replaced along with operator new, because a block from malloc has to go back through
// free. Deleting null does nothing.
void operator delete(void* block) noexcept
{
	std::free(block);
}

// The sized form, which the compiler may call when it knows the object's size. free needs no size,
// so it is ignored.
void operator delete(void* block, std::size_t) noexcept
{
	std::free(block);
}

namespace
{
	using namespace Vorn;

	constexpr int Strings = 40;
	constexpr int GlyphsPerString = 50;
	constexpr int Quads = 500;

	/** The shipped small font on the device, coloured with a grey ramp. */
	Zelk2::UI::Font& smallFont()
	{
		// Loaded on the first call and then shared by all the benchmarks, so reading the file
		// falls outside their timed loops as long as each calls smallFont() in its setup.
		static std::unique_ptr<Zelk2::UI::Font> font = []() {
			// Static, so the pointer handed to the font stays valid after this lambda returns.
			static std::uint32_t palette[256];
			for (std::uint32_t i = 0; i < 256; i++) {
				// Index 0 is fully transparent. For the others the product repeats the index in
				// the three low bytes under a full top byte: 128 gives 0xFF808080. Even 255 gives
				// only 0xFFFFFF, so it never spills into the top byte.
				palette[i] = (i == 0 ? 0u : 0xFF000000u | i * 0x010101u);
			}
			const std::string path = std::string(ZELK2_CONTENT_DIR) + "/Animations/UI/font_small.font";
			std::unique_ptr<Haxel::IO::Stream> stream =
				std::make_unique<Haxel::IO::FileStream>(Haxel::Containers::StringView(path.data(), path.size()), Haxel::IO::FileAccess::Read, 8192);
			return std::make_unique<Zelk2::UI::Font>(stream, "font_small.font", palette);
		}();
		return *font;
	}

	/** Fifty letters, digits and spaces, different for each string. */
	const std::vector<std::string>& strings()
	{
		static const std::vector<std::string> texts = []() {
			std::vector<std::string> result;
			for (int s = 0; s < Strings; s++) {
				std::string text;
				for (int i = 0; i < GlyphsPerString; i++) {
					// The remainder keeps each character within A to Z. String 0 begins A, D, G
					// and string 1 begins H, K, N. A step of 3 visits all 26 letters before a
					// string repeats itself.
					text += char('A' + (s * 7 + i * 3) % 26);
				}
				result.push_back(std::move(text));
			}
			return result;
		}();
		return texts;
	}

	class FrameCanvas final : public Zelk2::UI::Canvas
	{
	public:
		bool OnDraw(RenderQueue& queue) override
		{
			// Comes first because the queue is passed only here: DrawSolid and DrawString below
			// are not given it.
			Canvas::OnDraw(queue);
			// The same square that Frame_PlainRules culls against, so both sides face the same
			// view.
			ViewSize = Vector2i(SpriteBench::TargetSize, SpriteBench::TargetSize);
			for (int q = 0; q < Quads; q++) {
				// A grid of 25 columns and 20 rows over three layers. Quad 137 is in column 12 and
				// row 5, so it lies at (120, 60) on layer 12. Frame_PlainRules repeats these
				// formulas and must change with them.
				DrawSolid(Vector2f(float(q % 25) * 10.0f, float(q / 25) * 12.0f), std::uint16_t(10 + q % 3), Vector2f(8.0f, 8.0f),
					Colorf(0.2f, 0.4f, 0.6f, 0.8f));
			}
			// One counter serves all the strings. Frame_PlainRules keeps its own by hand, since
			// the parity of the count picks a glyph's layer.
			std::int32_t charOffset = 0;
			for (int s = 0; s < Strings; s++) {
				const std::string& text = strings()[std::size_t(s)];
				// The rows repeat after 20 strings, so strings 13 and 33 both lie at y = 156. The
				// start, layer 100 and scale 0.4 are matched by hand in Frame_PlainRules.
				smallFont().DrawString(this, Haxel::Containers::StringView(text.data(), text.size()), charOffset, 2.0f, float(s % 20) * 12.0f, 100,
					Zelk2::UI::Alignment::TopLeft, Zelk2::UI::Font::DefaultColor, 0.4f);
			}
			return false;
		}
	};

	void frameOfTheCanvas(benchmark::State& state, bool batching)
	{
		SpriteBench::Stage& stage = SpriteBench::Stage::get();
		// The stage is checked first, so the font is not loaded here when there is no valid stage.
		if (!stage.IsValid() || smallFont().GetTexture() == nullptr) {
			state.SkipWithError("no OpenGL context or no shipped font");
			return;
		}
		// An application-wide setting, so it is chosen before the warm-up frames and put back to
		// true at the end for the benchmarks that follow.
		GetApplication().GetRenderingSettings().batchingEnabled = batching;
		// The canvas and the queue outlive the single frame, so whatever they keep from the
		// warm-up is there for the timed frames.
		FrameCanvas canvas;
		RenderQueue queue;
		// Warm the pools.
		for (int i = 0; i < 3; i++) {
			canvas.OnDraw(queue);
			queue.Clear();
		}
		std::size_t allocated = 0;
		for (auto _ : state) {
			const std::size_t before = allocations.load(std::memory_order_relaxed);
			canvas.OnDraw(queue);
			// Only OnDraw lies between the two readings. Clearing the queue is part of the time
			// but not of the allocation count.
			allocated += allocations.load(std::memory_order_relaxed) - before;
			benchmark::DoNotOptimize(queue.GetTransparentCommands().size());
			// Without this each frame's commands would pile up on those of the frames before.
			queue.Clear();
		}
		// The library divides the total by the iterations: 3,000 allocations in 1,000 frames show
		// as 3.
		state.counters["allocs"] = benchmark::Counter(double(allocated), benchmark::Counter::kAvgIterations);
		GetApplication().GetRenderingSettings().batchingEnabled = true;
	}

	void Frame_Canvas(benchmark::State& state)
	{
		frameOfTheCanvas(state, true);
	}

	void Frame_PerGlyph(benchmark::State& state)
	{
		frameOfTheCanvas(state, false);
	}

	/** The same 2,500 instances, each written into the open direct batch, a new one begun when it is full. */
	void Frame_DirectBatch(benchmark::State& state)
	{
		SpriteBench::Stage& stage = SpriteBench::Stage::get();
		if (!stage.IsValid() || smallFont().GetTexture() == nullptr) {
			state.SkipWithError("no OpenGL context or no shipped font");
			return;
		}
		GetApplication().GetRenderingSettings().batchingEnabled = true;
		// A pattern for BeginDirectBatch that is never queued itself. Its shader is set before its
		// uniform memory is reserved and before its instance block is asked for.
		RenderCommand model;
		Material& material = model.GetMaterial();
		material.SetDefaultSpriteShader();
		material.ReserveUniformsDataMemory();
		material.SetBlendingEnabled(true);
		material.SetBlendingFactors(RHI::BlendFactor::SrcAlpha, RHI::BlendFactor::OneMinusSrcAlpha);
		material.SetTexture(0, smallFont().GetTexture());
		model.GetGeometry().SetDrawParameters(RHI::PrimitiveType::TriangleStrip, 0, 4);
		RHI::UniformBlockCache* block = model.GetInstanceBlock();
		if (block == nullptr) {
			state.SkipWithError("the sprite program has no instance block");
			return;
		}
		const std::uint32_t stride = RenderBatcher::GetInstanceStride(model);
		// Filled before the timed loop, so a frame costs only the copying. The stride is in bytes.
		std::vector<std::uint8_t> instances(std::size_t(Strings * GlyphsPerString + Quads) * stride);
		for (std::size_t i = 0; i < instances.size() / stride; i++) {
			float* values = reinterpret_cast<float*>(instances.data() + i * stride);
			// The diagonal of a 4 x 4 matrix. Elements 12 and 13 below are its translation:
			// instance 130 goes to (8, 8), as 130 is two rows of 64 and 2 more. The other bytes
			// stay zero.
			values[0] = values[5] = values[10] = values[15] = 1.0f;
			values[12] = float(i % 64) * 4.0f;
			values[13] = float(i / 64) * 4.0f;
		}
		// Made ahead so that opening a batch needs no new command inside the timed loop. A frame
		// may open at most 16 batches.
		std::vector<std::unique_ptr<RenderCommand>> targets;
		for (int i = 0; i < 16; i++) {
			targets.push_back(std::make_unique<RenderCommand>());
		}
		RenderBatcher& batcher = *RenderResources::GetRenderBatcher();
		RenderQueue queue;
		std::size_t allocated = 0;
		for (auto _ : state) {
			const std::size_t before = allocations.load(std::memory_order_relaxed);
			RenderBatcher::DirectBatch batch;
			std::size_t used = 0;
			const std::size_t count = instances.size() / stride;
			for (std::size_t i = 0; i < count; i++) {
				if (batch.command == nullptr || batch.count >= batch.capacity) {
					if (batch.command != nullptr) {
						// A full batch is closed before BeginDirectBatch reuses the variable. Each
						// instance is drawn as two triangles, so 100 instances need 600 vertices.
						batch.instancesBlock->SetUsedSize(std::int32_t(batch.count * batch.stride));
						batch.command->GetGeometry().SetDrawParameters(RHI::PrimitiveType::Triangles, 0, 6 * batch.count);
					}
					// The bound is tested first, so targets is never indexed past its end. The
					// batcher is told how many instances are still to come: 2,500 at the start.
					if (used >= targets.size() || !batcher.BeginDirectBatch(model, std::uint32_t(count - i), batch, targets[used++].get())) {
						state.SkipWithError("no direct batch");
						return;
					}
					// Queued while still empty. Its size and vertex count are set later through
					// the same pointer, before the queue is cleared.
					queue.AddCommand(batch.command);
				}
				std::memcpy(batch.instancesData + std::size_t(batch.count) * batch.stride, instances.data() + i * stride, stride);
				batch.count++;
			}
			// The loop closes a batch only when it opens another, so the last one is closed here.
			// There is at least one instance, so a batch is open.
			batch.instancesBlock->SetUsedSize(std::int32_t(batch.count * batch.stride));
			batch.command->GetGeometry().SetDrawParameters(RHI::PrimitiveType::Triangles, 0, 6 * batch.count);
			allocated += allocations.load(std::memory_order_relaxed) - before;
			benchmark::DoNotOptimize(queue.GetTransparentCommands().size());
			queue.Clear();
		}
		state.counters["allocs"] = benchmark::Counter(double(allocated), benchmark::Counter::kAvgIterations);
	}

	/** The byte offset of `member` in the instance block; -1 when it has none. */
	std::int32_t memberOffset(RHI::UniformBlockCache& block, const char* member)
	{
		auto* uniform = block.GetUniform(member);
		// Zero is a valid offset, so a missing member needs the negative value.
		return (uniform != nullptr ? std::int32_t(uniform->GetDataPointer() - block.GetDataPointer()) : -1);
	}

	/**
		The canvas's rules for the same frame done plainly: each solid quad a ready command of the
		untextured program given its size, colour, place and layer; each glyph looked up, placed,
		culled, rounded and written into the direct batch of its layer's parity.
	*/
	void Frame_PlainRules(benchmark::State& state)
	{
		SpriteBench::Stage& stage = SpriteBench::Stage::get();
		Zelk2::UI::Font& font = smallFont();
		RHI::ShaderProgram* solidProgram = RenderResources::GetDefaultShaderProgram(Material::ShaderProgramType::SpriteNoTexture);
		if (!stage.IsValid() || font.GetTexture() == nullptr || solidProgram == nullptr) {
			state.SkipWithError("no OpenGL context or no shipped font");
			return;
		}
		GetApplication().GetRenderingSettings().batchingEnabled = true;
		std::vector<std::unique_ptr<RenderCommand>> solids;
		for (int q = 0; q < Quads; q++) {
			RenderCommand& command = *solids.emplace_back(std::make_unique<RenderCommand>());
			Material& material = command.GetMaterial();
			material.SetShaderProgram(solidProgram);
			material.ReserveUniformsDataMemory();
			material.SetBlendingEnabled(true);
			material.SetBlendingFactors(RHI::BlendFactor::SrcAlpha, RHI::BlendFactor::OneMinusSrcAlpha);
			command.GetGeometry().SetDrawParameters(RHI::PrimitiveType::TriangleStrip, 0, 4);
		}
		RenderCommand model;
		Material& material = model.GetMaterial();
		material.SetDefaultSpriteShader();
		material.ReserveUniformsDataMemory();
		material.SetBlendingEnabled(true);
		material.SetBlendingFactors(RHI::BlendFactor::SrcAlpha, RHI::BlendFactor::OneMinusSrcAlpha);
		material.SetTexture(0, font.GetTexture());
		model.GetGeometry().SetDrawParameters(RHI::PrimitiveType::TriangleStrip, 0, 4);
		RHI::UniformBlockCache* block = model.GetInstanceBlock();
		if (block == nullptr) {
			state.SkipWithError("the sprite program has no instance block");
			return;
		}
		// Looked up by name once, outside the timing, which leaves only pointer arithmetic for
		// each glyph.
		const std::int32_t matrixAt = memberOffset(*block, "modelMatrix"), colorAt = memberOffset(*block, "color"),
						   texRectAt = memberOffset(*block, "texRect"), sizeAt = memberOffset(*block, "spriteSize");
		if (matrixAt < 0 || colorAt < 0 || texRectAt < 0 || sizeAt < 0) {
			state.SkipWithError("the sprite program's instance block lacks a member");
			return;
		}
		// Turns glyph pixels into texture coordinates: in a texture 256 wide, pixel 64 becomes
		// 0.25.
		const float texelWidth = 1.0f / float(font.GetTexture()->GetWidth());
		const float texelHeight = 1.0f / float(font.GetTexture()->GetHeight());
		constexpr float Scale = 0.4f;
		const float view = float(SpriteBench::TargetSize);
		std::vector<std::unique_ptr<RenderCommand>> targets;
		for (int i = 0; i < 16; i++) {
			targets.push_back(std::make_unique<RenderCommand>());
		}
		RenderBatcher& batcher = *RenderResources::GetRenderBatcher();
		RenderQueue queue;
		std::size_t allocated = 0;
		for (auto _ : state) {
			const std::size_t before = allocations.load(std::memory_order_relaxed);
			for (int q = 0; q < Quads; q++) {
				RenderCommand& command = *solids[std::size_t(q)];
				command.RefreshUniformLookups();
				command.GetSpriteSizeUniform()->SetFloatValue(8.0f, 8.0f);
				const Colorf color(0.2f, 0.4f, 0.6f, 0.8f);
				command.GetColorUniform()->SetFloatVector(color.Data());
				Matrix4x4f place;
				place[3] = Vector4f(float(q % 25) * 10.0f, float(q / 25) * 12.0f, 0.0f, 1.0f);
				command.SetTransformation(place);
				command.SetLayer(std::uint16_t(10 + q % 3));
				queue.AddCommand(&command);
			}
			// One open batch for each parity of charOffset. Both draw on the same 16 targets
			// through the shared count below, which starts again each frame.
			RenderBatcher::DirectBatch batches[2];
			std::size_t used = 0;
			std::int32_t charOffset = 0;
			for (int s = 0; s < Strings; s++) {
				const std::string& text = strings()[std::size_t(s)];
				float penX = 2.0f;
				const float y = float(s % 20) * 12.0f;
				for (const char c : text) {
					const Zelk2::UI::Font::Glyph& glyph = font.GetGlyph(std::uint8_t(c));
					// An empty glyph writes no instance but still moves the pen and the counter
					// below, so the places and parities of later glyphs hold.
					if (glyph.Width != 0 && glyph.Height != 0) {
						const float sx = penX + float(glyph.OffsetX) * Scale;
						const float sy = y + float(glyph.OffsetY) * Scale;
						const float width = float(glyph.Width) * Scale;
						const float height = float(glyph.Height) * Scale;
						// Culls a glyph only if it is wholly outside the view widened by one
						// pixel, which leaves room for the rounding below. At sx = -5 a width of 3
						// gives -1 and is culled; a width of 4.4 gives 0.4 and is kept.
						if (!(sx + width + 1.0f < 0.0f || sy + height + 1.0f < 0.0f || view < sx - 1.0f || view < sy - 1.0f)) {
							RenderBatcher::DirectBatch& batch = batches[charOffset & 1];
							if (batch.command == nullptr || batch.count >= batch.capacity) {
								if (batch.command != nullptr) {
									batch.instancesBlock->SetUsedSize(std::int32_t(batch.count * batch.stride));
									batch.command->GetGeometry().SetDrawParameters(RHI::PrimitiveType::Triangles, 0, 6 * batch.count);
								}
								// One model serves both parities, so its layer is set just before
								// each opening: offset 7 is odd and gives layer 99, offset 8 gives
								// 100.
								model.SetLayer(std::uint16_t(100 - (charOffset & 1)));
								// Each string's 50 consecutive offsets hold 25 of each parity, so
								// a parity never needs more than 1,000 instances. If the capacity
								// is smaller, the check above opens another batch.
								if (used >= targets.size() || !batcher.BeginDirectBatch(model, std::uint32_t(Strings * GlyphsPerString / 2), batch, targets[used++].get())) {
									state.SkipWithError("no direct batch");
									return;
								}
								queue.AddCommand(batch.command);
							}
							float* matrix = reinterpret_cast<float*>(batch.instancesData + std::size_t(batch.count) * batch.stride + matrixAt);
							// Nothing here clears the batch's memory, so all 16 elements are
							// written; indices 0, 5, 10 and 15 form the diagonal.
							for (int i = 0; i < 16; i++) {
								matrix[i] = (i % 5 == 0 ? 1.0f : 0.0f);
							}
							// Only the place is rounded, 14.4 to 14; the pen and the glyph's size
							// keep their fractions.
							matrix[12] = std::round(sx);
							matrix[13] = std::round(sy);
							// A float pointer, so the byte offsets below are divided by 4: byte 64
							// is element 16.
							float* instance = reinterpret_cast<float*>(batch.instancesData + std::size_t(batch.count) * batch.stride);
							// Each axis gives its extent first and then its start, width before X
							// and height before Y.
							const float texRect[4] = {float(glyph.Width) * texelWidth, float(glyph.X) * texelWidth, float(glyph.Height) * texelHeight,
								float(glyph.Y) * texelHeight};
							const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
							std::memcpy(instance + colorAt / 4, white, sizeof(white));
							std::memcpy(instance + texRectAt / 4, texRect, sizeof(texRect));
							instance[sizeAt / 4] = width;
							instance[sizeAt / 4 + 1] = height;
							batch.count++;
						}
					}
					// The sum is signed, so a negative spacing tightens the text: an advance of 9
					// and a spacing of -1 move the pen by 3.2. As the pen is never rounded, errors
					// do not build up along the string.
					penX += float(std::int32_t(glyph.Advance) + font.GetSpacing()) * Scale;
					charOffset++;
				}
				// One extra step per string, so 50 glyphs use 51 offsets and the next string
				// starts on the other parity.
				charOffset++;
			}
			for (RenderBatcher::DirectBatch& batch : batches) {
				// A parity that had no visible glyph never opened a batch and has nothing to
				// close.
				if (batch.command != nullptr) {
					batch.instancesBlock->SetUsedSize(std::int32_t(batch.count * batch.stride));
					batch.command->GetGeometry().SetDrawParameters(RHI::PrimitiveType::Triangles, 0, 6 * batch.count);
				}
			}
			allocated += allocations.load(std::memory_order_relaxed) - before;
			benchmark::DoNotOptimize(queue.GetTransparentCommands().size());
			queue.Clear();
		}
		state.counters["allocs"] = benchmark::Counter(double(allocated), benchmark::Counter::kAvgIterations);
	}
}

BENCHMARK(Frame_Canvas)->Unit(benchmark::kMicrosecond);
BENCHMARK(Frame_PerGlyph)->Unit(benchmark::kMicrosecond);
BENCHMARK(Frame_DirectBatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(Frame_PlainRules)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	// The counter's name must match the key that the benchmarks set in state.counters.
	Benchmarks::RatioReporter reporter("Canvas", "Canvas time / direct batch time (the aim is at most 2) and / the same rules done plainly", {"allocs"});
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();
	return 0;
}

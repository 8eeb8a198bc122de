// The canvas's frame: 40 strings of 50 glyphs (2,000 glyphs) in the shipped small font and 500 solid
// quads, drawn into a render queue the way every screen draws, beside a hand-written loop that
// writes the same 2,500 instances straight into direct batches (the least work the renderer can
// be given the same picture with). "Frame_Canvas" uses instanced glyph batches, "Frame_PerGlyph"
// the canvas's fallback of one command per glyph; both against "Frame_DirectBatch". "allocs" counts
// the heap allocations per frame once the pools are warm: the goal is none. The OpenGL build only.

#include "BenchmarkSupport.h"
#include "SpriteStage.h"

#include "Shared/IO/FileStream.h"
#include "Vorn/Application.h"
#include "Vorn/Graphics/Material.h"
#include "Vorn/Graphics/RHI/DrawFlags.h"
#include "Vorn/Graphics/RenderBatcher.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Zelk2/UI/Canvas.h"
#include "Zelk2/UI/Font.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
	std::atomic<std::size_t> allocations{0};
}

void* operator new(std::size_t size)
{
	allocations.fetch_add(1, std::memory_order_relaxed);
	void* block = std::malloc(size == 0 ? 1 : size);
	if (block == nullptr) {
		std::abort();
	}
	return block;
}

void operator delete(void* block) noexcept
{
	std::free(block);
}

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
		static std::unique_ptr<Zelk2::UI::Font> font = []() {
			static std::uint32_t palette[256];
			for (std::uint32_t i = 0; i < 256; i++) {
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
			Canvas::OnDraw(queue);
			ViewSize = Vector2i(SpriteBench::TargetSize, SpriteBench::TargetSize);
			for (int q = 0; q < Quads; q++) {
				DrawSolid(Vector2f(float(q % 25) * 10.0f, float(q / 25) * 12.0f), std::uint16_t(10 + q % 3), Vector2f(8.0f, 8.0f),
					Colorf(0.2f, 0.4f, 0.6f, 0.8f));
			}
			std::int32_t charOffset = 0;
			for (int s = 0; s < Strings; s++) {
				const std::string& text = strings()[std::size_t(s)];
				smallFont().DrawString(this, Haxel::Containers::StringView(text.data(), text.size()), charOffset, 2.0f, float(s % 20) * 12.0f, 100,
					Zelk2::UI::Alignment::TopLeft, Zelk2::UI::Font::DefaultColor, 0.4f);
			}
			return false;
		}
	};

	void frameOfTheCanvas(benchmark::State& state, bool batching)
	{
		SpriteBench::Stage& stage = SpriteBench::Stage::get();
		if (!stage.IsValid() || smallFont().GetTexture() == nullptr) {
			state.SkipWithError("no OpenGL context or no shipped font");
			return;
		}
		GetApplication().GetRenderingSettings().batchingEnabled = batching;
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
			allocated += allocations.load(std::memory_order_relaxed) - before;
			benchmark::DoNotOptimize(queue.GetTransparentCommands().size());
			queue.Clear();
		}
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
		std::vector<std::uint8_t> instances(std::size_t(Strings * GlyphsPerString + Quads) * stride);
		for (std::size_t i = 0; i < instances.size() / stride; i++) {
			float* values = reinterpret_cast<float*>(instances.data() + i * stride);
			values[0] = values[5] = values[10] = values[15] = 1.0f;
			values[12] = float(i % 64) * 4.0f;
			values[13] = float(i / 64) * 4.0f;
		}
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
						batch.instancesBlock->SetUsedSize(std::int32_t(batch.count * batch.stride));
						batch.command->GetGeometry().SetDrawParameters(RHI::PrimitiveType::Triangles, 0, 6 * batch.count);
					}
					if (used >= targets.size() || !batcher.BeginDirectBatch(model, std::uint32_t(count - i), batch, targets[used++].get())) {
						state.SkipWithError("no direct batch");
						return;
					}
					queue.AddCommand(batch.command);
				}
				std::memcpy(batch.instancesData + std::size_t(batch.count) * batch.stride, instances.data() + i * stride, stride);
				batch.count++;
			}
			batch.instancesBlock->SetUsedSize(std::int32_t(batch.count * batch.stride));
			batch.command->GetGeometry().SetDrawParameters(RHI::PrimitiveType::Triangles, 0, 6 * batch.count);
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

int main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	Benchmarks::RatioReporter reporter("Canvas", "Canvas time / direct batch time (the aim is at most 1.5)", {"allocs"});
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();
	return 0;
}

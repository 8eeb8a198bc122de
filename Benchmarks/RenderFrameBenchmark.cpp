// The CPU time of one frame of the same 10 000-sprite scene in the configured renderer: sprites of
// one sheet queued, sorted, batched, committed, issued by the backend and presented to the window.
// The scene is the same in both builds; scripts/compare-renderers.sh runs this program of both
// build folders in one run and reports the Vulkan build's time as a ratio of the OpenGL build's.
// Each frame counts the calling thread's CPU time until the frame was handed to presentation.

#include "BenchmarkSupport.h"
#include "SpriteStage.h"

#include "Vorn/Application.h"
#include "Vorn/Backends/SdlGfxDevice.h"
#include "Vorn/Graphics/Camera.h"
#include "Vorn/Graphics/RenderBuffersManager.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/RenderCommandPool.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Graphics/RenderResources.h"
#include "Vorn/Graphics/Shader.h"
#include "Vorn/Graphics/ShaderCatalogue.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/ServiceLocator.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
	using namespace Vorn;

	using SpriteBench::Stage;
	using SpriteBench::TargetSize;
	using SpriteBench::threadSeconds;

	/** Sprites at random places inside the window, of random sizes and colours, blended, the whole sheet each. */
	void Frame(benchmark::State& state)
	{
		Stage& stage = Stage::get();
		if (!stage.IsValid()) {
			state.SkipWithError("no window with a drawable backend");
			return;
		}
		std::mt19937 random(11);
		std::vector<std::unique_ptr<RenderCommand>> commands;
		const std::size_t count = std::size_t(state.range(0));
		for (std::size_t i = 0; i < count; i++) {
			RenderCommand& command = *commands.emplace_back(std::make_unique<RenderCommand>());
			Material& material = command.GetMaterial();
			material.SetShader(&stage.SpriteShader());
			material.ReserveUniformsDataMemory();
			material.SetTexture(0, &stage.Sheet());
			material.SetBlendingEnabled(true);
			command.GetGeometry().SetDrawParameters(RHI::PrimitiveType::TriangleStrip, 0, 4);
			command.RefreshUniformLookups();
			command.GetColorUniform()->SetFloatValue(float(random() % 256) / 255.0f, float(random() % 256) / 255.0f, float(random() % 256) / 255.0f, 1.0f);
			command.GetTexRectUniform()->SetFloatValue(1.0f, 0.0f, 1.0f, 0.0f);
			command.GetSpriteSizeUniform()->SetFloatValue(float(2 + random() % 6), float(2 + random() % 6));
			Matrix4x4f model;
			model[3] = Vector4f(float(8 + random() % (TargetSize - 16)), float(8 + random() % (TargetSize - 16)), 0.0f, 1.0f);
			command.SetTransformation(model);
			command.SetLayer(std::uint16_t(random() % 4));
			command.SetVisitOrder(std::uint16_t(i + 1));
		}

		RenderQueue queue;
		RenderBuffersManager& buffers = *RenderResources::GetBuffersManager();
		RenderCommandPool& pool = *RenderResources::GetRenderCommandPool();
		double draws = 0.0;
		for (auto _ : state) {
			RenderQueue::GetDrawCounters() = RenderQueue::DrawCounters{true, 0.0, 0.0};
			const double start = threadSeconds();
			for (const auto& command : commands) {
				queue.AddCommand(command.get());
			}
			queue.SortAndCommit();
			buffers.FlushUnmap();
			RenderResources::UpdateCameraUniforms();
			queue.Draw();
			queue.Clear();
			buffers.Remap();
			pool.Reset();
			stage.Device().update();
			state.SetIterationTime(threadSeconds() - start);
			draws = RenderQueue::GetDrawCounters().draws;
		}
		RenderQueue::GetDrawCounters() = RenderQueue::DrawCounters{};
		state.counters["draws"] = draws;
		state.counters["sprites"] = double(count);
	}
}

int main(int argc, char** argv)
{
	const std::string name = std::string("Frame_") + ZELK2_BENCH_RENDERER;
	benchmark::RegisterBenchmark(name.c_str(), Frame)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
		return 1;
	}
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}

// The engine's main performance figure: the CPU time of one frame of N sprites of one sheet, queued,
// sorted, batched, committed and drawn through the render queue, beside a hand-written path through
// the configured renderer's own API (RenderQueuePeer.h) that streams the same per-sprite data into
// one buffer and draws it with one instanced call. Both count the CPU time of the calling thread, so
// the driver's own work on that thread is on both sides; the rasteriser's threads are on neither.
// "draws" is the draw calls per frame, "prepare_ms" the part before the first draw call (queue,
// sort, batch and commit, the streaming buffers flushed; the peer's copy): the ratio that counts,
// since the software rasteriser's work hides it in the frame time. "queue_ms" is the engine's
// share of it spent adding the commands to the queue, which reads each command's first cache line.
// The hand-written path skips what the queue's rules ask of every frame; the plain queue does that
// same work the plainest way into the hand-written buffer (commands of their own on the heap, handed
// over by pointer, keyed, sorted, cut into batches, their instance blocks copied), so that its ratio
// is what the engine adds beyond the rules. Without a display the SDL offscreen driver gives the
// OpenGL build its context; the Vulkan build needs a display (Xvfb).

#include "BenchmarkSupport.h"
#include "RenderQueuePeer.h"
#include "SpriteStage.h"

#include "Vorn/Graphics/Material.h"
#include "Vorn/Graphics/RenderBatcher.h"
#include "Vorn/Graphics/RenderBuffersManager.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/RenderCommandPool.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Graphics/RenderResources.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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
	using SpritePeer::Instance;

	/** Sprites of a fixed layout: random places inside the target, sizes and colours, the whole sheet each. */
	std::vector<Instance> makeSprites(std::size_t count)
	{
		std::mt19937 random(11);
		std::vector<Instance> sprites(count);
		for (Instance& sprite : sprites) {
			std::memset(&sprite, 0, sizeof(sprite));
			sprite.model[0] = sprite.model[5] = sprite.model[10] = sprite.model[15] = 1.0f;
			// Inside the target: the software rasteriser's clipping is not what is measured.
			sprite.model[12] = float(8 + random() % (TargetSize - 16));
			sprite.model[13] = float(8 + random() % (TargetSize - 16));
			for (float& channel : sprite.color) {
				channel = float(random() % 256) / 255.0f;
			}
			sprite.color[3] = 1.0f;
			sprite.texRect[0] = 1.0f;
			sprite.texRect[2] = 1.0f;
			sprite.size[0] = float(2 + random() % 6);
			sprite.size[1] = float(2 + random() % 6);
		}
		return sprites;
	}

	/**
		The render queue's rules for one frame, done the plainest way: each sprite a command of its own
		on the heap with its instance block in memory of its own (as a material keeps its blocks), the
		commands handed over by pointer; each frame files their keys (layer, visit order, material
		hash) in the opaque or the transparent list, sorts both lists with std::sort (the opaque one
		front to back, the engine's order under a depth test), cuts runs of one material into batches of
		at most `batchSize` and copies the commands' blocks in that order where the device reads them.
	*/
	class PlainQueue
	{
	public:
		PlainQueue(const std::vector<Instance>& sprites, std::uint32_t materialHash)
		{
			_commands.reserve(sprites.size());
			for (std::size_t i = 0; i < sprites.size(); i++) {
				auto command = std::make_unique<Command>();
				command->visitOrder = std::uint16_t(i + 1);
				command->materialHash = materialHash;
				command->id = std::uint32_t(i);
				command->instance = std::make_unique<Instance>(sprites[i]);
				_commands.push_back(std::move(command));
			}
		}

		/** One frame's preparation into `destination`; the number of batches. */
		std::size_t Prepare(Instance* destination, std::size_t batchSize)
		{
			_opaque.clear();
			_transparent.clear();
			for (const auto& command : _commands) {
				const std::uint64_t key = RenderQueue::MakeSortKey(command->layer, command->visitOrder, command->materialHash);
				(command->blending ? _transparent : _opaque).push_back(Entry{key, command->id, command.get()});
			}
			std::sort(_opaque.begin(), _opaque.end(), [](const Entry& a, const Entry& b) {
				return (a.key != b.key ? a.key > b.key : a.id > b.id);
			});
			std::sort(_transparent.begin(), _transparent.end(), [](const Entry& a, const Entry& b) {
				return (a.key != b.key ? a.key < b.key : a.id < b.id);
			});
			std::size_t batches = 0;
			for (const std::vector<Entry>* list : {&_opaque, &_transparent}) {
				const std::size_t count = list->size();
				const Entry* entries = list->data();
				for (std::size_t start = 0; start < count; batches++) {
					std::size_t end = start + 1;
					while (end < count && end - start < batchSize && std::uint32_t(entries[end].key) == std::uint32_t(entries[start].key)) {
						end++;
					}
					for (; start < end; start++) {
						*destination++ = *entries[start].command->instance;
					}
				}
			}
			return batches;
		}

	private:
		struct Command
		{
			std::uint16_t layer = 0;
			std::uint16_t visitOrder = 0;
			std::uint32_t materialHash = 0;
			std::uint32_t id = 0;
			bool blending = false;
			std::unique_ptr<Instance> instance;
		};
		struct Entry
		{
			std::uint64_t key;
			std::uint32_t id;
			const Command* command;
		};

		std::vector<std::unique_ptr<Command>> _commands;
		std::vector<Entry> _opaque;
		std::vector<Entry> _transparent;
	};

	/** The shared stage, with the device state both sides draw under. */
	Stage& preparedStage()
	{
		static Stage& stage = [] () -> Stage& {
			Stage& s = Stage::get();
			if (s.IsValid()) {
				SpritePeer::PrepareStage(s);
			}
			return s;
		}();
		return stage;
	}

	void Sprites_Engine(benchmark::State& state)
	{
		Stage& stage = preparedStage();
		if (!stage.IsValid()) {
			state.SkipWithError("no window with a drawable backend");
			return;
		}
		const std::vector<Instance> sprites = makeSprites(std::size_t(state.range(0)));
		std::vector<std::unique_ptr<RenderCommand>> commands;
		commands.reserve(sprites.size());
		for (std::size_t i = 0; i < sprites.size(); i++) {
			const Instance& sprite = sprites[i];
			RenderCommand& command = *commands.emplace_back(std::make_unique<RenderCommand>());
			Material& material = command.GetMaterial();
			material.SetShader(&stage.SpriteShader());
			material.ReserveUniformsDataMemory();
			material.SetTexture(0, &stage.Sheet());
			command.GetGeometry().SetDrawParameters(RHI::PrimitiveType::TriangleStrip, 0, 4);
			command.RefreshUniformLookups();
			command.GetColorUniform()->SetFloatVector(sprite.color);
			command.GetTexRectUniform()->SetFloatVector(sprite.texRect);
			command.GetSpriteSizeUniform()->SetFloatVector(sprite.size);
			Matrix4x4f model;
			std::memcpy(&model, sprite.model, sizeof(sprite.model));
			command.SetTransformation(model);
			command.SetVisitOrder(std::uint16_t(i + 1));
		}

		RenderQueue queue;
		RenderBuffersManager& buffers = *RenderResources::GetBuffersManager();
		RenderCommandPool& pool = *RenderResources::GetRenderCommandPool();
		double draws = 0.0;
		double prepare = 0.0;
		double queueing = 0.0;
		for (auto _ : state) {
			RenderQueue::GetDrawCounters() = RenderQueue::DrawCounters{true, 0.0, 0.0};
			const double start = threadSeconds();
			for (const auto& command : commands) {
				queue.AddCommand(command.get());
			}
			queueing += threadSeconds() - start;
			queue.SortAndCommit();
			buffers.FlushUnmap();
			prepare += threadSeconds() - start;
			RenderResources::UpdateCameraUniforms();
			queue.Draw();
			buffers.Remap();
			queue.Clear();
			pool.Reset();
			SpritePeer::FinishEngineFrame(stage);
			buffers.WaitForCurrentSection();
			state.SetIterationTime(threadSeconds() - start);
			draws = RenderQueue::GetDrawCounters().draws;
		}
		RenderQueue::GetDrawCounters() = RenderQueue::DrawCounters{};
		state.counters["draws"] = draws;
		state.counters["prepare_ms"] = benchmark::Counter(prepare * 1000.0, benchmark::Counter::kAvgIterations);
		state.counters["queue_ms"] = benchmark::Counter(queueing * 1000.0, benchmark::Counter::kAvgIterations);
		state.counters["sprites"] = double(sprites.size());
	}

	void Sprites_HandWritten(benchmark::State& state)
	{
		Stage& stage = preparedStage();
		if (!stage.IsValid()) {
			state.SkipWithError("no window with a drawable backend");
			return;
		}
		const std::vector<Instance> sprites = makeSprites(std::size_t(state.range(0)));
		std::string error;
		std::unique_ptr<SpritePeer::HandWritten> peer = SpritePeer::Create(stage, sprites, error);
		if (peer == nullptr) {
			state.SkipWithError(error.c_str());
			return;
		}
		double prepare = 0.0;
		for (auto _ : state) {
			const double start = threadSeconds();
			peer->Prepare();
			prepare += threadSeconds() - start;
			peer->Draw();
			state.SetIterationTime(threadSeconds() - start);
		}
		state.counters["draws"] = peer->DrawCalls();
		state.counters["prepare_ms"] = benchmark::Counter(prepare * 1000.0, benchmark::Counter::kAvgIterations);
		state.counters["sprites"] = double(sprites.size());
	}

	void Sprites_PlainQueue(benchmark::State& state)
	{
		Stage& stage = preparedStage();
		if (!stage.IsValid()) {
			state.SkipWithError("no window with a drawable backend");
			return;
		}
		const std::vector<Instance> sprites = makeSprites(std::size_t(state.range(0)));
		std::string error;
		std::unique_ptr<SpritePeer::HandWritten> peer = SpritePeer::Create(stage, sprites, error);
		if (peer == nullptr) {
			state.SkipWithError(error.c_str());
			return;
		}
		// The sprites' material as the engine's commands carry it: one program, one sheet.
		Material material;
		material.SetShader(&stage.SpriteShader());
		material.SetTexture(0, &stage.Sheet());
		PlainQueue queue(sprites, material.GetSortHash());
		std::uint32_t minBatch = 0;
		std::uint32_t maxBatch = 0;
		RenderBatcher::GetBatchSizeLimits(minBatch, maxBatch);
		double prepare = 0.0;
		double batches = 0.0;
		for (auto _ : state) {
			const double start = threadSeconds();
			Instance* destination = peer->BeginWrite();
			if (destination == nullptr) {
				state.SkipWithError("the hand-written buffer cannot be written");
				break;
			}
			batches = double(queue.Prepare(destination, maxBatch));
			peer->EndWrite();
			prepare += threadSeconds() - start;
			peer->Draw();
			state.SetIterationTime(threadSeconds() - start);
		}
		state.counters["draws"] = peer->DrawCalls();
		state.counters["batches"] = batches;
		state.counters["prepare_ms"] = benchmark::Counter(prepare * 1000.0, benchmark::Counter::kAvgIterations);
		state.counters["sprites"] = double(sprites.size());
	}
}

int main(int argc, char** argv)
{
	// Size by size, the peer runs right after the engine: on a shared machine whose load changes
	// during the run, both sides of one ratio are then timed under the same load. Registered as two
	// families, all the engine's sizes would run first and the peer's several seconds later.
	for (const std::int64_t sprites : {1000, 10000, 50000}) {
		benchmark::RegisterBenchmark("Sprites_Engine", Sprites_Engine)->Arg(sprites)->UseManualTime()->Unit(benchmark::kMillisecond);
		benchmark::RegisterBenchmark("Sprites_HandWritten", Sprites_HandWritten)->Arg(sprites)->UseManualTime()->Unit(benchmark::kMillisecond);
		benchmark::RegisterBenchmark("Sprites_PlainQueue", Sprites_PlainQueue)->Arg(sprites)->UseManualTime()->Unit(benchmark::kMillisecond);
	}
	return Benchmarks::RunWithRatios(argc, argv, "Engine", "Engine CPU time per frame / hand-written instanced quads (below 1: the engine is faster); prepare_ms: the same for the preparation alone", {"prepare_ms"});
}

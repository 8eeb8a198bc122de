// The performance overlay's cost on the frames it is shown, half a second (30 frames) per
// iteration with one change of its text, as the statistics publish: in texture mode the rows are
// drawn once into the overlay's own canvas and then the table is one quad a frame; in direct mode
// (after the texture failed) the rows are drawn as text every frame. Both go through a canvas into
// a render queue with the shipped small font; the device's own work is not counted. The OpenGL
// build only.

#include "BenchmarkSupport.h"
#include "SpriteStage.h"

#include "Shared/IO/FileStream.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Graphics/Viewport.h"
#include "Zelk2/UI/Canvas.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/PerformanceOverlay.h"

#include <functional>
#include <memory>
#include <string>

namespace
{
	using namespace Vorn;
	using Zelk2::UI::PerformanceOverlay;

	constexpr int FramesPerChange = 30;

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

	/** A HUD-like canvas whose draw step runs `draw`. */
	class OwnerCanvas final : public Zelk2::UI::Canvas
	{
	public:
		bool OnDraw(RenderQueue& queue) override
		{
			Canvas::OnDraw(queue);
			ViewSize = Vector2i(SpriteBench::TargetSize, SpriteBench::TargetSize);
			draw(*this);
			return false;
		}

		std::function<void(Zelk2::UI::Canvas&)> draw;
	};

	/** The rows the HUD shows on a typical frame. */
	void fillRows(PerformanceOverlay& overlay, int change)
	{
		const char* labels[] = {"Frame", "Max", "Logic", "Visit", "Render", "Audio", "Present", "Wait", "GPU", "Draws", "RAM", "Actors"};
		for (int i = 0; i < 12; i++) {
			const std::string value = std::to_string(1 + (i * 7 + change) % 17) + ".2" + std::to_string(change % 10) + " ms";
			overlay.AddCustomLine(labels[i], Haxel::Containers::StringView(value.data(), value.size()));
		}
	}

	bool ready(benchmark::State& state)
	{
		if (!SpriteBench::Stage::get().IsValid() || smallFont().GetTexture() == nullptr) {
			state.SkipWithError("no OpenGL context or no shipped font");
			return false;
		}
		return true;
	}

	void HalfSecond_Texture(benchmark::State& state)
	{
		if (!ready(state)) {
			return;
		}
		PerformanceOverlay overlay;
		fillRows(overlay, 0);
		overlay.UpdateLayout(&smallFont(), 200.0f);
		if (overlay.GetViewport() == nullptr) {
			state.SkipWithError("the overlay has no texture");
			return;
		}
		OwnerCanvas canvas;
		canvas.draw = [&overlay](Zelk2::UI::Canvas& target) { overlay.DrawTarget(&target, 450, 250.0f, 17.0f); };
		RenderQueue queue;
		RenderQueue targetQueue;
		int change = 0;
		for (auto _ : state) {
			overlay.Release();
			fillRows(overlay, ++change);
			overlay.UpdateLayout(&smallFont(), 200.0f);
			// The one rendering of the change, as the engine visits the overlay's viewport.
			overlay.GetViewport()->GetRootNode()->OnDraw(targetQueue);
			targetQueue.Clear();
			for (int frame = 0; frame < FramesPerChange; frame++) {
				canvas.OnDraw(queue);
				benchmark::DoNotOptimize(queue.GetTransparentCommands().size());
				queue.Clear();
			}
		}
		Viewport::GetChain().clear();
	}

	void HalfSecond_Direct(benchmark::State& state)
	{
		if (!ready(state)) {
			return;
		}
		PerformanceOverlay overlay;
		fillRows(overlay, 0);
		overlay.UpdateLayout(&smallFont(), 200.0f);
		OwnerCanvas canvas;
		canvas.draw = [&overlay](Zelk2::UI::Canvas& target) {
			overlay.DrawLines(&target, Vector2f(250.0f - float(overlay.GetSize().X), 17.0f), 450);
		};
		RenderQueue queue;
		int change = 0;
		for (auto _ : state) {
			overlay.Release();
			fillRows(overlay, ++change);
			overlay.UpdateLayout(&smallFont(), 200.0f);
			for (int frame = 0; frame < FramesPerChange; frame++) {
				canvas.OnDraw(queue);
				benchmark::DoNotOptimize(queue.GetTransparentCommands().size());
				queue.Clear();
			}
		}
		Viewport::GetChain().clear();
	}
}

BENCHMARK(HalfSecond_Texture)->Unit(benchmark::kMicrosecond);
BENCHMARK(HalfSecond_Direct)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	Benchmarks::RatioReporter reporter("Texture", "Texture mode time / direct mode time over 30 frames and one change (below 1: the texture saves)");
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();
	return 0;
}

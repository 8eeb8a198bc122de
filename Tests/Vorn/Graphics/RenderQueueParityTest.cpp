// The render queue's scenes drawn by the configured renderer and compared with what the other build
// draws. Each scene goes through the whole draw path (materials, sort, batcher, commit, the
// backend's issue of every command) into an off-screen target, and a few pixels are checked in
// each build. Every rendering is written to the scene folder of its build (ZELK2_SCENE_RENDERINGS,
// one subfolder per renderer), stamped with the state of the sources that drew it; the Vulkan build
// then compares its renderings with the OpenGL build's of the same sources, which `make test` draws
// first, pixel by pixel with a small tolerance. A rendering of other sources fails the comparison
// with a message, never with a difference of pixels.

#include "SceneSourceState.h"
#include "SceneTarget.h"

#include <Support/TestSupport.h>
#include <Vorn/Application.h>
#include <Vorn/Graphics/Camera.h>
#include <Vorn/Graphics/RenderBatcher.h>
#include <Vorn/Graphics/RenderBuffersManager.h>
#include <Vorn/Graphics/RenderCommand.h>
#include <Vorn/Graphics/RenderCommandPool.h>
#include <Vorn/Graphics/RenderQueue.h>
#include <Vorn/Graphics/RenderResources.h>
#include <Vorn/Graphics/RenderTestSupport.h>
#include <Vorn/Graphics/Shader.h>
#include <Vorn/Graphics/ShaderCatalogue.h>
#include <Vorn/Graphics/Texture.h>
#include <Zelk2/Rendering/GameShaderCatalogue.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace Vorn;
using SceneTesting::SceneTarget;

namespace
{
	constexpr std::int32_t Size = 64;
	/** The reference the other build is compared with. */
	constexpr const char* ReferenceRenderer = "GL";
	/** At most this much apart per channel, on at most this share of the pixels. */
	constexpr int ChannelTolerance = 2;
	constexpr double PixelShareTolerance = 0.001;

	using Colour = std::array<int, 4>;
	constexpr float Black[4] = {0.0f, 0.0f, 0.0f, 1.0f};

	/** What a rendering's stamp says when its file has none (written before renderings were stamped). */
	constexpr const char* UnknownSourceState = "unknown";

	/** A scene's pixels, rows from the top, RGBA, and the state of the sources that drew them. */
	struct Image
	{
		std::int32_t width = 0;
		std::int32_t height = 0;
		std::vector<std::uint8_t> rgba;
		std::string sourceState = UnknownSourceState;

		Colour at(std::int32_t x, std::int32_t y) const
		{
			const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
			return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
		}
	};

	std::filesystem::path renderingsFolder(const std::string& renderer)
	{
		return std::filesystem::path(ZELK2_SCENE_RENDERINGS) / renderer;
	}

	/** As a portable arbitrary map (PAM), which image viewers open, its source state in a header comment. */
	void writeImage(const std::filesystem::path& file, const Image& image)
	{
		std::filesystem::create_directories(file.parent_path());
		std::ofstream out(file, std::ios::binary | std::ios::trunc);
		out << "P7\n# source-state " << image.sourceState << "\nWIDTH " << image.width << "\nHEIGHT " << image.height
			<< "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
		out.write(reinterpret_cast<const char*>(image.rgba.data()), std::streamsize(image.rgba.size()));
		EXPECT_TRUE(out.good()) << file;
	}

	/** What writeImage() wrote; empty when the file is missing or not such an image. */
	Image readImage(const std::filesystem::path& file)
	{
		Image image;
		std::ifstream in(file, std::ios::binary);
		std::string line;
		if (!std::getline(in, line) || line != "P7") {
			return {};
		}
		while (std::getline(in, line) && line != "ENDHDR") {
			std::istringstream words(line);
			std::string key;
			words >> key;
			if (key == "WIDTH") {
				words >> image.width;
			} else if (key == "HEIGHT") {
				words >> image.height;
			} else if (key == "#") {
				std::string what;
				if (words >> what && what == "source-state") {
					words >> image.sourceState;
				}
			}
		}
		if (image.width <= 0 || image.height <= 0 || image.width > 4096 || image.height > 4096) {
			return {};
		}
		image.rgba.resize(std::size_t(image.width) * std::size_t(image.height) * 4);
		in.read(reinterpret_cast<char*>(image.rgba.data()), std::streamsize(image.rgba.size()));
		return (in.gcount() == std::streamsize(image.rgba.size()) ? image : Image{});
	}

	/** Whether every channel of `actual` is within the tolerance of `expected`. */
	::testing::AssertionResult closeTo(const Colour& actual, const Colour& expected)
	{
		for (std::size_t c = 0; c < 4; c++) {
			if (std::abs(actual[c] - expected[c]) > ChannelTolerance) {
				return ::testing::AssertionFailure() << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", " << actual[3] << ") is not ("
													 << expected[0] << ", " << expected[1] << ", " << expected[2] << ", " << expected[3] << ")";
			}
		}
		return ::testing::AssertionSuccess();
	}

	/** Pixels further apart than the tolerance in any channel. */
	std::size_t differingPixels(const Image& a, const Image& b)
	{
		std::size_t count = 0;
		for (std::size_t i = 0; i + 3 < a.rgba.size() && i + 3 < b.rgba.size(); i += 4) {
			for (std::size_t c = 0; c < 4; c++) {
				if (std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])) > ChannelTolerance) {
					count++;
					break;
				}
			}
		}
		return count;
	}

	/**
		Whether `image` matches `expected`, the reference build's rendering of `scene` read from
		`reference`: drawn from the same sources, of the same size, and equal within the tolerance.
	*/
	::testing::AssertionResult matchesReference(const Image& expected, const Image& image, const std::string& scene, const std::filesystem::path& reference)
	{
		if (expected.rgba.empty()) {
			return ::testing::AssertionFailure() << "No rendering of \"" << scene << "\" by the " << ReferenceRenderer << " build at " << reference
												 << ": run its tests first (make test does)";
		}
		if (expected.sourceState != image.sourceState) {
			return ::testing::AssertionFailure() << "The " << ReferenceRenderer << " build's rendering of \"" << scene << "\" at " << reference
												 << " was drawn from other sources (state " << expected.sourceState << ", this build's is "
												 << image.sourceState << "): build and run the " << ReferenceRenderer
												 << " build's RenderQueueParityTest from these sources first (make test does)";
		}
		if (expected.width != image.width || expected.height != image.height) {
			return ::testing::AssertionFailure() << "\"" << scene << "\" is " << image.width << "x" << image.height << ", the " << ReferenceRenderer
												 << " build's " << expected.width << "x" << expected.height;
		}
		const std::size_t differing = differingPixels(expected, image);
		if (double(differing) > PixelShareTolerance * double(image.rgba.size() / 4)) {
			return ::testing::AssertionFailure() << differing << " pixels of \"" << scene << "\" differ from the " << ReferenceRenderer
												 << " build's by more than " << ChannelTolerance;
		}
		return ::testing::AssertionSuccess();
	}

	std::unique_ptr<Shader> loadShader(const ShaderCompiler::Program& program, Shader::Introspection introspection)
	{
		auto shader = std::make_unique<Shader>(program);
		EXPECT_TRUE(shader->LoadFromRecord(program.name, introspection, program.variants[0], 0)) << program.name;
		return shader;
	}

	std::unique_ptr<Texture> texture(PixelFormat format, std::int32_t width, std::int32_t height, const void* pixels)
	{
		auto result = std::make_unique<Texture>();
		EXPECT_TRUE(result->Initialize("scene", format, width, height));
		EXPECT_TRUE(result->UploadSubImage(pixels, 0, 0, width, height));
		result->SetMinFiltering(SamplerFilter::Nearest);
		result->SetMagFiltering(SamplerFilter::Nearest);
		return result;
	}

	std::unique_ptr<Texture> solid(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255)
	{
		const std::uint8_t pixels[16] = {r, g, b, a, r, g, b, a, r, g, b, a, r, g, b, a};
		return texture(PixelFormat::RGBA8, 2, 2, pixels);
	}

	class RenderQueueParityTest : public RenderTesting::WindowTest
	{
	public:
		void SetUp() override
		{
			_log = std::make_unique<Testing::LogCapture>();
			WindowTest::SetUp();
			_settings = GetApplication().GetRenderingSettings();
			RenderResources::CreateMinimal("", false, true, 512 * 1024, 128 * 1024, 16);
			RenderResources::Create(32, ServiceLocator::Get().GetRhiCapabilities());

			using ShaderCompiler::EngineProgram;
			using Introspection = Shader::Introspection;
			auto engine = [](EngineProgram which, Introspection introspection) {
				return loadShader(ShaderCompiler::GetEngineProgram(which), introspection);
			};
			sprite = engine(EngineProgram::DefaultSprite, Introspection::Enabled);
			batchedSprites = engine(EngineProgram::DefaultBatchedSprites, Introspection::NoUniformsInBlocks);
			mesh = engine(EngineProgram::DefaultMeshSprite, Introspection::Enabled);
			batchedMeshes = engine(EngineProgram::DefaultBatchedMeshSprites, Introspection::NoUniformsInBlocks);
			lines = engine(EngineProgram::DefaultMeshSpriteNoTexture, Introspection::Enabled);
			palette = loadShader(ShaderCompiler::GetGameProgram(ShaderCompiler::GameProgram::PaletteRemap), Introspection::Enabled);
			batchedPalette = loadShader(ShaderCompiler::GetGameProgram(ShaderCompiler::GameProgram::BatchedPaletteRemap), Introspection::NoUniformsInBlocks);
			RenderResources::RegisterBatchedShader(sprite->GetShaderProgram(), batchedSprites->GetShaderProgram());
			RenderResources::RegisterBatchedShader(mesh->GetShaderProgram(), batchedMeshes->GetShaderProgram());
			RenderResources::RegisterBatchedShader(palette->GetShaderProgram(), batchedPalette->GetShaderProgram());
		}

		void TearDown() override
		{
			_commands.clear();
			for (Shader* shader : {sprite.get(), mesh.get(), palette.get()}) {
				if (shader != nullptr) {
					RenderResources::UnregisterBatchedShader(shader->GetShaderProgram());
				}
			}
			_textures.clear();
			sprite.reset();
			batchedSprites.reset();
			mesh.reset();
			batchedMeshes.reset();
			lines.reset();
			palette.reset();
			batchedPalette.reset();
			RenderResources::Dispose();
			RenderBatcher::UboMaxSize = 16384;
			GetApplication().GetRenderingSettings() = _settings;
			EXPECT_EQ(SceneTarget::DeviceErrors(*_log), std::vector<std::string>{});
			WindowTest::TearDown();
			_log.reset();
		}

		static RenderingSettings& settings()
		{
			return GetApplication().GetRenderingSettings();
		}

		/** A texture the test keeps until its end. */
		const Texture* keep(std::unique_ptr<Texture> texture)
		{
			_textures.push_back(std::move(texture));
			return _textures.back().get();
		}

		/** A command the test keeps until its end. */
		RenderCommand& command()
		{
			_commands.push_back(std::make_unique<RenderCommand>());
			return *_commands.back();
		}

		/** A sprite as a sprite node sets it up: its top left corner (the model origin) at (x, y), `width` × `height`, its texture times `colour`. */
		RenderCommand& addSprite(RenderQueue& queue, float x, float y, float width, float height, const float (&colour)[4], const Texture* spriteTexture,
			std::uint16_t layer, bool blended = true, Shader* shader = nullptr, std::uint16_t visitOrder = 0)
		{
			RenderCommand& result = command();
			Material& material = result.GetMaterial();
			material.SetShader(shader != nullptr ? shader : sprite.get());
			material.ReserveUniformsDataMemory();
			material.SetTexture(0, spriteTexture);
			material.SetBlendingEnabled(blended);
			result.GetGeometry().SetDrawParameters(RHI::PrimitiveType::TriangleStrip, 0, 4);
			EXPECT_NE(result.GetInstanceBlock(), nullptr);
			result.GetColorUniform()->SetFloatValue(colour[0], colour[1], colour[2], colour[3]);
			result.GetSpriteSizeUniform()->SetFloatValue(width, height);
			result.GetTexRectUniform()->SetFloatValue(1.0f, 0.0f, 1.0f, 0.0f);
			Matrix4x4f transformation;
			transformation[3] = Vector4f(x, y, 0.0f, 1.0f);
			result.SetTransformation(transformation);
			result.SetLayer(layer);
			result.SetVisitOrder(visitOrder);
			queue.AddCommand(&result);
			return result;
		}

		/**
			Draws one frame as the run loop does: every queue sorted, batched and committed, the
			streaming buffers flushed once, then each target's queue drawn in order (a target that
			another samples comes first), each under its own camera.
		*/
		struct Pass
		{
			SceneTarget* target;
			RenderQueue* queue;
			Camera* camera;
			const float* clear;
		};
		void drawFrame(std::initializer_list<Pass> passes)
		{
			for (const Pass& pass : passes) {
				pass.queue->SortAndCommit();
			}
			RenderBuffersManager* buffers = RenderResources::GetBuffersManager();
			buffers->FlushUnmap();
			for (const Pass& pass : passes) {
				const float colour[4] = {pass.clear[0], pass.clear[1], pass.clear[2], pass.clear[3]};
				pass.target->Begin(colour);
				RenderResources::SetCurrentCamera(pass.camera);
				RenderResources::UpdateCameraUniforms();
				pass.queue->Draw();
				pass.target->End();
			}
			SceneTarget::FinishFrame();
			for (const Pass& pass : passes) {
				pass.queue->Clear();
			}
			buffers->Remap();
			RenderResources::GetRenderCommandPool()->Reset();
		}

		/** A camera looking at a `width` × `height` target, (0, 0) at its top left. */
		static std::unique_ptr<Camera> camera(std::int32_t width, std::int32_t height)
		{
			auto result = std::make_unique<Camera>();
			result->SetOrthoProjection(0.0f, float(width), 0.0f, float(height));
			return result;
		}

		/**
			Reads `target`, writes the rendering to this build's folder and, in a build other than the
			reference, compares it with the reference build's rendering of the scene.
		*/
		Image record(const SceneTarget& target, const std::string& scene)
		{
			Image image{Size, Size, target.Read(), ZELK2_SCENE_SOURCE_STATE};
			const std::string renderer = ZELK2_SCENE_RENDERER;
			writeImage(renderingsFolder(renderer) / (scene + ".pam"), image);
			if (renderer != ReferenceRenderer) {
				const std::filesystem::path reference = renderingsFolder(ReferenceRenderer) / (scene + ".pam");
				EXPECT_TRUE(matchesReference(readImage(reference), image, scene, reference));
			}
			return image;
		}

		std::unique_ptr<Shader> sprite;
		std::unique_ptr<Shader> batchedSprites;
		std::unique_ptr<Shader> mesh;
		std::unique_ptr<Shader> batchedMeshes;
		std::unique_ptr<Shader> lines;
		std::unique_ptr<Shader> palette;
		std::unique_ptr<Shader> batchedPalette;

	private:
		std::unique_ptr<Testing::LogCapture> _log;
		RenderingSettings _settings;
		std::vector<std::unique_ptr<Texture>> _textures;
		std::vector<std::unique_ptr<RenderCommand>> _commands;
	};

	// A reference rendering is compared only when the same sources drew it: one of other sources (or
	// one written before renderings were stamped) fails with a message naming both states, whatever
	// its pixels, as the files on disk do not.
	TEST(RenderQueueParityReferenceTest, OnlyARenderingOfTheSameSourcesIsCompared)
	{
		Testing::TempDir folder;
		const std::filesystem::path reference = std::filesystem::path(folder.file("scene.pam"));
		Image drawn{2, 1, {255, 0, 0, 255, 0, 0, 255, 255}, ZELK2_SCENE_SOURCE_STATE};

		writeImage(reference, drawn);
		EXPECT_TRUE(matchesReference(readImage(reference), drawn, "scene", reference));

		Image stale = drawn;
		stale.sourceState = "0123abcd";
		writeImage(reference, stale);
		const ::testing::AssertionResult refused = matchesReference(readImage(reference), drawn, "scene", reference);
		EXPECT_FALSE(refused);
		EXPECT_NE(std::string(refused.message()).find("was drawn from other sources (state 0123abcd, this build's is " ZELK2_SCENE_SOURCE_STATE ")"),
			std::string::npos)
			<< refused.message();

		// A file from before the stamps: its state is unknown, never equal to a build's.
		std::ofstream(reference, std::ios::binary | std::ios::trunc) << "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
																	  << std::string(reinterpret_cast<const char*>(drawn.rgba.data()), drawn.rgba.size());
		EXPECT_EQ(readImage(reference).sourceState, UnknownSourceState);
		EXPECT_FALSE(matchesReference(readImage(reference), drawn, "scene", reference));

		Image differing = drawn;
		differing.rgba[0] = 0;
		writeImage(reference, differing);
		EXPECT_FALSE(matchesReference(readImage(reference), drawn, "scene", reference));
	}

	constexpr float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};
	const Colour Red = {255, 0, 0, 255};
	const Colour Green = {0, 255, 0, 255};
	const Colour Blue = {0, 0, 255, 255};
	const Colour Opaque = {0, 0, 0, 255};

	/** Opaque and blended sprites on three layers, textured and tinted, with runs long enough to batch; and quads given as meshes. */
	void layeredScene(RenderQueueParityTest& test, RenderQueue& queue, const Texture* red, const Texture* green, const Texture* blue,
		const Texture* checker)
	{
		// A row of eight blue sprites on layer 1 and, over its right half, green ones on layer 2.
		for (int i = 0; i < 8; i++) {
			test.addSprite(queue, 1.0f + 8.0f * float(i), 5.0f, 6.0f, 6.0f, White, blue, 1);
			if (i >= 4) {
				test.addSprite(queue, 3.0f + 8.0f * float(i), 7.0f, 6.0f, 6.0f, White, green, 2);
			}
		}
		// Opaque sprites that do not overlap, tinted.
		const float tints[3][4] = {{1.0f, 0.5f, 0.5f, 1.0f}, {0.5f, 1.0f, 0.5f, 1.0f}, {0.5f, 0.5f, 1.0f, 1.0f}};
		for (int i = 0; i < 6; i++) {
			test.addSprite(queue, 2.0f + 10.0f * float(i), 20.0f, 8.0f, 8.0f, tints[i % 3], red, std::uint16_t(i % 3), false);
		}
		// A checker texture stretched, under a red sprite of a higher layer.
		test.addSprite(queue, 8.0f, 34.0f, 24.0f, 24.0f, White, checker, 3);
		test.addSprite(queue, 24.0f, 42.0f, 8.0f, 8.0f, White, red, 5);
	}

	void meshScene(RenderQueueParityTest& test, RenderQueue& queue, const Texture* checker)
	{
		// Four quads as triangle strips of (x, y, u, v) in units of their size: a batch of meshes.
		static const float quad[16] = {0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1};
		for (int i = 0; i < 4; i++) {
			RenderCommand& command = test.command();
			Material& material = command.GetMaterial();
			material.SetShader(test.mesh.get());
			material.ReserveUniformsDataMemory();
			material.SetTexture(0, checker);
			material.SetBlendingEnabled(true);
			command.GetGeometry().SetNumElementsPerVertex(4);
			command.GetGeometry().SetDrawParameters(RHI::PrimitiveType::TriangleStrip, 0, 4);
			command.GetGeometry().SetHostVertexPointer(quad);
			ASSERT_NE(command.GetInstanceBlock(), nullptr);
			command.GetColorUniform()->SetFloatValue(1.0f, 1.0f - 0.2f * float(i), 1.0f, 1.0f);
			command.GetSpriteSizeUniform()->SetFloatValue(12.0f, 12.0f);
			command.GetTexRectUniform()->SetFloatValue(1.0f, 0.0f, 1.0f, 0.0f);
			Matrix4x4f transformation;
			transformation[3] = Vector4f(44.0f + 4.0f * float(i % 2), 32.0f + 6.0f * float(i), 0.0f, 1.0f);
			command.SetTransformation(transformation);
			command.SetLayer(4);
			command.SetVisitOrder(std::uint16_t(i));
			queue.AddCommand(&command);
		}
	}

	TEST_F(RenderQueueParityTest, BatchedAndUnbatchedSpritesOnSeveralLayers)
	{
		const Texture* red = keep(solid(255, 0, 0));
		const Texture* green = keep(solid(0, 255, 0));
		const Texture* blue = keep(solid(0, 0, 255));
		const std::uint8_t checkerPixels[16] = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255};
		const Texture* checker = keep(texture(PixelFormat::RGBA8, 2, 2, checkerPixels));
		auto view = camera(Size, Size);

		// Batched, batched with index joins, and every command on its own.
		const struct
		{
			bool batching;
			bool withIndices;
			const char* scene;
		} modes[] = {{true, false, "LayeredSpritesBatched"}, {true, true, "LayeredSpritesBatchedWithIndices"}, {false, false, "LayeredSprites"}};
		std::vector<Image> images;
		for (const auto& mode : modes) {
			SCOPED_TRACE(mode.scene);
			settings().batchingEnabled = mode.batching;
			settings().batchingWithIndices = mode.withIndices;
			SceneTarget target(Size, Size);
			RenderQueue queue;
			layeredScene(*this, queue, red, green, blue, checker);
			meshScene(*this, queue, checker);
			RenderQueue::DrawCounters& counters = RenderQueue::GetDrawCounters();
			counters = RenderQueue::DrawCounters{true, 0.0, 0.0};
			drawFrame({{&target, &queue, view.get(), Black}});
			if (mode.batching) {
				EXPECT_LT(counters.draws + 8.0, counters.commands) << "runs were batched";
			} else {
				EXPECT_EQ(counters.draws, counters.commands);
			}
			counters = RenderQueue::DrawCounters{};
			images.push_back(record(target, mode.scene));
		}

		const Image& image = images[0];
		EXPECT_EQ(image.at(4, 8), Blue);
		EXPECT_EQ(image.at(39, 11), Green) << "the higher layer over the lower";
		EXPECT_EQ(image.at(6, 24), (Colour{255, 0, 0, 255}));
		EXPECT_TRUE(closeTo(image.at(16, 24), Colour{128, 0, 0, 255}));
		EXPECT_EQ(image.at(28, 46), Red);
		EXPECT_EQ(image.at(0, 63), Opaque);
		EXPECT_EQ(differingPixels(images[0], images[2]), 0u) << "batches draw what their commands draw";
		EXPECT_EQ(differingPixels(images[1], images[2]), 0u) << "joined by indices too";
	}

	TEST_F(RenderQueueParityTest, ThousandsOfSpritesLookTheSameBatched)
	{
		const Texture* white = keep(solid(255, 255, 255));
		const std::uint8_t checkerPixels[16] = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 128};
		const Texture* checker = keep(texture(PixelFormat::RGBA8, 2, 2, checkerPixels));
		auto view = camera(Size, Size);
		std::vector<Image> images;
		for (bool batching : {true, false}) {
			settings().batchingEnabled = batching;
			SceneTarget target(Size, Size);
			RenderQueue queue;
			std::mt19937 random(5);
			for (int i = 0; i < 3000; i++) {
				const float colour[4] = {float(random() % 256) / 255.0f, float(random() % 256) / 255.0f, float(random() % 256) / 255.0f,
					float(128 + random() % 128) / 255.0f};
				// Centred on a pixel corner: the checker's middle texel edge then lies on a pixel edge. With
				// an odd size and the corner on a pixel corner it would cross a pixel's centre, where
				// nearest sampling is a tie that the batched and the single program (and the two builds)
				// may round apart.
				const float centreX = float(random() % 64);
				const float centreY = float(random() % 64);
				const float size = float(2 + random() % 6);
				const float x = centreX - 0.5f * size;
				const float y = centreY - 0.5f * size;
				// Opaque and blended sprites on every layer: a blended one behind an opaque one of a
				// higher layer is hidden, by the depth test or by the order of the draws.
				const bool blended = (random() % 4 != 0);
				const std::uint16_t layer = std::uint16_t(random() % 4);
				addSprite(queue, x, y, size, size, colour, (i % 3 == 0 ? checker : white), layer, blended, nullptr, std::uint16_t(i));
			}
			drawFrame({{&target, &queue, view.get(), Black}});
			images.push_back(record(target, batching ? "ThousandsOfSpritesBatched" : "ThousandsOfSprites"));
		}
		EXPECT_EQ(differingPixels(images[0], images[1]), 0u);
	}

	TEST_F(RenderQueueParityTest, OpaqueSpritesCoverTheLayersBelow)
	{
		const Texture* white = keep(solid(255, 255, 255));
		auto view = camera(Size, Size);
		const float colours[3][4] = {{1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}};
		for (bool batching : {true, false}) {
			settings().batchingEnabled = batching;
			SceneTarget target(Size, Size);
			RenderQueue queue;
			// One material on three layers, overlapping, added in no particular order: the batch of
			// a run holds instances of every layer.
			for (int i = 0; i < 15; i++) {
				const int layer = (i * 2) % 3;
				addSprite(queue, 4.0f + 3.0f * float(i) + 4.0f * float(layer), 8.0f + 8.0f * float(layer), 16.0f, 16.0f, colours[layer], white,
					std::uint16_t(layer + 1), false);
			}
			// Two opaque sprites of one layer: the one visited later covers the other.
			addSprite(queue, 14.0f, 46.0f, 12.0f, 12.0f, colours[0], white, 7, false, nullptr, 2);
			addSprite(queue, 20.0f, 46.0f, 12.0f, 12.0f, colours[2], white, 7, false, nullptr, 1);
			drawFrame({{&target, &queue, view.get(), Black}});
			const Image image = record(target, batching ? "OpaqueLayersBatched" : "OpaqueLayers");

			EXPECT_EQ(image.at(40, 35), Blue) << "layer 3 over layer 2";
			EXPECT_EQ(image.at(30, 20), Green) << "layer 2 over layer 1";
			EXPECT_EQ(image.at(8, 12), Red);
			EXPECT_EQ(image.at(24, 52), Red) << "the later visit covers the earlier";
		}
	}

	TEST_F(RenderQueueParityTest, PaletteSpritesAndTexturesOfFewerChannels)
	{
		// Four indices, and a palette whose row 1 maps them to red, green, blue and half-transparent white.
		const std::uint8_t indices[4] = {0, 1, 2, 3};
		const Texture* indexed = keep(texture(PixelFormat::R8, 2, 2, indices));
		std::vector<std::uint8_t> paletteRows(256 * 256 * 4, 0);
		const std::uint8_t row1[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
		std::memcpy(paletteRows.data() + 256 * 4, row1, sizeof(row1));
		const Texture* paletteTexture = keep(texture(PixelFormat::RGBA8, 256, 256, paletteRows.data()));
		const std::uint8_t rg[8] = {200, 100, 50, 25, 10, 20, 250, 255};
		const Texture* twoChannels = keep(texture(PixelFormat::RG8, 2, 2, rg));
		const std::uint8_t rgb[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
		const Texture* threeChannels = keep(texture(PixelFormat::RGB8, 2, 2, rgb));
		auto view = camera(Size, Size);

		SceneTarget target(Size, Size);
		RenderQueue queue;
		// Five palette sprites in a row (a batch) and one alone on another layer.
		for (int i = 0; i < 6; i++) {
			RenderCommand& command = addSprite(queue, 2.0f + 10.0f * float(i % 5), i < 5 ? 4.0f : 20.0f, 8.0f, 8.0f, White, indexed,
				std::uint16_t(i < 5 ? 1 : 2), true, palette.get());
			command.GetMaterial().SetTexture(1, paletteTexture);
			ASSERT_NE(command.GetMaterial().shaderUniforms.GetUniform("uTexturePalette"), nullptr);
			EXPECT_TRUE(command.GetMaterial().shaderUniforms.GetUniform("uTexturePalette")->SetIntValue(1));
			command.GetPalOffsetUniform()->SetFloatValue(256.0f);
		}
		addSprite(queue, 8.0f, 36.0f, 16.0f, 16.0f, White, indexed, 1);
		addSprite(queue, 32.0f, 40.0f, 8.0f, 8.0f, White, twoChannels, 1);
		addSprite(queue, 48.0f, 40.0f, 8.0f, 8.0f, White, threeChannels, 1);
		drawFrame({{&target, &queue, view.get(), Black}});
		const Image image = record(target, "PaletteSprites");

		// Texel (0, 0) is index 0 (red), (1, 0) index 1 (green), (0, 1) index 2 (blue).
		EXPECT_EQ(image.at(3, 5), Red);
		EXPECT_EQ(image.at(8, 5), Green);
		EXPECT_EQ(image.at(3, 10), Blue);
		EXPECT_EQ(image.at(3, 21), Red) << "the sprite drawn alone";
		// Without a palette a one-channel texture is red only, opaque.
		EXPECT_EQ(image.at(13, 41), (Colour{0, 0, 0, 255}));
		EXPECT_EQ(image.at(20, 40), (Colour{1, 0, 0, 255}));
		EXPECT_TRUE(closeTo(image.at(48, 9), Colour{128, 128, 128, 255})) << "index 3: half-transparent white";
		EXPECT_EQ(image.at(33, 41), (Colour{200, 100, 0, 255}));
		EXPECT_EQ(image.at(49, 41), (Colour{10, 20, 30, 255}));
	}

	TEST_F(RenderQueueParityTest, AlphaBlendingAndAScissor)
	{
		const Texture* white = keep(solid(255, 255, 255));
		const Texture* fading = keep(solid(255, 255, 255, 64));
		auto view = camera(Size, Size);

		SceneTarget target(Size, Size);
		RenderQueue queue;
		const float halfRed[4] = {1.0f, 0.0f, 0.0f, 0.5f};
		const float halfBlue[4] = {0.0f, 0.0f, 1.0f, 0.5f};
		addSprite(queue, 8.0f, 8.0f, 24.0f, 24.0f, halfRed, white, 1);
		addSprite(queue, 18.0f, 18.0f, 24.0f, 24.0f, halfBlue, white, 2);
		addSprite(queue, 42.0f, 6.0f, 12.0f, 12.0f, White, fading, 1);
		// Additive blending, and a sprite clipped by a scissor to its top left quarter.
		RenderCommand& additive = addSprite(queue, 6.0f, 46.0f, 12.0f, 12.0f, halfBlue, white, 3);
		additive.GetMaterial().SetBlendingFactors(RHI::BlendFactor::SrcAlpha, RHI::BlendFactor::One);
		RenderCommand& clipped = addSprite(queue, 40.0f, 40.0f, 16.0f, 16.0f, White, white, 3);
		clipped.SetScissorRect(Recti(40, 40, 8, 8));
		const float background[4] = {0.0f, 0.25f, 0.0f, 1.0f};
		drawFrame({{&target, &queue, view.get(), background}});
		const Image image = record(target, "AlphaBlending");

		EXPECT_TRUE(closeTo(image.at(12, 12), Colour{128, 32, 0, 255}));
		EXPECT_TRUE(closeTo(image.at(26, 26), Colour{64, 16, 128, 255})) << "blue blended over red";
		EXPECT_TRUE(closeTo(image.at(48, 12), Colour{64, 112, 64, 255})) << "the texture's alpha";
		EXPECT_EQ(image.at(44, 44), (Colour{255, 255, 255, 255}));
		EXPECT_TRUE(closeTo(image.at(52, 52), Colour{0, 64, 0, 255})) << "outside the scissor";
		EXPECT_TRUE(closeTo(image.at(12, 52), Colour{0, 64, 128, 255})) << "added";
	}

	TEST_F(RenderQueueParityTest, ATextureViewportIsDrawnAndThenSampled)
	{
		const Texture* red = keep(solid(255, 0, 0));
		const Texture* blue = keep(solid(0, 0, 255));
		auto targetView = camera(32, 32);
		auto view = camera(Size, Size);

		// The target: red in its top left quarter, blue in its bottom right one, a scissored strip.
		SceneTarget offscreen(32, 32);
		RenderQueue offscreenQueue;
		addSprite(offscreenQueue, 0.0f, 0.0f, 16.0f, 16.0f, White, red, 1);
		addSprite(offscreenQueue, 16.0f, 16.0f, 16.0f, 16.0f, White, blue, 1);
		RenderCommand& strip = addSprite(offscreenQueue, 0.0f, 0.0f, 32.0f, 32.0f, White, blue, 2);
		strip.SetScissorRect(Recti(0, 28, 8, 4));

		SceneTarget target(Size, Size);
		RenderQueue queue;
		addSprite(queue, 8.0f, 8.0f, 32.0f, 32.0f, White, &offscreen.GetTexture(), 1);
		addSprite(queue, 40.0f, 40.0f, 16.0f, 16.0f, White, &offscreen.GetTexture(), 1);
		const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
		drawFrame({{&offscreen, &offscreenQueue, targetView.get(), grey}, {&target, &queue, view.get(), Black}});
		const Image image = record(target, "TextureViewport");

		EXPECT_EQ(image.at(10, 10), Red) << "the target's top left stays at the top left";
		EXPECT_EQ(image.at(36, 36), Blue);
		EXPECT_TRUE(closeTo(image.at(36, 10), Colour{128, 128, 128, 255}));
		EXPECT_EQ(image.at(9, 38), Blue) << "the scissored strip at the target's bottom left";
		EXPECT_EQ(image.at(42, 42), Red);
	}

	// Vulkan's default lines are rectangles, whose ends fall half a pixel apart from OpenGL's for
	// lines drawn leftwards or upwards; the Vulkan build draws Bresenham lines where the device
	// offers them (lavapipe does), and then every pixel agrees.
	TEST_F(RenderQueueParityTest, ALineStripAndALineLoop)
	{
		auto view = camera(Size, Size);
		SceneTarget target(Size, Size);
		RenderQueue queue;
		// Pixel centres, so that both rasterisers agree on every pixel a line touches.
		static const float strip[8] = {4.5f, 4.5f, 28.5f, 4.5f, 28.5f, 28.5f, 4.5f, 28.5f};
		static const float loop[8] = {36.5f, 36.5f, 60.5f, 36.5f, 60.5f, 60.5f, 36.5f, 60.5f};
		static const float indexedLoop[8] = {36.5f, 28.5f, 60.5f, 28.5f, 60.5f, 4.5f, 36.5f, 4.5f};
		static const std::uint16_t loopIndices[4] = {3, 2, 1, 0};
		const float yellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};
		const float cyan[4] = {0.0f, 1.0f, 1.0f, 1.0f};
		auto addLines = [&](const float* vertices, const std::uint16_t* indices, std::uint32_t primitive, const float (&colour)[4], std::uint16_t layer) {
			RenderCommand& lineCommand = command();
			Material& material = lineCommand.GetMaterial();
			material.SetShader(lines.get());
			material.ReserveUniformsDataMemory();
			material.SetBlendingEnabled(true);
			lineCommand.GetGeometry().SetNumElementsPerVertex(2);
			lineCommand.GetGeometry().SetDrawParameters(primitive, 0, 4);
			lineCommand.GetGeometry().SetHostVertexPointer(vertices);
			if (indices != nullptr) {
				lineCommand.GetGeometry().SetIndexDrawParameters(4, 0);
				lineCommand.GetGeometry().SetHostIndexPointer(indices);
			}
			ASSERT_NE(lineCommand.GetInstanceBlock(), nullptr);
			lineCommand.GetColorUniform()->SetFloatValue(colour[0], colour[1], colour[2], colour[3]);
			lineCommand.GetSpriteSizeUniform()->SetFloatValue(1.0f, 1.0f);
			lineCommand.SetLayer(layer);
			queue.AddCommand(&lineCommand);
		};
		addLines(strip, nullptr, RHI::PrimitiveType::LineStrip, yellow, 1);
		addLines(loop, nullptr, RHI::PrimitiveType::LineLoop, cyan, 2);
		addLines(indexedLoop, loopIndices, RHI::PrimitiveType::LineLoop, cyan, 3);
		drawFrame({{&target, &queue, view.get(), Black}});
		const Image image = record(target, "Lines");

		const Colour Yellow = {255, 255, 0, 255};
		const Colour Cyan = {0, 255, 255, 255};
		EXPECT_EQ(image.at(16, 4), Yellow);
		EXPECT_EQ(image.at(28, 16), Yellow);
		EXPECT_EQ(image.at(16, 28), Yellow);
		EXPECT_EQ(image.at(4, 16), Opaque) << "a strip stays open";
		EXPECT_EQ(image.at(48, 36), Cyan);
		EXPECT_EQ(image.at(36, 48), Cyan) << "the loop is closed";
		EXPECT_EQ(image.at(60, 16), Cyan) << "the indexed loop is closed too";
		EXPECT_EQ(image.at(48, 48), Opaque);
	}
}

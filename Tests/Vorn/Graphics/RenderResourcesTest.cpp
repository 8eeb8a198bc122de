#include <Vorn/Graphics/Camera.h>
#include <Vorn/Graphics/RenderBatcher.h>
#include <Vorn/Graphics/RenderBuffersManager.h>
#include <Vorn/Graphics/RenderCommandPool.h>
#include <Vorn/Graphics/RenderQueue.h>
#include <Vorn/Graphics/RenderResources.h>
#include <Vorn/Graphics/RHI/GL/BinaryShaderCache.h>
#include <Vorn/Graphics/RHI/GL/RenderVaoPool.h>
#include <Vorn/Graphics/RHI/RhiCapabilitiesBase.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

using namespace Vorn;
using Haxel::TraceLevel;
using BufferType = RenderBuffersManager::BufferType;

namespace
{
	/** A device whose uniform blocks hold 256 bytes. */
	class SmallDevice final : public RHI::RhiCapabilitiesBase
	{
	public:
		Version GetVersion(VersionKind) const override { return {3, 3}; }
		const InfoStrings& GetInfoStrings() const override { return _info; }
		std::int32_t GetValue(Value value) const override { return value == Value::MaxUniformBlockSize ? 256 : 0; }
		std::int32_t GetArrayValue(ArrayValue, std::int32_t) const override { return 0; }
		bool HasExtension(Extension) const override { return false; }

	private:
		InfoStrings _info;
	};

	TEST(RenderResourcesTest, CreatedInTwoStepsAndDisposed)
	{
		Testing::LogCapture log;
		RenderResources::CreateMinimal("cache", false, true, 1024, 256, 16);
		ASSERT_NE(RenderResources::GetBuffersManager(), nullptr);
		ASSERT_NE(RenderResources::GetBinaryShaderCache(), nullptr);
		EXPECT_EQ(RenderResources::GetBinaryShaderCache()->GetCachePath(), "cache");
		EXPECT_EQ(RenderResources::GetVaoPool()->GetSize(), 16u);
		EXPECT_EQ(RenderResources::GetDefaultCamera(), nullptr);

		// Everything exists already: each is reported and kept.
		RenderBuffersManager* buffers = RenderResources::GetBuffersManager();
		RenderResources::CreateMinimal("other", false, false, 1, 1, 1);
		EXPECT_TRUE(log.contains(TraceLevel::Assert, "Assertion (_binaryShaderCache == nullptr) failed"));
		EXPECT_TRUE(log.contains(TraceLevel::Assert, "Assertion (_vaoPool == nullptr) failed"));
		EXPECT_TRUE(log.contains(TraceLevel::Assert, "Assertion (_buffersManager == nullptr) failed"));
		EXPECT_EQ(RenderResources::GetBuffersManager(), buffers);
		EXPECT_TRUE(buffers->UsesPersistentMapping());

		RenderResources::Create(8, SmallDevice());
		ASSERT_NE(RenderResources::GetRenderCommandPool(), nullptr);
		EXPECT_EQ(RenderResources::GetRenderCommandPool()->GetFreeCount(), 8u);
		ASSERT_NE(RenderResources::GetRenderBatcher(), nullptr);
		EXPECT_EQ(RenderResources::GetRenderBatcher()->AcquireUniformSpace(257), -1);
		ASSERT_NE(RenderResources::GetDefaultCamera(), nullptr);

		RenderResources::Dispose();
		EXPECT_EQ(RenderResources::GetBuffersManager(), nullptr);
		EXPECT_EQ(RenderResources::GetVaoPool(), nullptr);
		EXPECT_EQ(RenderResources::GetDefaultCamera(), nullptr);
		ASSERT_TRUE(log.contains(TraceLevel::Info, "Rendering resources disposed"));
		for (const Testing::LogRecord& record : log.records()) {
			if (record.message == "Rendering resources disposed") {
				EXPECT_EQ(record.function, "static void Vorn::RenderResources::Dispose()");
			}
		}
	}

	TEST(RenderResourcesTest, PersistentBuffersRotateThroughThreeSections)
	{
		RenderBuffersManager buffers(false, true, 64, 32);
		auto first = buffers.AcquireMemory(BufferType::Array, 10);
		ASSERT_NE(first.data, nullptr);
		EXPECT_EQ(first.offset, 0u);
		EXPECT_EQ(buffers.AcquireMemory(BufferType::Array, 4).offset, 12u);
		EXPECT_EQ(buffers.GetUsedSize(BufferType::Array), 16u);
		// A frame gets no more than its section.
		EXPECT_EQ(buffers.AcquireMemory(BufferType::Array, 60).data, nullptr);

		for (std::uint32_t frame = 1; frame <= 4; frame++) {
			buffers.FlushUnmap();
			EXPECT_EQ(buffers.GetUsedSize(BufferType::Array), 0u);
			buffers.Remap();
			buffers.WaitForCurrentSection();
			EXPECT_EQ(buffers.GetCurrentSection(), frame % 3);
			EXPECT_EQ(buffers.AcquireMemory(BufferType::ElementArray, 8).offset, (frame % 3) * 32);
			EXPECT_EQ(buffers.AcquireMemory(BufferType::Array, 64).offset, (frame % 3) * 64);
		}

		// Without persistent mapping every frame writes from the start.
		RenderBuffersManager plain(true, false, 64, 32);
		plain.AcquireMemory(BufferType::Array, 8);
		plain.FlushUnmap();
		EXPECT_EQ(plain.AcquireMemory(BufferType::Array, 8).data, nullptr);
		plain.Remap();
		EXPECT_EQ(plain.GetCurrentSection(), 0u);
		EXPECT_EQ(plain.AcquireMemory(BufferType::Array, 8).offset, 0u);
	}

	TEST(RenderResourcesTest, PoolsAndBatcherAreReusedEachFrame)
	{
		RenderCommandPool pool(2);
		RenderCommand* a = pool.RetrieveOrAdd();
		RenderCommand* b = pool.RetrieveOrAdd();
		RenderCommand* c = pool.RetrieveOrAdd();
		EXPECT_EQ(pool.GetUsedCount(), 3u);
		EXPECT_EQ(pool.GetFreeCount(), 0u);
		pool.Reset();
		EXPECT_EQ(pool.GetUsedCount(), 0u);
		EXPECT_EQ(pool.GetFreeCount(), 3u);
		for (int i = 0; i < 3; i++) {
			RenderCommand* again = pool.RetrieveOrAdd();
			EXPECT_TRUE(again == a || again == b || again == c);
		}

		RenderBatcher batcher(100);
		EXPECT_EQ(batcher.AcquireUniformSpace(60), 0);
		EXPECT_EQ(batcher.AcquireUniformSpace(30), 60);
		EXPECT_EQ(batcher.AcquireUniformSpace(60), 100);
		EXPECT_EQ(batcher.AcquireUniformSpace(101), -1);
		batcher.Reset();
		ASSERT_EQ(batcher.GetBuffers().size(), 2u);
		EXPECT_EQ(batcher.GetBuffers()[1].freeSpace, 100u);
		EXPECT_EQ(batcher.AcquireUniformSpace(100), 0);
	}

	TEST(RenderResourcesTest, QueueSortsOpaqueDescendingAndTransparentAscending)
	{
		RenderCommand commands[4];
		const std::uint64_t keys[4] = {5, 9, 3, 7};
		RenderQueue queue;
		for (int i = 0; i < 4; i++) {
			commands[i].sortKey = keys[i];
			commands[i].isTransparent = (i >= 2);
			queue.AddCommand(&commands[i]);
		}
		queue.SortAndCommit(true);
		EXPECT_EQ(queue.GetOpaqueCommands()[0]->sortKey, 9u);
		EXPECT_EQ(queue.GetOpaqueCommands()[1]->sortKey, 5u);
		EXPECT_EQ(queue.GetTransparentCommands()[0]->sortKey, 3u);
		EXPECT_EQ(queue.GetTransparentCommands()[1]->sortKey, 7u);
		queue.Clear();
		EXPECT_TRUE(queue.IsEmpty());
	}

	TEST(RenderResourcesTest, OrthoProjectionMapsTheWindowToClipSpace)
	{
		Camera camera;
		camera.SetOrthoProjection(0.0f, 640.0f, 0.0f, 480.0f);
		const Matrix4x4f& p = camera.GetProjection();
		const auto clip = [&](float x, float y) {
			return std::pair<float, float>(p[0].X * x + p[1].X * y + p[3].X, p[0].Y * x + p[1].Y * y + p[3].Y);
		};
		EXPECT_EQ(clip(0.0f, 0.0f), std::make_pair(-1.0f, 1.0f));
		EXPECT_EQ(clip(640.0f, 480.0f), std::make_pair(1.0f, -1.0f));
		EXPECT_EQ(clip(320.0f, 240.0f), std::make_pair(0.0f, 0.0f));

		// A zero-sized window keeps the matrix finite.
		camera.SetOrthoProjection(0.0f, 0.0f, 0.0f, 0.0f);
		EXPECT_TRUE(std::isfinite(camera.GetProjection()[0].X));
	}
}

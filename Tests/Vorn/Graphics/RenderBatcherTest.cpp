/*
 * Checks how draw commands are prepared for batching: the per-frame memory for instance data, the
 * limits on batch size, and the cases where commands have to pass through unbatched. The fixture
 * saves the application's rendering settings and the static UboMaxSize before each test and puts
 * them back afterwards, so tests may change both freely. The limits also depend on the device's
 * capabilities, so those tests register a device before asking for them.
 */
#include "Vorn/Graphics/RenderTestSupport.h"

#include <Vorn/Application.h>
#include <Vorn/Graphics/RenderBatcher.h>
#include <Vorn/Graphics/RenderCommand.h>
#include <Vorn/Graphics/RenderQueue.h>

#include <Support/TestSupport.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace Vorn;
using Haxel::TraceLevel;
using ::testing::ElementsAre;

namespace
{
	using IntValues = RHI::RhiCapabilitiesBase::IntValues;

	class RenderBatcherTest : public RenderTesting::WindowTest
	{
	protected:
		void SetUp() override
		{
			WindowTest::SetUp();
			_saved = GetApplication().GetRenderingSettings();
			_savedSize = RenderBatcher::UboMaxSize;
		}

		void TearDown() override
		{
			// Both values are shared by the whole process and would otherwise leak into later
			// tests. They are restored before the base class takes its own set-up down.
			GetApplication().GetRenderingSettings() = _saved;
			RenderBatcher::UboMaxSize = _savedSize;
			WindowTest::TearDown();
		}

	private:
		RenderingSettings _saved;
		std::uint32_t _savedSize = 0;
	};

	TEST_F(RenderBatcherTest, MemoryIsTakenFirstFitAndGivenBackEachFrame)
	{
		// Has to be set before the batcher is constructed, which at once makes its first buffer of
		// this size.
		RenderBatcher::UboMaxSize = 100;
		RenderBatcher batcher;
		ASSERT_EQ(batcher.GetBuffers().size(), 1u);
		std::uint8_t* first = batcher.AcquireMemory(60);
		EXPECT_EQ(first, batcher.GetBuffers()[0].buffer.get());
		EXPECT_EQ(first[0] | first[59], 0) << "zeroed";
		EXPECT_EQ(batcher.AcquireMemory(30), first + 60);
		// 60 + 30 bytes leave 10 free in the first buffer, so these 60 open a second one. The next
		// request for 10 still goes back to the first, at offset 90, and fills it.
		std::uint8_t* third = batcher.AcquireMemory(60);
		ASSERT_EQ(batcher.GetBuffers().size(), 2u);
		EXPECT_EQ(third, batcher.GetBuffers()[1].buffer.get());
		EXPECT_EQ(batcher.AcquireMemory(10), first + 90) << "the first buffer that has room";
		EXPECT_EQ(batcher.GetBuffers()[0].freeSpace, 0u);

		batcher.Reset();
		EXPECT_EQ(batcher.GetBuffers()[0].freeSpace, 100u);
		EXPECT_EQ(batcher.GetBuffers()[1].freeSpace, 100u);
		// The same address comes back after Reset(), so buffers are reused and not freed. A
		// pointer from before the reset must no longer be used, as its bytes now belong to someone
		// else.
		EXPECT_EQ(batcher.AcquireMemory(100), first);

		// Beyond the largest block: reported, and still a block of its own that holds it.
		Testing::LogCapture log;
		std::uint8_t* large = batcher.AcquireMemory(150);
		EXPECT_TRUE(log.contains(TraceLevel::Fatal, "FATAL_ASSERT(bytes <= UboMaxSize)"));
		ASSERT_EQ(batcher.GetBuffers().size(), 3u);
		EXPECT_EQ(large, batcher.GetBuffers()[2].buffer.get());
		EXPECT_EQ(batcher.GetBuffers()[2].size, 150u);
	}

	TEST_F(RenderBatcherTest, BatchSizeLimitsComeFromTheSettingsOrAFixedSize)
	{
		std::uint32_t minBatch = 0, maxBatch = 0;
		registerDevice([](RenderTesting::ChosenDevice& device) { device.version(3, 3); });
		RenderBatcher::GetBatchSizeLimits(minBatch, maxBatch);
		EXPECT_EQ(minBatch, 4u);
		EXPECT_EQ(maxBatch, 585u);

		// A device that needs a fixed batch size.
		registerDevice([](RenderTesting::ChosenDevice& device) { device.with(IntValues::FixedBatchSize, 10); });
		// The fixed size replaces the limits from the settings: the maximum becomes exactly 10 and
		// the minimum drops from 4 to 2.
		RenderBatcher::GetBatchSizeLimits(minBatch, maxBatch);
		EXPECT_EQ(minBatch, 2u);
		EXPECT_EQ(maxBatch, 10u);

		registerDevice([](RenderTesting::ChosenDevice& device) { device.version(3, 3); });
		RenderingSettings& settings = GetApplication().GetRenderingSettings();
		// Each pair breaks one rule only: 1 to 10 has too small a minimum, and 8 to 7 has a
		// maximum below the minimum. The assertion is logged and the values are still returned
		// unchanged.
		const struct
		{
			std::uint32_t min, max;
			const char* assertion;
		} cases[] = {
			{1, 10, "minBatchSize > 1"},
			{8, 7, "maxBatchSize >= minBatchSize"},
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.assertion);
			settings.minBatchSize = c.min;
			settings.maxBatchSize = c.max;
			Testing::LogCapture log;
			RenderBatcher::GetBatchSizeLimits(minBatch, maxBatch);
			EXPECT_EQ(minBatch, c.min) << "used anyway";
			EXPECT_EQ(maxBatch, c.max);
			EXPECT_TRUE(log.contains(TraceLevel::Assert, c.assertion));
		}
	}

	TEST_F(RenderBatcherTest, CommandsWithoutABatchedProgramAreCopiedThrough)
	{
		RHI::ShaderProgram program;
		// Owns the commands. The queue and the batch lists hold plain pointers, so this vector has
		// to outlive their use.
		std::vector<std::unique_ptr<RenderCommand>> commands;
		RenderQueue queue;
		for (int i = 0; i < 6; i++) {
			auto& command = commands.emplace_back(std::make_unique<RenderCommand>());
			command->GetMaterial().SetShaderProgram(&program);
			command->SetVisitOrder(std::uint16_t(i));
			queue.AddCommand(command.get());
		}
		RenderBatcher batcher;
		RenderBatcher::CommandList sorted = queue.GetOpaqueCommands();
		std::sort(sorted.begin(), sorted.end(), &RenderQueue::CompareOpaque);
		RenderBatcher::CommandList batched;
		batcher.CreateBatches(sorted, batched, RenderQueue::AllLayers);
		// Compares pointers in order, so it would notice a merged or newly made command as well as
		// a changed sequence.
		EXPECT_THAT(batched, ::testing::ElementsAreArray(sorted.begin(), sorted.end()));

		// Appended to what the list held; nothing and a single command are copied as they are.
		batcher.CreateBatches(RenderBatcher::CommandList(), batched, RenderQueue::AllLayers);
		EXPECT_EQ(batched.size(), 6u);
		batcher.CreateBatches(RenderBatcher::CommandList{sorted[0]}, batched, RenderQueue::AllLayers);
		EXPECT_EQ(batched.size(), 7u);
		EXPECT_EQ(batched.back(), sorted[0]);
	}

	TEST_F(RenderBatcherTest, ADirectBatchNeedsABatchableCommand)
	{
		RHI::ShaderProgram program;
		RenderCommand command;
		RenderBatcher batcher;
		RenderBatcher::DirectBatch batch;
		// A leftover count, so that the checks after the refusal show that the batch is cleared
		// and not merely left alone.
		batch.count = 5;
		EXPECT_FALSE(batcher.BeginDirectBatch(command, 4, batch)) << "no program";
		EXPECT_EQ(batch.command, nullptr);
		EXPECT_EQ(batch.count, 0u);
		command.GetMaterial().SetShaderProgram(&program);
		EXPECT_FALSE(batcher.BeginDirectBatch(command, 4, batch)) << "no batched variant";
		EXPECT_FALSE(batcher.BeginDirectBatch(command, 0, batch)) << "nothing to draw";
		GetApplication().GetRenderingSettings().batchingEnabled = false;
		EXPECT_FALSE(batcher.BeginDirectBatch(command, 4, batch)) << "batching off";
	}
}

/*
 * Checks how a render queue keys, sorts, commits, draws and clears its commands. The fixture
 * builds commands with make() and owns them, while a queue holds only plain pointers. AddCommand
 * computes the sort key and files the command as opaque or transparent; SortAndCommit orders both
 * lists and Clear empties them. Tests that call SortAndCommit first create the shared
 * RenderResources in two steps, and at their end clear the queue, restore the application's
 * settings and dispose of the resources, because that state outlasts a test.
 */
#include "Vorn/Graphics/RenderTestSupport.h"

#include <Vorn/Application.h>
#include <Vorn/Graphics/RenderBatcher.h>
#include <Vorn/Graphics/RenderCommand.h>
#include <Vorn/Graphics/RenderQueue.h>
#include <Vorn/Graphics/RenderResources.h>
#include <Vorn/Graphics/Texture.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Vorn;
using ::testing::ElementsAre;

namespace
{
	// Commands hold device objects and drawing reaches the device: the tests have a window.
	class RenderQueueTest : public RenderTesting::WindowTest
	{
	protected:
		void SetUp() override
		{
			// The window comes first, since the program needs the device; TearDown releases the
			// two in reverse.
			WindowTest::SetUp();
			_program = std::make_unique<RHI::ShaderProgram>();
		}

		void TearDown() override
		{
			_program.reset();
			WindowTest::TearDown();
		}

		// All commands share the fixture's program, so their materials differ only by texture and
		// blending. Blending sends a command to the queue's transparent list. The sort key is not
		// ready here: AddCommand computes it, so the tests read it only after queuing.
		RenderCommand& make(std::uint16_t layer, std::uint16_t visitOrder, const Texture* texture = nullptr, bool transparent = false)
		{
			RenderCommand& command = *_commands.emplace_back(std::make_unique<RenderCommand>());
			command.GetMaterial().SetShaderProgram(_program.get());
			command.GetMaterial().SetTexture(0, texture);
			command.GetMaterial().SetBlendingEnabled(transparent);
			command.SetLayer(layer);
			command.SetVisitOrder(visitOrder);
			return command;
		}

		std::unique_ptr<RHI::ShaderProgram> _program;
		// Held by pointer because the vector may reallocate as it grows: references from make()
		// and pointers in a queue must stay valid.
		std::vector<std::unique_ptr<RenderCommand>> _commands;
	};

	TEST_F(RenderQueueTest, TheKeyIsLayerThenVisitOrderThenMaterial)
	{
		Texture sheet;
		RenderQueue queue;
		RenderCommand& a = make(3, 7, &sheet);
		RenderCommand& b = make(3, 7, &sheet);
		queue.AddCommand(&a);
		queue.AddCommand(&b);
		EXPECT_EQ(a.GetSortKey(), b.GetSortKey());
		// Layer in bits 48 to 63, visit order in bits 32 to 47, material hash in the low 32: here
		// 0x00030007 followed by the hash.
		EXPECT_EQ(a.GetSortKey() >> 48, 3u);
		EXPECT_EQ((a.GetSortKey() >> 32) & 0xFFFF, 7u);
		EXPECT_EQ(std::uint32_t(a.GetSortKey()), a.GetMaterial().GetCachedSortHash());
		EXPECT_EQ(a.GetSortKey(), RenderQueue::MakeSortKey(3, 7, a.GetMaterial().GetSortHash()));

		// Another texture on any unit is another material.
		Texture other;
		for (std::uint32_t unit = 0; unit < Material::MaxTextures; unit++) {
			SCOPED_TRACE(unit);
			RenderCommand& c = make(3, 7, &sheet);
			c.GetMaterial().SetTexture(unit, &other);
			queue.AddCommand(&c);
			EXPECT_NE(std::uint32_t(c.GetSortKey()), std::uint32_t(a.GetSortKey()));
		}
		// a and b plus one command per texture unit: 2 + 8 = 10, so this number depends on
		// Material::MaxTextures.
		EXPECT_EQ(queue.GetOpaqueCommands().size(), 10u);
		EXPECT_TRUE(queue.GetTransparentCommands().empty());
	}

	TEST_F(RenderQueueTest, OpaqueCommandsSortFrontToBackAndTransparentOnesBackToFront)
	{
		RenderQueue queue;
		RenderCommand& lowLate = make(0, 65535);
		RenderCommand& high = make(1, 0);
		RenderCommand& lowEarly = make(0, 1);
		RenderCommand& glassLow = make(0, 2, nullptr, true);
		RenderCommand& glassHigh = make(2, 1, nullptr, true);
		for (RenderCommand* command : {&lowLate, &high, &lowEarly, &glassLow, &glassHigh}) {
			queue.AddCommand(command);
		}
		auto& opaque = queue.GetOpaqueCommands();
		std::sort(opaque.begin(), opaque.end(), &RenderQueue::CompareOpaque);
		// Keys compare as whole numbers, greatest first. Leaving the hash aside, 1 << 48 for high
		// is above 65535 << 32 for lowLate, so no visit order outweighs a layer.
		EXPECT_THAT(opaque, ElementsAre(&high, &lowLate, &lowEarly));
		auto& transparent = queue.GetTransparentCommands();
		std::sort(transparent.begin(), transparent.end(), &RenderQueue::CompareTransparent);
		EXPECT_THAT(transparent, ElementsAre(&glassLow, &glassHigh));

		// Equal keys: the tie-break id decides, the greater first for opaque commands.
		RenderCommand& first = make(4, 4);
		RenderCommand& second = make(4, 4);
		first.SetTieBreakId(1);
		second.SetTieBreakId(2);
		queue.AddCommand(&first);
		queue.AddCommand(&second);
		EXPECT_TRUE(RenderQueue::CompareOpaque(&second, &first));
		EXPECT_FALSE(RenderQueue::CompareOpaque(&first, &second));
		EXPECT_TRUE(RenderQueue::CompareTransparent(&first, &second));
		// A command must not come before itself: std::sort needs a strict ordering.
		EXPECT_FALSE(RenderQueue::CompareTransparent(&first, &first));
	}

	TEST_F(RenderQueueTest, OpaqueCommandsAreDrawnFrontToBackOnlyWithADepthTest)
	{
		RenderResources::CreateMinimal("", false, false, 4096, 1024, 4);
		RenderResources::Create(4, ServiceLocator::Get().GetRhiCapabilities());
		RenderingSettings& settings = GetApplication().GetRenderingSettings();
		// The settings are the application's own, changed by reference, so a copy is put back at
		// the end. EXPECT checks carry on after a failure and still reach the restoring lines.
		const RenderingSettings saved = settings;
		settings.batchingEnabled = false;

		RenderQueue queue;
		RenderCommand& low = make(0, 1);
		RenderCommand& high = make(2, 0);
		RenderCommand& middle = make(1, 0);
		for (RenderCommand* command : {&low, &high, &middle}) {
			queue.AddCommand(command);
		}
		queue.SortAndCommit();
		// The depth test keeps the higher layers in front whatever the order; without one the
		// higher layers must come last to cover the lower ones.
		if (RHI::RenderState::HasDepthTest()) {
			EXPECT_THAT(queue.GetOpaqueCommands(), ElementsAre(&high, &middle, &low));
		} else {
			EXPECT_THAT(queue.GetOpaqueCommands(), ElementsAre(&low, &middle, &high));
		}
		// Clear comes before Dispose because it also resets the buffers of the batcher, which
		// Dispose removes.
		queue.Clear();
		settings = saved;
		RenderResources::Dispose();
	}

	TEST_F(RenderQueueTest, QueuedInOrderInReverseOrShuffledTheListsSortAlike)
	{
		RenderResources::CreateMinimal("", false, false, 4096, 1024, 4);
		RenderResources::Create(4, ServiceLocator::Get().GetRhiCapabilities());
		RenderingSettings& settings = GetApplication().GetRenderingSettings();
		const RenderingSettings saved = settings;
		settings.batchingEnabled = false;

		// Visit orders as the commands are queued; the last case has equal keys told apart by the tie-break id.
		const struct
		{
			const char* name;
			std::vector<std::uint16_t> visitOrders;
		} cases[] = {
			{"in visit order", {1, 2, 3, 4, 5}},
			{"reversed", {5, 4, 3, 2, 1}},
			{"shuffled", {3, 1, 5, 2, 4}},
			{"equal keys", {2, 2, 1, 2, 1}},
		};
		for (const auto& test : cases) {
			SCOPED_TRACE(test.name);
			for (const bool transparent : {false, true}) {
				RenderQueue queue;
				std::vector<RenderCommand*> expected;
				std::uint32_t id = 0;
				for (const std::uint16_t visitOrder : test.visitOrders) {
					RenderCommand& command = make(1, visitOrder, nullptr, transparent);
					// Ids count from 1 in queuing order. The equal keys case {2, 2, 1, 2, 1} thus
					// sorts back to front as ids 3, 5, 1, 2, 4 and front to back as 4, 2, 1, 5, 3.
					command.SetTieBreakId(++id);
					queue.AddCommand(&command);
					expected.push_back(&command);
				}
				queue.SortAndCommit();
				if (transparent) {
					std::sort(expected.begin(), expected.end(), &RenderQueue::CompareTransparent);
					EXPECT_THAT(queue.GetTransparentCommands(), ::testing::ElementsAreArray(expected));
				} else {
					// Without a depth test opaque commands follow the transparent order, lower
					// keys first.
					std::sort(expected.begin(), expected.end(),
						(RHI::RenderState::HasDepthTest() ? &RenderQueue::CompareOpaque : &RenderQueue::CompareTransparent));
					EXPECT_THAT(queue.GetOpaqueCommands(), ::testing::ElementsAreArray(expected));
				}
				queue.Clear();
			}
		}
		settings = saved;
		RenderResources::Dispose();
	}

	TEST_F(RenderQueueTest, AMaterialKeepsItsHashUntilItIsDirty)
	{
		Texture sheet, other;
		RenderQueue queue;
		// Layer and visit order are 0, so the key is the material hash alone and a difference can
		// only come from the texture.
		RenderCommand& command = make(0, 0, &sheet);
		queue.AddCommand(&command);
		const std::uint64_t key = command.GetSortKey();
		EXPECT_FALSE(command.GetMaterial().IsDirty());

		// Changed without marking it: the old hash is used.
		command.GetMaterial().SetTexture(0, &other);
		command.GetMaterial().SetDirty(false);
		queue.AddCommand(&command);
		EXPECT_EQ(command.GetSortKey(), key);

		// The texture is already the other one; the flag is what makes AddCommand hash it again.
		command.GetMaterial().SetDirty(true);
		queue.AddCommand(&command);
		EXPECT_NE(command.GetSortKey(), key);
	}

	TEST_F(RenderQueueTest, SortingCommitsAndClearingEmptiesEveryList)
	{
		RenderResources::CreateMinimal("", false, false, 4096, 1024, 4);
		RenderResources::Create(4, ServiceLocator::Get().GetRhiCapabilities());
		RenderingSettings& settings = GetApplication().GetRenderingSettings();
		const RenderingSettings saved = settings;

		for (const bool batching : {false, true}) {
			SCOPED_TRACE(batching);
			settings.batchingEnabled = batching;
			RenderQueue queue;
			RenderCommand& opaque = make(0, 1);
			RenderCommand& transparent = make(0, 2, nullptr, true);
			queue.AddCommand(&opaque);
			queue.AddCommand(&transparent);
			queue.SortAndCommit();
			EXPECT_TRUE(opaque.IsTransformationCommitted());
			EXPECT_TRUE(transparent.IsTransformationCommitted());
			// With batching on, even a lone opaque command goes to the batched list.
			EXPECT_EQ(queue.GetOpaqueBatchedCommands().size(), batching ? 1u : 0u);

			// The counters are static: without zeroing them the second pass would count on from
			// the first.
			RenderQueue::GetDrawCounters() = RenderQueue::DrawCounters{true, 0.0, 0.0};
			// Both commands are in layer 0, and the two calls together must count two draws, so
			// neither command is drawn twice.
			queue.Draw(0, 1);
			queue.Draw(1, RenderQueue::AllLayers);
			EXPECT_EQ(RenderQueue::GetDrawCounters().commands, 2.0);
			EXPECT_EQ(RenderQueue::GetDrawCounters().draws, 2.0);
			RenderQueue::GetDrawCounters() = RenderQueue::DrawCounters{};

			RenderBatcher& batcher = *RenderResources::GetRenderBatcher();
			// Takes part of the batcher's buffer, so that the free space check below shows whether
			// Clear gave it back.
			batcher.AcquireMemory(16);
			queue.Clear();
			EXPECT_TRUE(queue.IsEmpty());
			EXPECT_TRUE(queue.GetOpaqueBatchedCommands().empty());
			EXPECT_TRUE(queue.GetTransparentBatchedCommands().empty());
			EXPECT_EQ(batcher.GetBuffers()[0].freeSpace, batcher.GetBuffers()[0].size);
		}
		settings = saved;
		RenderResources::Dispose();
	}
}

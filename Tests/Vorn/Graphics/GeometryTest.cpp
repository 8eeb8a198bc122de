#include "Vorn/Graphics/RenderTestSupport.h"

#include <Vorn/Graphics/Geometry.h>
#include <Vorn/Graphics/RenderBuffersManager.h>
#include <Vorn/Graphics/RenderResources.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Vorn;
using Haxel::TraceLevel;
using BufferTypes = RenderBuffersManager::BufferTypes;

namespace
{
	// The streaming buffers live on the device: the tests have a window. Buffers are copied from host
	// memory (no mapping), so a range's bytes can be read back where the manager keeps them.
	class GeometryTest : public RenderTesting::WindowTest
	{
	protected:
		void SetUp() override
		{
			WindowTest::SetUp();
			RenderResources::CreateMinimal("", false, false, 4096, 1024, 4);
		}

		void TearDown() override
		{
			RenderResources::Dispose();
			WindowTest::TearDown();
		}

		/** A range of `bytes` taken now, to see where the next range starts. */
		static Geometry::Parameters probe(BufferTypes type, std::uint32_t bytes)
		{
			return RenderResources::GetBuffersManager()->AcquireMemory(type, bytes, 0);
		}
	};

	TEST_F(GeometryTest, StreamedVerticesAreCopiedAtEveryCommit)
	{
		const float vertices[] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
		Geometry geometry;
		geometry.SetNumElementsPerVertex(2);
		geometry.SetDrawParameters(RHI::PrimitiveType::Triangles, 0, 3);
		geometry.SetHostVertexPointer(vertices);

		geometry.CommitVertices();
		const Geometry::Parameters first = geometry.GetVboParams();
		ASSERT_NE(first.object, nullptr);
		EXPECT_EQ(first.size, sizeof(vertices));
		EXPECT_EQ(first.mapBase, nullptr) << "the range is written once per commit";
		EXPECT_TRUE(geometry.AreVerticesDirty());

		geometry.CommitVertices();
		const Geometry::Parameters second = geometry.GetVboParams();
		EXPECT_EQ(second.offset, first.offset + sizeof(vertices)) << "a new range of this frame";
		// Both copies hold the vertices.
		const Geometry::Parameters next = probe(BufferTypes::Array, 4);
		ASSERT_NE(next.mapBase, nullptr);
		EXPECT_EQ(std::memcmp(next.mapBase + first.offset, vertices, sizeof(vertices)), 0);
		EXPECT_EQ(std::memcmp(next.mapBase + second.offset, vertices, sizeof(vertices)), 0);
		EXPECT_EQ(second.offset % 8, 0u) << "aligned to a whole vertex";
	}

	TEST_F(GeometryTest, OwnBuffersUploadOnceUntilTheDataChanges)
	{
		const float vertices[] = {1.0f, 2.0f, 3.0f, 4.0f};
		const std::uint16_t indices[] = {0, 1, 1, 0};
		Geometry geometry;
		geometry.CreateCustomVbo(4, RHI::BufferUsage::StaticDraw);
		geometry.CreateCustomIbo(4, RHI::BufferUsage::StaticDraw);
		geometry.SetDrawParameters(RHI::PrimitiveType::Lines, 0, 2);
		geometry.SetIndexDrawParameters(4, 0);
		geometry.SetHostVertexPointer(vertices);
		geometry.SetHostIndexPointer(indices);
		ASSERT_NE(geometry.GetVbo(), nullptr);
		EXPECT_EQ(geometry.GetVboParams().object, geometry.GetVbo());
		EXPECT_EQ(geometry.GetVboParams().size, 16u);

		geometry.CommitVertices();
		geometry.CommitIndices();
		EXPECT_FALSE(geometry.AreVerticesDirty());
		EXPECT_FALSE(geometry.AreIndicesDirty());
		EXPECT_EQ(geometry.GetVboParams().object, geometry.GetVbo());
		EXPECT_EQ(geometry.GetIboParamsInUse().object, geometry.GetIbo());
		// Nothing of the streaming buffers was taken.
		EXPECT_EQ(probe(BufferTypes::Array, 4).offset, 0u);
		EXPECT_EQ(probe(BufferTypes::ElementArray, 2).offset, 0u);

		// More vertices than the buffer holds: only what fits is uploaded, nothing is read beyond.
		const std::vector<float> many(64, 1.0f);
		geometry.SetHostVertexPointer(many.data());
		geometry.SetNumVertices(32);
		geometry.CommitVertices();
		EXPECT_FALSE(geometry.AreVerticesDirty());
		EXPECT_EQ(geometry.GetVboParams().size, 16u);
	}

	TEST_F(GeometryTest, ASharedRangeComesFirst)
	{
		const float vertices[] = {7.0f, 8.0f, 9.0f, 10.0f};
		const Geometry::Parameters sharedRange = probe(BufferTypes::Array, 8);
		ASSERT_NE(sharedRange.mapBase, nullptr);
		Geometry geometry;
		geometry.SetSharedVboParams(&sharedRange);
		geometry.SetDrawParameters(RHI::PrimitiveType::Points, 0, 2);
		geometry.SetHostVertexPointer(vertices);
		EXPECT_EQ(&geometry.GetVboParamsInUse(), &sharedRange);

		// The host data goes into the shared range, as much as it holds.
		geometry.CommitVertices();
		EXPECT_EQ(geometry.GetVboParams().offset, sharedRange.offset);
		EXPECT_EQ(std::memcmp(sharedRange.mapBase + sharedRange.offset, vertices, 8), 0);
		const Geometry::Parameters after = probe(BufferTypes::Array, 4);
		EXPECT_EQ(after.offset, sharedRange.offset + 8) << "no range was taken for the geometry";

		// Writable memory from the shared range too.
		float* pointer = geometry.AcquireVertexPointer(2, 2);
		EXPECT_EQ(reinterpret_cast<std::uint8_t*>(pointer), sharedRange.mapBase + sharedRange.offset);
	}

	TEST_F(GeometryTest, IndexMemoryIsTakenOncePerFrame)
	{
		Geometry geometry;
		std::uint16_t* indices = geometry.AcquireIndexPointer(6);
		ASSERT_NE(indices, nullptr);
		EXPECT_TRUE(geometry.AreIndicesDirty());
		EXPECT_EQ(geometry.AcquireIndexPointer(6), indices) << "the range of this frame is kept until released";
		geometry.ReleaseIndexPointer();
		std::uint16_t* next = geometry.AcquireIndexPointer(6);
		EXPECT_EQ(next, indices + 6);
		EXPECT_EQ(geometry.GetIboParams().size, 12u);

		// Not for a geometry with an index buffer of its own.
		Geometry own;
		own.CreateCustomIbo(6, RHI::BufferUsage::StaticDraw);
		Testing::LogCapture log;
		own.AcquireIndexPointer(6);
		own.ReleaseIndexPointer();
		EXPECT_TRUE(log.contains(TraceLevel::Assert, "Assertion (_ibo == nullptr) failed"));

		// A frame's range larger than the streaming buffers: refused, no memory.
		Geometry huge;
		Testing::LogCapture refused;
		EXPECT_EQ(huge.AcquireVertexPointer(4096, 1), nullptr);
		EXPECT_EQ(refused.count(TraceLevel::Error), 1u);
	}
}

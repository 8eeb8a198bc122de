/*
 * Checks how sorted draw commands are merged into batches, and that merging does not change the
 * picture. Helpers build sprite and mesh commands, and batch() sends them through a queue, sorts
 * them and hands them to the shared batcher. Only neighbours in that order can be merged, so
 * layer, visit order and material decide where a run ends. Batches come from the shared command
 * pool, which is reset between batching passes once their commands are no longer needed. Some
 * tests inspect the instance, vertex and index data, others compare pixels and count draw calls.
 */
#include "Vorn/Graphics/RHI/GL/DrawTestSupport.h"

#include <Vorn/Graphics/RHI/GL/GLBufferObject.h>

#include <gmock/gmock.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace Vorn;
using namespace DrawTesting;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace
{
	using DrawArraysCalls = GLTesting::CountedEntryPoint<&epoxy_glDrawArrays>;
	using DrawArraysInstancedCalls = GLTesting::CountedEntryPoint<&epoxy_glDrawArraysInstanced>;
	using DrawElementsCalls = GLTesting::CountedEntryPoint<&epoxy_glDrawElementsBaseVertex>;

	constexpr float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};

	// Owns the commands, vertices and texture, because queues, batcher and materials work with
	// plain pointers to them.
	class RenderBatcherTest : public DrawTest
	{
	protected:
		void SetUp() override
		{
			DrawTest::SetUp();
			_texture = solidTexture(rgba(255, 255, 255));
		}

		void TearDown() override
		{
			// The materials refer to the texture, so the commands go first. The texture in turn is
			// released before the base class takes the context down.
			_commands.clear();
			_texture.reset();
			DrawTest::TearDown();
		}

		/** `count` equal sprite commands (one material), in visit order 1, 2, …, on `layer`. */
		std::vector<RenderCommand*> sprites(std::size_t count, std::uint16_t layer = 0, Shader* shader = nullptr)
		{
			std::vector<RenderCommand*> made;
			for (std::size_t i = 0; i < count; i++) {
				auto& command = _commands.emplace_back(std::make_unique<RenderCommand>());
				// Sprites are laid out row by row on a 64 by 64 grid: number 70 lands at x 6, y 1.
				// The visit order starts at 1.
				setupSprite(*command, float(i % 64), float(i / 64 % 64), 2.0f, 2.0f, White, _texture.get(), layer, std::uint16_t(i + 1), shader);
				// The pointer stays valid when the vector grows, since the vector moves only the
				// owning pointers and not the commands.
				made.push_back(command.get());
			}
			return made;
		}

		/** A triangle-strip mesh of four vertices (x, y, u, v), x numbered from `firstX`, with or without indices. */
		RenderCommand* stripMesh(float firstX, const std::uint16_t* indices = nullptr)
		{
			auto& command = _commands.emplace_back(std::make_unique<RenderCommand>());
			// The fixture keeps the vertices alive, as the geometry is given only a host pointer
			// to them. Tests may also overwrite them in place through _vertices.
			auto& vertices = _vertices.emplace_back(std::make_unique<float[]>(16));
			for (int v = 0; v < 4; v++) {
				// The x value tells mesh and vertex apart in the output: with firstX 20, vertex 3
				// becomes 23.
				vertices[v * 4] = firstX + float(v);
				vertices[v * 4 + 1] = 0.0f;
				vertices[v * 4 + 2] = 0.0f;
				vertices[v * 4 + 3] = 0.0f;
			}
			Material& material = command->GetMaterial();
			material.SetShader(mesh.get());
			// The memory is reserved before the uniform references are looked up further down, so
			// that they refer to places that exist.
			material.ReserveUniformsDataMemory();
			material.SetTexture(0, _texture.get());
			Geometry& geometry = command->GetGeometry();
			geometry.SetNumElementsPerVertex(4);
			geometry.SetDrawParameters(RHI::PrimitiveType::TriangleStrip, 0, 4);
			geometry.SetHostVertexPointer(vertices.get());
			if (indices != nullptr) {
				geometry.SetHostIndexPointer(indices);
				// Four indices starting at the first; without this call the mesh is drawn from its
				// vertices alone.
				geometry.SetIndexDrawParameters(4, 0);
			}
			command->RefreshUniformLookups();
			command->SetTransformation();
			return command.get();
		}

		/** Keys the commands as the queue does, sorts them as opaque, and batches them. */
		static RenderBatcher::CommandList batch(const std::vector<RenderCommand*>& commands, std::uint32_t splitLayer = RenderQueue::AllLayers)
		{
			RenderQueue queue;
			for (RenderCommand* command : commands) {
				queue.AddCommand(command);
			}
			RenderBatcher::CommandList sorted = queue.GetOpaqueCommands();
			// The batcher joins only commands that stand next to each other, so the list must be
			// in draw order first.
			std::sort(sorted.begin(), sorted.end(), &RenderQueue::CompareOpaque);
			RenderBatcher::CommandList batched;
			RenderResources::GetRenderBatcher()->CreateBatches(sorted, batched, splitLayer);
			return batched;
		}

		/** How many commands a batched command draws (6 vertices each), 0 for a command that is not a batch. */
		std::uint32_t batchedCount(const RenderCommand* command) const
		{
			// Recognises only the default sprite batch program. A batch made with another program
			// counts as 0 here, so tests with their own shader divide the vertices themselves.
			if (command->GetMaterial().GetShaderProgram() != batchedSprites->GetShaderProgram()) {
				return 0;
			}
			return command->GetGeometry().GetNumVertices() / 6;
		}

		/** `count` bytes the draw reads from `range` of a batched mesh, read back from GL. */
		template<class T>
		static std::vector<T> readBack(const Geometry::Parameters& range, std::size_t count)
		{
			// The count is in elements of T, not bytes: ten 16-bit indices read 20 bytes. The
			// range's offset is in bytes.
			std::vector<T> values(count);
			// glGetBufferSubData reads whatever buffer is bound to the target, so the right one is
			// bound first.
			range.object->Bind();
			glGetBufferSubData(range.object->GetTarget(), GLintptr(range.offset), GLsizeiptr(count * sizeof(T)), values.data());
			return values;
		}

		std::unique_ptr<Texture> _texture;
		std::vector<std::unique_ptr<RenderCommand>> _commands;
		std::vector<std::unique_ptr<float[]>> _vertices;
	};

	TEST_F(RenderBatcherTest, FourEqualSpritesMakeABatchAndThreeDoNot)
	{
		const std::vector<RenderCommand*> three = sprites(3);
		const RenderBatcher::CommandList unbatched = batch(three);
		ASSERT_EQ(unbatched.size(), 3u);
		for (const RenderCommand* command : unbatched) {
			// Three sprites are below the smallest batch, so each comes back as a command of its
			// own.
			EXPECT_EQ(batchedCount(command), 0u);
		}

		const std::vector<RenderCommand*> four = sprites(4, 1);
		const RenderBatcher::CommandList batched = batch(four);
		ASSERT_EQ(batched.size(), 1u);
		const RenderCommand& result = *batched[0];
		EXPECT_EQ(result.GetMaterial().GetShaderProgram(), batchedSprites->GetShaderProgram());
		EXPECT_EQ(result.GetGeometry().GetPrimitiveType(), RHI::PrimitiveType::Triangles);
		// Each sprite becomes two separate triangles, so four sprites take 4 * 6 = 24 vertices.
		EXPECT_EQ(result.GetGeometry().GetNumVertices(), 24u);
		// The batch takes the material state, layer and visit order of its first command.
		EXPECT_EQ(result.GetMaterial().GetTexture(0), _texture->GetGLTexture());
		EXPECT_EQ(result.GetLayer(), 1);
		EXPECT_EQ(result.GetVisitOrder(), 4) << "the opaque order starts from the highest visit order";
		ASSERT_NE(result.GetInstancesBlock(), nullptr);
		// One instance takes 112 bytes, so the block uses 448.
		EXPECT_EQ(result.GetInstancesBlock()->GetUsedSize(), 4 * 112);

		// A list of one command is copied through.
		EXPECT_THAT(batch({four[0]}), ElementsAre(four[0]));
	}

	TEST_F(RenderBatcherTest, ALongRunIsCutAtTheLargestBatch)
	{
		// Uniform blocks large enough that only the batch size limits.
		RenderBatcher::UboMaxSize = 1u << 18;
		// The raised block size of 262144 bytes has room for more than 2000 instances of 112
		// bytes, so 585 is the limit that counts.
		settings().maxBatchSize = 585;
		const struct
		{
			std::size_t commands;
			// The sprites expected in each resulting command, 0 for one left unbatched. Of 587
			// sprites, 585 form a batch and the last two are too few for another; of 589, the last
			// four are just enough.
			std::vector<std::uint32_t> expected;
		} cases[] = {
			{600, {585, 15}},
			{587, {585, 0, 0}},
			{589, {585, 4}},
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.commands);
			const RenderBatcher::CommandList batched = batch(sprites(c.commands));
			std::vector<std::uint32_t> counts;
			for (const RenderCommand* command : batched) {
				counts.push_back(batchedCount(command));
			}
			EXPECT_EQ(counts, c.expected);
			// The batches came from the pool, so their pointers are not used after this. Each case
			// then starts with an empty pool and batcher.
			RenderResources::GetRenderCommandPool()->Reset();
			RenderResources::GetRenderBatcher()->Reset();
		}
	}

	TEST_F(RenderBatcherTest, TheProgramsBatchSizeAndTheUniformSpaceCutBatches)
	{
		auto batched64 = loadEngineShader(ShaderCompiler::EngineProgram::DefaultBatchedSprites, Shader::Introspection::NoUniformsInBlocks, 64);
		auto own = loadEngineShader(ShaderCompiler::EngineProgram::DefaultSprite, Shader::Introspection::Enabled);
		// Links the sprite program to its batched counterpart, which was built for 64 instances.
		// 150 sprites therefore split into 64, 64 and 22.
		ASSERT_TRUE(RenderResources::RegisterBatchedShader(own->GetShaderProgram(), batched64->GetShaderProgram()));
		std::vector<std::uint32_t> counts;
		for (const RenderCommand* command : batch(sprites(150, 0, own.get()))) {
			// The vertices are divided here because batchedCount knows only the default batch
			// program.
			counts.push_back(command->GetGeometry().GetNumVertices() / 6);
		}
		EXPECT_THAT(counts, ElementsAre(64, 64, 22));
		// Both shaders are destroyed at the end of this test, so the pairing is removed while its
		// programs still exist.
		RenderResources::UnregisterBatchedShader(own->GetShaderProgram());

		// The device's uniform blocks: the program's own uniforms and as many instances as fit.
		RenderResources::GetRenderCommandPool()->Reset();
		RenderBatcher::UboMaxSize = 4096;
		// The program's own uniforms take their share of the 4096 bytes first, and the division
		// drops any partial instance. Even without them at most 36 instances would fit, as 36 *
		// 112 = 4032.
		const std::uint32_t fit = (4096 - std::uint32_t(batchedSprites->GetShaderProgram()->GetUniformsSize())) / 112;
		counts.clear();
		// The five sprites left over are above the minimum of four, so they form a second batch.
		for (const RenderCommand* command : batch(sprites(fit + 5))) {
			counts.push_back(batchedCount(command));
		}
		EXPECT_THAT(counts, ElementsAre(fit, 5));
	}

	TEST_F(RenderBatcherTest, RunsEndAtTheSplitLayerAndAtAnotherMaterial)
	{
		std::vector<RenderCommand*> commands = sprites(4, 5);
		const std::vector<RenderCommand*> above = sprites(4, 15);
		commands.insert(commands.end(), above.begin(), above.end());
		EXPECT_EQ(batch(commands).size(), 1u) << "without a split the layers do not part them";
		RenderResources::GetRenderCommandPool()->Reset();
		// A run may not cross layer 10, so the eight sprites fall into two groups of four. The
		// higher layer comes first in opaque order.
		const RenderBatcher::CommandList split = batch(commands, 10);
		ASSERT_EQ(split.size(), 2u);
		EXPECT_EQ(split[0]->GetLayer(), 15);
		EXPECT_EQ(split[1]->GetLayer(), 5);

		// Another blending factor is another material: the runs of two stay unbatched.
		RenderResources::GetRenderCommandPool()->Reset();
		std::vector<RenderCommand*> mixed = sprites(8, 20);
		for (std::size_t i = 0; i < mixed.size(); i += 2) {
			// Every second sprite gets other factors, so neighbours in visit order differ and no
			// run reaches four.
			mixed[i]->GetMaterial().SetBlendingFactors(RHI::BlendFactor::SrcAlpha, RHI::BlendFactor::One);
		}
		EXPECT_EQ(batch(mixed).size(), 8u);

		// Line strips and clipping rectangles of their own are never merged.
		std::vector<RenderCommand*> lines = sprites(4, 30);
		for (RenderCommand* command : lines) {
			command->GetGeometry().SetPrimitiveType(RHI::PrimitiveType::LineStrip);
		}
		EXPECT_EQ(batch(lines).size(), 4u);
		std::vector<RenderCommand*> clipped = sprites(4, 40);
		// Of four sprites only the third is clipped. It separates its neighbours into runs of one
		// and two, both too short to batch.
		clipped[2]->SetScissorRect(Recti(0, 0, 8, 8));
		EXPECT_EQ(batch(clipped).size(), 4u);
	}

	TEST_F(RenderBatcherTest, StripMeshesAreJoinedWithDegenerateVertices)
	{
		RenderCommand* a = stripMesh(10.0f);
		RenderCommand* b = stripMesh(20.0f);
		// The same material, one after the other: a's higher visit order puts it first in opaque order.
		a->SetVisitOrder(2);
		b->SetVisitOrder(1);
		RenderQueue queue;
		queue.AddCommand(a);
		queue.AddCommand(b);
		RenderBatcher::CommandList sorted = queue.GetOpaqueCommands();
		std::sort(sorted.begin(), sorted.end(), &RenderQueue::CompareOpaque);
		RenderCommand* const* next = nullptr;
		// Called directly, the collector joins even two commands; the minimum batch size does not
		// apply here. It sets next to the first command it did not take, here the end of the list.
		RenderCommand* result = RenderResources::GetRenderBatcher()->CollectCommands(sorted.data(), sorted.data() + 2, next);
		EXPECT_EQ(next, sorted.data() + 2);
		ASSERT_EQ(result->GetMaterial().GetShaderProgram(), batchedMeshes->GetShaderProgram());
		const Geometry& geometry = result->GetGeometry();
		// Two meshes of four vertices, plus a repeat of the last vertex of the first and of the
		// first vertex of the second.
		EXPECT_EQ(geometry.GetNumVertices(), 10u);
		// The four floats of the source vertex are followed by a mesh index of the same width.
		EXPECT_EQ(geometry.GetNumElementsPerVertex(), 5u);
		EXPECT_EQ(geometry.GetNumIndices(), 0u);
		EXPECT_EQ(geometry.GetPrimitiveType(), RHI::PrimitiveType::TriangleStrip);

		const std::vector<float> written = readBack<float>(geometry.GetVboParams(), 50);
		std::vector<float> xs;
		std::vector<std::uint32_t> meshIndices;
		for (std::size_t v = 0; v < 10; v++) {
			xs.push_back(written[v * 5]);
			std::uint32_t index = 0;
			// The index is stored as integer bits in a float slot, so its bytes are copied and not
			// converted.
			std::memcpy(&index, &written[v * 5 + 4], sizeof(index));
			meshIndices.push_back(index);
		}
		// The repeated 13 and 20 make triangles without area, which draw nothing and so separate
		// the meshes within one strip. The second mesh starts at the even position 6, which keeps
		// its winding.
		EXPECT_THAT(xs, ElementsAre(10, 11, 12, 13, 13, 20, 20, 21, 22, 23));
		// Each repeated vertex carries the index of the mesh it was copied from.
		EXPECT_THAT(meshIndices, ElementsAre(0, 0, 0, 0, 0, 1, 1, 1, 1, 1));
	}

	TEST_F(RenderBatcherTest, WithIndicesStripMeshesAreJoinedByIndex)
	{
		settings().batchingWithIndices = true;
		RenderCommand* a = stripMesh(10.0f);
		RenderCommand* b = stripMesh(20.0f);
		a->SetVisitOrder(2);
		b->SetVisitOrder(1);
		// The list is put in order by hand, since no queue sorts it here.
		RenderBatcher::CommandList sorted{a, b};
		RenderCommand* const* next = nullptr;
		RenderCommand* result = RenderResources::GetRenderBatcher()->CollectCommands(sorted.data(), sorted.data() + 2, next);
		const Geometry& geometry = result->GetGeometry();
		// The join is made by repeating indices, 3, 3, 4, 4, so the vertices themselves are not
		// repeated.
		EXPECT_EQ(geometry.GetNumVertices(), 8u);
		ASSERT_EQ(geometry.GetNumIndices(), 10u);
		EXPECT_THAT(readBack<std::uint16_t>(geometry.GetIboParams(), 10), ElementsAre(0, 1, 2, 3, 3, 4, 4, 5, 6, 7));
		const std::vector<float> written = readBack<float>(geometry.GetVboParams(), 40);
		// The vertices lie one after another, 5 floats each: number 3 is the last of the first
		// mesh and number 4 opens the second.
		EXPECT_EQ(written[3 * 5], 13.0f);
		EXPECT_EQ(written[4 * 5], 20.0f);

		// Meshes with indices of their own have them rebased.
		const std::uint16_t reversed[4] = {3, 2, 1, 0};
		RenderCommand* c = stripMesh(30.0f, reversed);
		RenderCommand* d = stripMesh(40.0f, reversed);
		RenderBatcher::CommandList indexed{c, d};
		result = RenderResources::GetRenderBatcher()->CollectCommands(indexed.data(), indexed.data() + 2, next);
		// The second mesh's indices are raised by the four vertices before it, so 3, 2, 1, 0
		// become 7, 6, 5, 4. The join repeats the first mesh's last index, 0, and the second's
		// first, 7.
		EXPECT_THAT(readBack<std::uint16_t>(result->GetGeometry().GetIboParams(), 10), ElementsAre(3, 2, 1, 0, 0, 7, 7, 6, 5, 4));
	}

	TEST_F(RenderBatcherTest, BatchedMeshesLookLikeTheMeshesDrawnOneByOne)
	{
		// Five quads as triangle strips, each in its own colour, placed by its own transformation.
		std::vector<RenderCommand*> meshes;
		for (int i = 0; i < 5; i++) {
			RenderCommand* command = stripMesh(0.0f);
			float* vertices = _vertices.back().get();
			const float corners[4][4] = {{0, 0, 0, 0}, {0, 6, 0, 1}, {6, 0, 1, 0}, {6, 6, 1, 1}};
			// Replaces the numbered test vertices with a 6 by 6 quad in strip order, in the array
			// the geometry already points to.
			std::memcpy(vertices, corners, sizeof(corners));
			// Red rises and blue falls from quad to quad: the first gets 0.2 and 1.0, read back as
			// 51 and 255, and the last gets the reverse.
			command->GetColorUniform()->SetFloatValue(float(i + 1) / 5.0f, 0.0f, 1.0f - float(i) / 5.0f, 1.0f);
			command->GetSpriteSizeUniform()->SetFloatValue(1.0f, 1.0f);
			command->GetTexRectUniform()->SetFloatValue(1.0f, 0.0f, 1.0f, 0.0f);
			Matrix4x4f transformation;
			transformation[3] = Vector4f(float(4 + i * 10), float(4 + i * 7), 0.0f, 1.0f);
			command->SetTransformation(transformation);
			command->SetVisitOrder(std::uint16_t(i + 1));
			meshes.push_back(command);
		}

		auto render = [&](bool batching) {
			// The setting is switched before the queue is committed, since that is when batches
			// are made.
			settings().batchingEnabled = batching;
			clear();
			RenderQueue queue;
			for (RenderCommand* command : meshes) {
				queue.AddCommand(command);
			}
			queue.SortAndCommit();
			if (batching) {
				EXPECT_EQ(queue.GetOpaqueBatchedCommands().size(), 1u);
			}
			// Data is written to mapped buffers, and GL does not allow drawing from a buffer under
			// an ordinary mapping. They are therefore unmapped before the draw and mapped again
			// after it for the next pass.
			RenderResources::GetBuffersManager()->FlushUnmap();
			RenderResources::UpdateCameraUniforms();
			queue.Draw();
			RenderResources::GetBuffersManager()->Remap();
			// The queue may hold batches from the pool, so it is emptied before the pool is reset.
			queue.Clear();
			RenderResources::GetRenderCommandPool()->Reset();
			return readPixels();
		};
		const std::vector<Pixel> alone = render(false);
		const std::vector<Pixel> batched = render(true);
		EXPECT_EQ(batched, alone);
		EXPECT_EQ(pixelAt(6, 6), rgba(51, 0, 255));
		// The last quad begins at x 44, y 32 and is 6 pixels wide, so this point lies inside it.
		EXPECT_EQ(pixelAt(46, 34), rgba(255, 0, 51));
		EXPECT_EQ(pixelAt(12, 20), rgba(0, 0, 0)) << "nothing between the quads";
		EXPECT_TRUE(noGLError());
	}

	TEST_F(RenderBatcherTest, ADirectBatchIsFilledByItsCaller)
	{
		const std::vector<RenderCommand*> source = sprites(3, 2);
		RenderCommand& model = *source[0];
		// A state that differs from the other sprites, to show that the batch copies it from the
		// model.
		model.GetMaterial().SetBlendingEnabled(true);
		RenderBatcher& batcher = *RenderResources::GetRenderBatcher();
		RenderBatcher::DirectBatch batch;
		ASSERT_TRUE(batcher.BeginDirectBatch(model, 10, batch));
		ASSERT_NE(batch.command, nullptr);
		EXPECT_EQ(batch.command->GetMaterial().GetShaderProgram(), batchedSprites->GetShaderProgram());
		EXPECT_EQ(batch.stride, 112u);
		// The capacity is what was asked for; the count starts at zero and is kept by the caller.
		EXPECT_EQ(batch.capacity, 10u);
		EXPECT_EQ(batch.count, 0u);
		ASSERT_NE(batch.instancesData, nullptr);
		EXPECT_EQ(batch.instancesBlock, batch.command->GetInstancesBlock());
		// The material state and the place in the queue are the model's.
		EXPECT_TRUE(batch.command->GetMaterial().IsBlendingEnabled());
		EXPECT_EQ(batch.command->GetMaterial().GetTexture(0), _texture->GetGLTexture());
		EXPECT_EQ(batch.command->GetLayer(), 2);

		// The caller writes its instances and draws them.
		for (RenderCommand* command : source) {
			// The transformation is committed first, so that the instance block holds the current
			// matrix when it is copied.
			command->CommitTransformation();
			const RenderBatcher::InstanceData instance = RenderBatcher::GetInstanceData(command->GetInstanceBlock());
			// Instances are packed at the stride, so the three land at bytes 0, 112 and 224.
			std::memcpy(batch.instancesData + batch.count * batch.stride, instance.data, instance.size);
			batch.count++;
		}
		// Only 3 of the 10 reserved places are filled. The used size of 336 bytes and the 18
		// vertices must both reflect that, or the draw would include unwritten instances.
		batch.instancesBlock->SetUsedSize(std::int32_t(batch.count * batch.stride));
		batch.command->GetGeometry().SetDrawParameters(RHI::PrimitiveType::Triangles, 0, 6 * batch.count);
		RenderQueue queue;
		queue.AddCommand(batch.command);
		drawFrame(queue);
		EXPECT_EQ(pixelAt(1, 0), rgba(255, 255, 255));
		// The sprites are 2 by 2 and start at x 0, 1 and 2, so together they cover x 0 to 3 in the
		// two lowest rows.
		EXPECT_EQ(pixelAt(2, 0), rgba(255, 255, 255));
		EXPECT_EQ(pixelAt(5, 5), rgba(0, 0, 0));

		// A given command becomes the batch; a large count is cut at the program's batch size.
		RenderCommand target;
		ASSERT_TRUE(batcher.BeginDirectBatch(model, 100000, batch, &target));
		EXPECT_EQ(batch.command, &target);
		EXPECT_EQ(target.GetMaterial().GetShaderProgram(), batchedSprites->GetShaderProgram());
		// The caller has to respect the capacity returned, which can be far below the count it
		// asked for.
		EXPECT_LE(batch.capacity, 585u);

		// Meshes have no direct batches.
		EXPECT_FALSE(batcher.BeginDirectBatch(*stripMesh(0.0f), 4, batch));
	}

	TEST_F(RenderBatcherTest, ABatchCopiesWhatEachSpriteHoldsNow)
	{
		const std::vector<RenderCommand*> source = sprites(6);
		RenderQueue queue;
		for (RenderCommand* command : source) {
			queue.AddCommand(command);
		}
		// A first frame commits every transformation, so the changes below meet commands that have
		// already been drawn once.
		drawFrame(queue);

		// Since that frame: one sprite moved, one changed its colour, one had its memory replaced and
		// then its colour changed, one got the program again (its references are looked up anew).
		Matrix4x4f moved;
		moved[3] = Vector4f(40.0f, 41.0f, 0.0f, 1.0f);
		source[1]->SetTransformation(moved);
		source[2]->GetColorUniform()->SetFloatValue(0.25f, 0.5f, 0.75f, 1.0f);
		Material& replaced = source[3]->GetMaterial();
		const std::uint32_t bytes = std::uint32_t(replaced.GetShaderProgram()->GetUniformsSize() + replaced.GetShaderProgram()->GetUniformBlocksSize());
		std::vector<std::uint8_t> elsewhere(bytes);
		// The plain uniforms lie directly before the blocks, so the copy starts that many bytes
		// earlier and takes both. The new memory thus holds the same values before the colour is
		// changed.
		std::memcpy(elsewhere.data(), replaced.GetUniformBlocksData() - replaced.GetShaderProgram()->GetUniformsSize(), bytes);
		// The material now uses this vector's memory, which therefore has to live until the batch
		// has been made.
		replaced.SetUniformsDataPointer(elsewhere.data());
		source[3]->GetColorUniform()->SetFloatValue(0.5f, 0.25f, 0.125f, 1.0f);
		// Assigning the program again makes the old references and values unusable. Memory is
		// reserved first, then the references are looked up, and then each value is set again.
		source[4]->GetMaterial().SetShaderProgram(sprite->GetShaderProgram());
		source[4]->GetMaterial().ReserveUniformsDataMemory();
		source[4]->RefreshUniformLookups();
		source[4]->GetColorUniform()->SetFloatValue(1.0f, 0.0f, 0.0f, 1.0f);
		source[4]->GetSpriteSizeUniform()->SetFloatValue(2.0f, 2.0f);
		source[4]->GetTexRectUniform()->SetFloatValue(1.0f, 0.0f, 1.0f, 0.0f);
		source[4]->SetTransformation(moved);

		RenderBatcher::CommandList sorted;
		for (RenderCommand* command : source) {
			queue.AddCommand(command);
		}
		sorted = queue.GetOpaqueCommands();
		std::sort(sorted.begin(), sorted.end(), &RenderQueue::CompareOpaque);
		RenderBatcher::CommandList batched;
		RenderResources::GetRenderBatcher()->CreateBatches(sorted, batched, RenderQueue::AllLayers);
		ASSERT_EQ(batched.size(), 1u);
		ASSERT_EQ(batchedCount(batched[0]), 6u);
		const RenderBatcher::InstanceData instances = RenderBatcher::GetInstanceData(batched[0]->GetInstancesBlock());
		ASSERT_NE(instances.data, nullptr);
		for (std::size_t k = 0; k < sorted.size(); k++) {
			SCOPED_TRACE(k);
			// Building the batch commits transformations that are still pending; otherwise the
			// matrix of a moved sprite would be out of date.
			EXPECT_TRUE(sorted[k]->IsTransformationCommitted());
			const RenderBatcher::InstanceData instance = RenderBatcher::GetInstanceData(sorted[k]->GetInstanceBlock());
			ASSERT_EQ(instance.size, 112u);
			// Instance k of the batch must equal the block of the k-th sorted command byte for
			// byte, whichever way its values were changed.
			EXPECT_EQ(std::memcmp(instances.data + k * 112, instance.data, 112), 0);
		}
		// The second sprite has visit order 2, and the order runs from 6 down to 1, which puts it
		// at index 4. The matrix opens the instance, so skipping 12 floats, three columns, reaches
		// its translation.
		const float* movedInstance = reinterpret_cast<const float*>(instances.data + 4 * 112) + 12;
		EXPECT_EQ(movedInstance[0], 40.0f) << "the moved sprite is the fifth in the opaque order";
		// The queue is emptied before the pool its batches could come from is reset.
		queue.Clear();
		RenderResources::GetRenderCommandPool()->Reset();
	}

	TEST_F(RenderBatcherTest, TenThousandSpritesLookTheSameBatchedAndNeedFewDraws)
	{
		// Sprites of one sheet scattered over the target, overlapping, some blended.
		std::mt19937 random(7);
		// The commands are created once and drawn in both modes, so the two pictures come from the
		// very same scene.
		std::vector<std::unique_ptr<RenderCommand>> commands;
		for (std::uint32_t i = 0; i < 10000; i++) {
			auto& command = commands.emplace_back(std::make_unique<RenderCommand>());
			const float colour[4] = {float(random() % 256) / 255.0f, float(random() % 256) / 255.0f, float(random() % 256) / 255.0f,
				(i % 5 == 0 ? 0.5f : 1.0f)};
			// The order in which these random arguments are evaluated is up to the compiler, so
			// the scene may vary between builds. The test therefore compares two renderings and
			// expects no fixed picture.
			setupSprite(*command, float(random() % 64), float(random() % 64), float(1 + random() % 6), float(1 + random() % 6), colour,
				_texture.get(), std::uint16_t(random() % 2), std::uint16_t(i + 1));
			// Every fifth sprite is half transparent and blended. Where such sprites overlap, the
			// result depends on the draw order, so a batch that reordered them would show.
			command->GetMaterial().SetBlendingEnabled(i % 5 == 0);
		}

		auto render = [&](bool batching) {
			settings().batchingEnabled = batching;
			clear();
			RenderQueue queue;
			for (auto& command : commands) {
				queue.AddCommand(command.get());
			}
			// The callback calls each counted function once with nothing to draw. epoxy may
			// resolve a function pointer only at its first call, which would overwrite a counter
			// installed before that.
			GLTesting::EntryPointCounter<DrawArraysCalls, DrawArraysInstancedCalls, DrawElementsCalls> draws([] {
				glDrawArrays(GL_POINTS, 0, 0);
				glDrawArraysInstanced(GL_POINTS, 0, 0, 0);
				glDrawElementsBaseVertex(GL_POINTS, 0, GL_UNSIGNED_SHORT, nullptr, 0);
			});
			drawFrame(queue);
			return std::make_pair(readPixels(), DrawArraysCalls::calls + DrawArraysInstancedCalls::calls + DrawElementsCalls::calls);
		};

		const auto [unbatched, unbatchedDraws] = render(false);
		const auto [batched, batchedDraws] = render(true);
		// One draw per sprite also shows that the empty calls above are not counted.
		EXPECT_EQ(unbatchedDraws, 10000);
		// At 585 sprites to a batch, the 8000 opaque ones need 14 draws and the 2000 blended ones
		// 4, so 18 of the 20 allowed.
		EXPECT_LE(batchedDraws, 20);
		ASSERT_EQ(batched.size(), unbatched.size());
		std::size_t differing = 0;
		for (std::size_t i = 0; i < batched.size(); i++) {
			// Counting the pixels that differ keeps a failure message short, where comparing whole
			// vectors would print their contents.
			differing += (batched[i] != unbatched[i] ? 1 : 0);
		}
		EXPECT_EQ(differing, 0u);
		EXPECT_NE(std::count(batched.begin(), batched.end(), rgba(0, 0, 0)), std::ptrdiff_t(batched.size())) << "something was drawn";
		EXPECT_TRUE(noGLError());
	}
}

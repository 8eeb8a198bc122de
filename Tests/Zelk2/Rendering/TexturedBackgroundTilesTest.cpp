// The tile image of a textured background in both builds: which tile each cell shows (animated
// tiles, tile sets after each other, remapping, texture pages), the quad and texture of its command,
// and the pass's viewport leaving the frame's chain after the image was drawn twice.

#include "Vorn/Graphics/SceneTestSupport.h"
#include "Zelk2/ContentTestSupport.h"

#include <Vorn/Graphics/RenderCommand.h>
#include <Vorn/Graphics/RenderQueue.h>
#include <Vorn/Graphics/Shader.h>
#include <Vorn/Graphics/Texture.h>
#include <Vorn/Graphics/Viewport.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Rendering/GameShaderCatalogue.h>
#include <Zelk2/Rendering/TexturedBackgroundTiles.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using Zelk2::Rendering::BackgroundLayer;
using Zelk2::Rendering::BackgroundTileSet;
using Zelk2::Tiles::LayerTile;
using Zelk2::Tiles::TileSet;

namespace
{
	std::vector<float> uniformOf(Vorn::RenderCommand& command, const char* member, std::size_t count)
	{
		Vorn::RHI::UniformBlockCache* block = command.GetInstanceBlock();
		auto* uniform = (block != nullptr ? block->GetUniform(member) : nullptr);
		std::vector<float> values;
		if (uniform != nullptr) {
			values.resize(count);
			std::memcpy(values.data(), uniform->GetDataPointer(), count * sizeof(float));
		}
		return values;
	}

	template<class T, std::size_t N>
	Haxel::Containers::ArrayView<const T> view(const T (&items)[N])
	{
		return Haxel::Containers::ArrayView<const T>(items, N);
	}

	Haxel::Containers::ArrayView<const std::unique_ptr<Vorn::RenderCommand>> view(const std::vector<std::unique_ptr<Vorn::RenderCommand>>& items)
	{
		return {items.data(), items.size()};
	}

	/** A cell showing tile `id` with `flags`, otherwise as a loaded layer's empty cell. */
	LayerTile cell(std::uint16_t id, std::uint8_t flags)
	{
		LayerTile tile = Zelk2::Tiles::EmptyLayerTile;
		tile.TileId = id;
		tile.Flags = flags;
		return tile;
	}

	void expectNear(const std::vector<float>& actual, const std::vector<float>& expected)
	{
		ASSERT_EQ(actual.size(), expected.size());
		for (std::size_t k = 0; k < actual.size(); k++) {
			EXPECT_NEAR(actual[k], expected[k], 1e-6f) << "component " << k;
		}
	}

	class TexturedBackgroundTilesTest : public SceneTesting::SceneTest
	{
	protected:
		void SetUp() override
		{
			SceneTest::SetUp();
			_content = std::make_unique<ContentTesting::ContentFolder>();
			const ShaderCompiler::Program& record = ShaderCompiler::GetGameProgram(ShaderCompiler::GameProgram::PaletteRemap);
			std::unique_ptr<Vorn::Shader> shader = Zelk2::ContentResolver::Get().CompileShader(record.name, record, nullptr, Vorn::Shader::Introspection::Enabled);
			Zelk2::ContentResolver::Get().SetPrecompiledShader(Zelk2::Rendering::PrecompiledShader::PaletteRemap, std::move(shader));
			for (std::int32_t i = 0; i < 16; i++) {
				commands.push_back(std::make_unique<Vorn::RenderCommand>());
			}
		}

		void TearDown() override
		{
			commands.clear();
			Zelk2::ContentResolver::Get().SetPrecompiledShader(Zelk2::Rendering::PrecompiledShader::PaletteRemap, nullptr);
			_content.reset();
			SceneTest::TearDown();
		}

		/** A tile set of `pages` textures of 4 slots in 2 rows (68 × 68 each), of colours or of palette indices. */
		static std::unique_ptr<TileSet> tileSet(std::int32_t pages, bool indexed)
		{
			auto set = std::make_unique<TileSet>();
			for (std::int32_t i = 0; i < pages; i++) {
				auto texture = std::make_unique<Vorn::Texture>();
				EXPECT_TRUE(texture->Initialize("page", indexed ? Vorn::PixelFormat::R8 : Vorn::PixelFormat::RGBA8, 68, 68));
				set->Textures.push_back(std::move(texture));
			}
			set->TileCount = 4 * pages;
			set->TilesPerRow = 2;
			set->TilesPerTexture = 4;
			set->HasTextures = true;
			return set;
		}

		std::vector<std::unique_ptr<Vorn::RenderCommand>> commands;
		Vorn::RenderQueue queue;

	private:
		std::unique_ptr<ContentTesting::ContentFolder> _content;
	};
}

TEST_F(TexturedBackgroundTilesTest, EachCellShowsItsResolvedTileFromTheRightPage)
{
	const std::unique_ptr<TileSet> colours = tileSet(2, false);
	const std::unique_ptr<TileSet> indices = tileSet(1, true);
	// Layer ids 0-7 are the colour set's tiles 0-7; ids 8-11 the index set's tiles, remapped.
	const std::uint16_t remapping[] = {3, 2};
	const BackgroundTileSet sets[] = {{colours.get(), 8, 0, {}}, {indices.get(), 4, 0, remapping}};
	// Ids from 20 are animated: 20 shows tile 6 (page 1, slot 2), 21 lies beyond the list.
	const std::uint16_t frames[] = {6};
	const LayerTile cells[] = {
		cell(1, 0x01),	// slot 1 of page 0, flipped horizontally
		cell(20, 0),	// animated: tile 6
		cell(0, 0),		// empty
		cell(21, 0),	// an animated tile beyond the list shows 0: empty
		cell(9, 0x02),	// index set tile 1, remapped to 2, flipped vertically
		cell(10, 0),	// index set tile 2: outside the remapping table, so tile 0
		cell(11, 0),	// index set tile 3: the same
		cell(40, 0),	// beyond every set
	};
	BackgroundLayer layer;
	layer.Width = 4;
	layer.Height = 2;
	layer.Cells = cells;
	layer.AnimatedTilesOffset = 20;
	layer.AnimatedFrames = frames;
	ASSERT_EQ(Zelk2::Rendering::DrawBackgroundTiles(layer, view(sets), view(commands), queue), 5);

	const float step = 1.0f / 68.0f;
	struct Expected
	{
		float x, y;
		const Vorn::Texture* texture;
		std::vector<float> texRect;
		bool paletted;
	};
	const Expected expected[] = {
		{0, 0, colours->Textures[0].get(), {-32 * step, 67 * step, 32 * step, 1 * step}, false},
		{32, 0, colours->Textures[1].get(), {32 * step, 1 * step, 32 * step, 35 * step}, false},
		{0, 32, indices->Textures[0].get(), {32 * step, 1 * step, -32 * step, 67 * step}, true},
		{32, 32, indices->Textures[0].get(), {32 * step, 1 * step, 32 * step, 1 * step}, true},
		{64, 32, indices->Textures[0].get(), {32 * step, 1 * step, 32 * step, 1 * step}, true},
	};
	for (std::size_t i = 0; i < 5; i++) {
		SCOPED_TRACE(i);
		Vorn::RenderCommand& command = *commands[i];
		const Expected& e = expected[i];
		EXPECT_EQ(command.GetTransformation()[3].X, e.x);
		EXPECT_EQ(command.GetTransformation()[3].Y, e.y);
		EXPECT_EQ(command.GetMaterial().GetTexture(0), e.texture->GetGLTexture());
		expectNear(uniformOf(command, "texRect", 4), e.texRect);
		EXPECT_EQ(uniformOf(command, "spriteSize", 2), (std::vector<float>{32, 32}));
		EXPECT_EQ(command.GetMaterial().GetTexture(1) != nullptr, e.paletted);
		if (e.paletted) {
			EXPECT_EQ(uniformOf(command, "palOffset", 1), (std::vector<float>{0}));
		}
	}
	EXPECT_EQ(queue.GetOpaqueCommands().size() + queue.GetTransparentCommands().size(), 5u);
}

TEST_F(TexturedBackgroundTilesTest, TheMenuDrawsTileZeroAndNoFlips)
{
	const std::unique_ptr<TileSet> colours = tileSet(1, false);
	const BackgroundTileSet sets[] = {{colours.get(), 4, 0, {}}};
	const LayerTile cells[] = {cell(0, 0x03), cell(3, 0x03)};
	BackgroundLayer layer;
	layer.Width = 2;
	layer.Height = 1;
	layer.Cells = cells;
	layer.DrawsEmptyTiles = true;
	layer.ReadsFlipFlags = false;
	ASSERT_EQ(Zelk2::Rendering::DrawBackgroundTiles(layer, view(sets), view(commands), queue), 2);
	const float step = 1.0f / 68.0f;
	expectNear(uniformOf(*commands[0], "texRect", 4), {32 * step, 1 * step, 32 * step, 1 * step});
	expectNear(uniformOf(*commands[1], "texRect", 4), {32 * step, 35 * step, 32 * step, 35 * step});

	// Tiles beyond the commands are left out.
	const auto few = Haxel::Containers::ArrayView<const std::unique_ptr<Vorn::RenderCommand>>(commands.data(), 1);
	queue.Clear();
	EXPECT_EQ(Zelk2::Rendering::DrawBackgroundTiles(layer, view(sets), few, queue), 1);
}

TEST_F(TexturedBackgroundTilesTest, TheViewportLeavesTheChainAfterItsSecondDraw)
{
	Vorn::Viewport first, background, last;
	auto& chain = Vorn::Viewport::GetChain();
	chain.push_back(&first);
	chain.push_back(&background);
	chain.push_back(&last);
	bool drawn = false;
	Zelk2::Rendering::FinishBackgroundDraw(&background, drawn);
	EXPECT_TRUE(drawn);
	EXPECT_EQ(chain.size(), 3u);
	Zelk2::Rendering::FinishBackgroundDraw(&background, drawn);
	ASSERT_EQ(chain.size(), 2u);
	EXPECT_EQ(chain[0], &first);
	EXPECT_EQ(chain[1], &last);
	// Armed again by its owner, it draws twice more before it leaves.
	chain.push_back(&background);
	drawn = false;
	Zelk2::Rendering::FinishBackgroundDraw(&background, drawn);
	EXPECT_EQ(chain.size(), 3u);
	chain.clear();
}

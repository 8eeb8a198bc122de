// The picture of the selected custom level, in a window so that it becomes a texture: loaded once
// the selection has rested 15 frames, drawn beside its row with its shadows and border, tried once
// for a level whose "PRVW" chunk is refused.

#include "../../Formats/Fixtures/LevelFileWriter.h"
#include "MenuTestSupport.h"

#include <Support/TestSupport.h>
#include "Vorn/Graphics/SceneTestSupport.h"

#include <Vorn/Graphics/Texture.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/UI/Menu/CustomLevelSelectSection.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using Fixtures::LevelFile;
using Fixtures::LevelFileWriter;
using Zelk2::UI::Menu::CustomLevelSelectSection;

namespace
{
	struct DrawnRect
	{
		float x = 0.0f;
		float y = 0.0f;
		std::uint16_t z = 0;
		Vorn::Vector2f size;
		bool textured = false;
	};

	/** A container that keeps the rectangles and pictures drawn. */
	class RecordingContainer final : public MenuTesting::TestContainer
	{
	public:
		// Texts are dropped, so that the count of recorded rectangles covers the picture, its
		// shadows and its border alone.
		void DrawStringShadow(Haxel::Containers::StringView, std::int32_t&, float, float, std::uint16_t, Zelk2::UI::Alignment, const Vorn::Colorf&, float,
			float, float, float, float, float, float) override
		{
		}
		void DrawSolid(float x, float y, std::uint16_t z, Zelk2::UI::Alignment, Vorn::Vector2f size, const Vorn::Colorf&, bool) override
		{
			rects.push_back({x, y, z, size, false});
		}
		void DrawTexture(const Vorn::Texture&, float x, float y, std::uint16_t z, Zelk2::UI::Alignment, Vorn::Vector2f size, const Vorn::Colorf&,
			bool) override
		{
			rects.push_back({x, y, z, size, true});
		}

		std::vector<DrawnRect> rects;
	};
}

namespace
{
	/** A window, and the cache root with its folder of custom levels, so that the picture becomes a texture. */
	class CustomLevelSelectPreviewTest : public SceneTesting::SceneTest
	{
	protected:
		void SetUp() override
		{
			SceneTest::SetUp();
			Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
			// Only the cache root gets a folder; the levels written below it are the ones the scan
			// can list.
			resolver.SetContentRoots("", "", Testing::view(_folder.file("cache")), "");
			container.ComputeUiViewSize(container.viewSize);
			std::filesystem::create_directories(_folder.file("cache/Episodes/unknown"));
		}

		void TearDown() override
		{
			// The container is a member and outlives TearDown, so its sections, and with them the
			// preview texture, must go before the base class takes its scene down.
			container.clearSections();
			Zelk2::ContentResolver::Get().SetContentRoots("", "", "", "");
			SceneTest::TearDown();
		}

		// The ASSERT leaves only this helper when it fails; the test that called it runs on.
		void write(const std::string& name, const LevelFile& file)
		{
			ASSERT_TRUE(Testing::WriteFile(_folder.file("cache/Episodes/unknown/" + name), LevelFileWriter::Write(file)));
		}

		Testing::TempDir _folder;
		RecordingContainer container;
	};
}

TEST_F(CustomLevelSelectPreviewTest, APictureShowsOnceTheSelectionRested15FramesAndIsDrawnBesideItsRow)
{
	LevelFile pictured;
	pictured.layers.push_back(LevelFileWriter::SpriteLayer(3, 2));
	std::vector<std::uint32_t> colours(64 * 32, 0x3366CC);
	pictured.chunks.push_back(LevelFileWriter::PreviewChunk(64, 32, colours));
	write("a_pictured.qzl", pictured);
	LevelFile bad = pictured;
	// A copy of the good level with its one chunk replaced: 1025 pixels wide and without pixel
	// data. The level itself stays valid and is listed; only its picture is refused.
	bad.chunks[0] = LevelFileWriter::PreviewChunk(1025, 1, {});
	write("b_bad.qzl", bad);

	auto owned = std::make_unique<CustomLevelSelectSection>(false, false, false);
	// Scanning here, on the test's thread, fills the list before the first frame, so the frames
	// counted below all fall on a finished list.
	owned->ScanLevels();
	auto* section = static_cast<CustomLevelSelectSection*>(container.SwitchToSection(std::move(owned)));
	for (std::int32_t i = 0; i < 15; i++) {
		container.frame();
	}
	EXPECT_EQ(section->GetPreviewTexture(), nullptr) << "15 frames are not yet enough";
	// The sixteenth frame is the first one after the 15 of rest, and the picture is loaded in it.
	container.frame();
	ASSERT_NE(section->GetPreviewTexture(), nullptr);
	EXPECT_EQ(section->GetPreviewSize(), Vorn::Vector2i(64, 32));
	EXPECT_EQ(section->GetPreviewTexture()->GetWidth(), 64);
	EXPECT_EQ(section->GetPreviewTexture()->GetMinFiltering(), Vorn::SamplerFilter::Linear);
	EXPECT_EQ(section->GetPreviewTexture()->GetMagFiltering(), Vorn::SamplerFilter::Nearest);

	container.rects.clear();
	section->OnDrawClipped(nullptr);
	// The row gets its Y while it is drawn, so it is read after OnDrawClipped.
	const float rowY = section->GetItem(0).Y;
	std::vector<DrawnRect> textured;
	for (const DrawnRect& rect : container.rects) {
		if (rect.textured) {
			textured.push_back(rect);
		}
	}
	ASSERT_EQ(textured.size(), 1u);
	// 96 wide (the room left of the name column is wider), 48 high, ending 8 pixels before the names.
	EXPECT_EQ(textured[0].size, Vorn::Vector2f(96.0f, 48.0f));
	// 160 - 8 - 96 = 56: the name column starts at a quarter of the 640 pixel view.
	EXPECT_FLOAT_EQ(textured[0].x, 0.25f * 640.0f - 8.0f - 96.0f);
	// 24 is half the picture's height, which centres it on the row; rounding keeps it on whole
	// pixels.
	EXPECT_FLOAT_EQ(textured[0].y, std::round(rowY - 24.0f));
	EXPECT_EQ(textured[0].z, 500);
	EXPECT_EQ(container.rects.size(), 6u) << "four shadows, a border and the picture";

	// The new row has not rested yet when the next draw comes, so neither picture may appear: the
	// old one belongs to another row and the new one has not been tried.
	container.tap(Vorn::KeySym::DOWN);
	container.rects.clear();
	section->OnDrawClipped(nullptr);
	EXPECT_TRUE(container.rects.empty()) << "the old picture is not shown beside the new row";
	// 20 frames are more than the 16 after which a picture was loaded above, so the attempt for
	// this row has been made by now.
	for (std::int32_t i = 0; i < 20; i++) {
		container.frame();
	}
	EXPECT_EQ(section->GetPreviewTexture(), nullptr) << "a picture of 1025 pixels";
	// The level is remembered even though no texture came of it. That is what tells a refused
	// picture from one still to be loaded.
	EXPECT_EQ(Testing::str(section->GetPreviewLevel()), Testing::str(section->GetItem(1).LevelPath)) << "tried once for this level";
}

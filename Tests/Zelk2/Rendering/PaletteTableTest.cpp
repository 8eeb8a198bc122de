// The palette table: player palettes shared by key and running out, their recolouring and hue
// shift, the gradients derived from the base palette, and the textures made from the table.

#include "../ContentTestSupport.h"
#include "Vorn/Graphics/RenderTestSupport.h"

#include <Vorn/Graphics/Texture.h>
#include <Zelk2/ContentResolver/ContentResolver.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using Zelk2::ContentResolver;
using Zelk2::Actors::PlayerType;

namespace
{
	constexpr std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
	{
		return r | g << 8 | b << 16 | a << 24;
	}

	std::vector<std::uint32_t> row(std::int32_t index)
	{
		const std::uint32_t* first = ContentResolver::Get().GetPalettes() + std::size_t(index) * ContentResolver::PaletteSize;
		return std::vector<std::uint32_t>(first, first + ContentResolver::PaletteSize);
	}

	/** Each channel within `tolerance` of the other's. */
	bool near(std::uint32_t a, std::uint32_t b, std::int32_t tolerance)
	{
		for (std::int32_t shift = 0; shift < 32; shift += 8) {
			if (std::abs(std::int32_t((a >> shift) & 0xFF) - std::int32_t((b >> shift) & 0xFF)) > tolerance) {
				return false;
			}
		}
		return true;
	}

	class ContentResolverPalettesTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			resolver().SetHeadless(false);
			_base = ContentTesting::testPalette();
			resolver().ApplyBasePalette(_base.data());
		}

		void TearDown() override
		{
			for (std::int32_t offset : _held) {
				resolver().ReleasePlayerPalette(offset);
			}
			resolver().SetHeadless(false);
		}

		static ContentResolver& resolver()
		{
			return ContentResolver::Get();
		}

		/** Acquires a player palette that TearDown() gives back. */
		std::int32_t acquire(std::uint32_t key, PlayerType type = PlayerType::Zelk)
		{
			const std::int32_t offset = resolver().AcquirePlayerPalette(key, type);
			if (offset >= 0) {
				_held.push_back(offset);
			}
			return offset;
		}

		void release(std::int32_t offset)
		{
			for (auto it = _held.begin(); it != _held.end(); ++it) {
				if (*it == offset) {
					_held.erase(it);
					break;
				}
			}
			resolver().ReleasePlayerPalette(offset);
			EXPECT_EQ(offset, -1);
		}

		std::vector<std::uint32_t> _base;
		std::vector<std::int32_t> _held;
	};

	TEST_F(ContentResolverPalettesTest, PlayersWithTheSameKeyAndKindShareARow)
	{
		const std::int32_t first = acquire(0x10203010);
		EXPECT_EQ(first, 8 * 256);
		EXPECT_EQ(acquire(0x10203010), first);
		EXPECT_EQ(resolver().GetPlayerPaletteReferences(8), 2);
		// The same key recoloured for another kind is another palette.
		const std::int32_t other = acquire(0x10203010, PlayerType::Brix);
		EXPECT_EQ(other, 9 * 256);

		release(first);
		EXPECT_EQ(resolver().GetPlayerPaletteReferences(8), 1);
		release(first);
		EXPECT_EQ(resolver().GetPlayerPaletteReferences(8), 0);
		// The lowest free row goes to the next new key.
		EXPECT_EQ(acquire(0x90), 8 * 256);
		EXPECT_EQ(resolver().GetPlayerPaletteReferences(9), 1);

		// Offsets outside the player rows, and -1, are only forgotten.
		for (std::int32_t offset : {-1, 0, 7 * 256, 256 * 256}) {
			resolver().ReleasePlayerPalette(offset);
			EXPECT_EQ(offset, -1);
		}
		EXPECT_EQ(resolver().GetPlayerPaletteReferences(8), 1);
	}

	TEST_F(ContentResolverPalettesTest, The249thKeyFindsNoRow)
	{
		for (std::uint32_t key = 1; key <= 248; key++) {
			ASSERT_EQ(acquire(key), std::int32_t(7 + key) * 256);
		}
		const std::vector<std::uint32_t> last = row(255);
		EXPECT_EQ(acquire(249), -1);
		EXPECT_EQ(row(255), last);
		// A key in use still shares its row.
		EXPECT_EQ(acquire(17), 24 * 256);

		release(100 * 256);
		EXPECT_EQ(acquire(249), 100 * 256);
		EXPECT_EQ(acquire(250), -1);
	}

	TEST_F(ContentResolverPalettesTest, KeyBytesChooseRampsAndHueShifts)
	{
		std::vector<std::uint32_t> built(256);
		resolver().BuildPlayerPalette(0, 0, built.data());
		EXPECT_EQ(built, _base) << "a key of 0 changes nothing";

		// Part 0 of variant 0 fills colours 16 to 23 from the ramp at 16: unshifted, then by 42 degrees.
		resolver().BuildPlayerPalette(0x10, 0, built.data());
		EXPECT_EQ(built, _base) << "the ramp at 16 copied onto itself";
		resolver().BuildPlayerPalette(0x90, 0, built.data());
		for (std::int32_t i = 0; i < 256; i++) {
			const std::uint32_t expected = (i >= 16 && i < 24 ? ContentResolver::ShiftHue(_base[i], 42.0f) : _base[i]);
			EXPECT_EQ(built[i], expected) << "colour " << i;
		}

		// Part 1 of variant 0 takes the ramp at 48 to colours 24 to 31; part 3 the ramp at 80 to 40 to 47, shifted by 218 degrees.
		resolver().BuildPlayerPalette(0xD0003000u, 0, built.data());
		for (std::int32_t i = 0; i < 8; i++) {
			EXPECT_EQ(built[24 + i], _base[48 + i]);
			EXPECT_EQ(built[40 + i], ContentResolver::ShiftHue(_base[80 + i], 218.0f));
		}
		EXPECT_EQ(built[16], _base[16]);
		EXPECT_EQ(built[32], _base[32]);

		// Variant 2, part 0: two runs, from one and two colours past the ramp.
		resolver().BuildPlayerPalette(0x20, 2, built.data());
		for (std::int32_t i = 0; i < 7; i++) {
			EXPECT_EQ(built[40 + i], _base[33 + i]);
		}
		for (std::int32_t i = 0; i < 5; i++) {
			EXPECT_EQ(built[59 + i], _base[34 + i]);
		}
		EXPECT_EQ(built[47], _base[47]);

		// What a player gets is the kind's variant: Ivra recolours with variant 2.
		const std::int32_t offset = acquire(0x20, PlayerType::Ivra);
		ASSERT_GE(offset, 0);
		EXPECT_EQ(row(offset / 256), built);
	}

	TEST_F(ContentResolverPalettesTest, HueShiftKeepsAlphaAndGreys)
	{
		for (std::uint32_t color : {rgba(200, 40, 10, 255), rgba(12, 34, 56, 7), rgba(255, 255, 0, 128), rgba(0, 0, 0, 0)}) {
			EXPECT_TRUE(near(ContentResolver::ShiftHue(color, 0.0f), color, 1)) << std::hex << color;
			EXPECT_EQ(ContentResolver::ShiftHue(color, 123.0f) >> 24, color >> 24);
			EXPECT_TRUE(near(ContentResolver::ShiftHue(color, 360.0f), color, 1)) << std::hex << color;
		}
		// A grey has no hue to turn.
		EXPECT_TRUE(near(ContentResolver::ShiftHue(rgba(100, 100, 100, 255), 145.0f), rgba(100, 100, 100, 255), 1));
		// Pure red turned by half a circle leaves red behind and stays within the bytes.
		const std::uint32_t turned = ContentResolver::ShiftHue(rgba(255, 0, 0, 255), 180.0f);
		EXPECT_LT(turned & 0xFF, 128u);
		EXPECT_GT((turned >> 8) & 0xFF, 0u);
	}

	TEST_F(ContentResolverPalettesTest, GradientsRunBetweenTheirAnchors)
	{
		// Gradient 0 runs 55 -> 52 -> 48 -> 15 -> 15 in row 1, colours 0 to 127.
		_base[55] = rgba(0, 0, 0, 255);
		_base[52] = rgba(255, 255, 255, 0);
		_base[48] = rgba(255, 255, 255, 0);
		// Gradient 3 (row 2, colours 128 to 255) starts at 95 and 92.
		_base[95] = rgba(100, 50, 0, 200);
		_base[92] = rgba(0, 50, 100, 10);
		resolver().ApplyBasePalette(_base.data());

		const std::vector<std::uint32_t> one = row(1), two = row(2);
		EXPECT_EQ(one[0], rgba(0, 0, 0, 255));
		EXPECT_EQ(one[31], rgba(247, 247, 247, 255));
		EXPECT_EQ(one[32], rgba(255, 255, 255, 0)) << "the next segment starts at its own anchor";
		EXPECT_EQ(two[128], rgba(100, 50, 0, 200));
		// 100 + 8 * 16 * -100 / 256 = 50; 0 + 8 * 16 * 100 / 256 = 50.
		EXPECT_EQ(two[128 + 16], rgba(50, 50, 50, 200));
		// Rows 3 to 7 are not used.
		EXPECT_EQ(row(5), std::vector<std::uint32_t>(256, 0));
	}

	TEST_F(ContentResolverPalettesTest, ANewBasePaletteRebuildsThePlayerPalettesInUse)
	{
		const std::int32_t offset = acquire(0x98);
		ASSERT_GE(offset, 0);
		std::vector<std::uint32_t> changed = _base;
		for (std::int32_t i = 24; i < 32; i++) {
			changed[i] = rgba(std::uint32_t(i), 200, 100, 255);
		}
		resolver().ApplyBasePalette(changed.data());
		EXPECT_EQ(row(0), changed);
		std::vector<std::uint32_t> expected(256);
		resolver().BuildPlayerPalette(0x98, 0, expected.data());
		EXPECT_EQ(row(offset / 256), expected);
		EXPECT_EQ(expected[16], ContentResolver::ShiftHue(changed[24], 195.0f));

		// Without graphics the base palette stays: nothing is drawn with it.
		resolver().SetHeadless(true);
		resolver().ApplyBasePalette(_base.data());
		EXPECT_EQ(row(0), changed);
	}

	class ContentResolverPaletteTexturesTest : public RenderTesting::WindowTest
	{
	protected:
		void SetUp() override
		{
			WindowTest::SetUp();
			ContentResolver::Get().SetHeadless(false);
		}

		void TearDown() override
		{
			ContentResolver::Get().SetHeadless(false);
			WindowTest::TearDown();
		}
	};

	TEST_F(ContentResolverPaletteTexturesTest, ThePaletteTextureIsMadeOnceAndSampledAsItIs)
	{
		ContentResolver& resolver = ContentResolver::Get();
		Vorn::Texture* palettes = resolver.GetPalettesTexture();
		ASSERT_NE(palettes, nullptr);
		EXPECT_EQ(palettes->GetWidth(), 256);
		EXPECT_EQ(palettes->GetHeight(), 256);
		EXPECT_EQ(palettes->GetFormat(), Vorn::PixelFormat::RGBA8);
		EXPECT_EQ(palettes->GetMinFiltering(), Vorn::SamplerFilter::Nearest);
		EXPECT_EQ(palettes->GetMagFiltering(), Vorn::SamplerFilter::Nearest);
		EXPECT_EQ(palettes->GetWrap(), Vorn::SamplerWrapping::ClampToEdge);
		EXPECT_EQ(resolver.GetPalettesTexture(), palettes);

		resolver.SetHeadless(true);
		EXPECT_EQ(resolver.GetPalettesTexture(), nullptr);
		std::unique_ptr<Vorn::Texture> target;
		EXPECT_EQ(resolver.CreatePlayerColorPaletteTexture(target, 0x90, PlayerType::Zelk), nullptr);
		EXPECT_EQ(target, nullptr);
		EXPECT_EQ(resolver.CreateNoiseTexture(), nullptr);
	}

	TEST_F(ContentResolverPaletteTexturesTest, MenusGetOneRowOfAPlayerPaletteInTheirOwnTexture)
	{
		ContentResolver& resolver = ContentResolver::Get();
		std::unique_ptr<Vorn::Texture> target;
		Vorn::Texture* made = resolver.CreatePlayerColorPaletteTexture(target, 0x90, PlayerType::Zelk);
		ASSERT_NE(made, nullptr);
		EXPECT_EQ(made, target.get());
		EXPECT_EQ(made->GetWidth(), 256);
		EXPECT_EQ(made->GetHeight(), 1);
		EXPECT_EQ(made->GetMinFiltering(), Vorn::SamplerFilter::Nearest);
		// Asked again, the same texture is filled again; no player row is taken either way.
		EXPECT_EQ(resolver.CreatePlayerColorPaletteTexture(target, 0x18, PlayerType::Brix), made);
		EXPECT_EQ(resolver.GetPlayerPaletteReferences(8), 0);
	}

	TEST_F(ContentResolverPaletteTexturesTest, NoiseTilesWithLinearFiltering)
	{
		std::unique_ptr<Vorn::Texture> noise = ContentResolver::Get().CreateNoiseTexture();
		ASSERT_NE(noise, nullptr);
		EXPECT_EQ(noise->GetWidth(), 64);
		EXPECT_EQ(noise->GetHeight(), 64);
		EXPECT_EQ(noise->GetFormat(), Vorn::PixelFormat::RGBA8);
		EXPECT_EQ(noise->GetMinFiltering(), Vorn::SamplerFilter::Linear);
		EXPECT_EQ(noise->GetMagFiltering(), Vorn::SamplerFilter::Linear);
		EXPECT_EQ(noise->GetWrap(), Vorn::SamplerWrapping::Repeat);
	}
}

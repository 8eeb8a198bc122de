// The palette texture on a real driver: it is filled from the whole table when made, and later
// requests upload only the rows that changed since. Rows are read back with the direct-state
// queries of OpenGL 4.5 (llvmpipe has them).

#include "Vorn/Graphics/RHI/GL/GLTestSupport.h"
#include "Zelk2/ContentTestSupport.h"

#include <Vorn/Graphics/RHI/GL/GLTexture.h>
#include <Vorn/Graphics/Texture.h>
#include <Zelk2/ContentResolver/ContentResolver.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <vector>

using Zelk2::ContentResolver;

namespace
{
	std::vector<std::uint32_t> tableRow(std::int32_t row)
	{
		const std::uint32_t* first = ContentResolver::Get().GetPalettes() + std::size_t(row) * 256;
		return std::vector<std::uint32_t>(first, first + 256);
	}

	std::vector<std::uint32_t> textureRow(const Vorn::Texture& texture, std::int32_t row)
	{
		std::vector<std::uint32_t> colors(256);
		glGetTextureSubImage(texture.GetGLTexture()->GetGLHandle(), 0, 0, row, 0, 256, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
			GLsizei(colors.size() * sizeof(std::uint32_t)), colors.data());
		return colors;
	}

	/** Overwrites a row of the texture behind the resolver's back, so that an upload of it shows. */
	void scribble(const Vorn::Texture& texture, std::int32_t row)
	{
		const std::vector<std::uint32_t> junk(256, 0x5A5A5A5Au);
		glTextureSubImage2D(texture.GetGLTexture()->GetGLHandle(), 0, 0, row, 256, 1, GL_RGBA, GL_UNSIGNED_BYTE, junk.data());
	}

	using PaletteTextureUploadTest = GLTesting::GLContextTest;

	TEST_F(PaletteTextureUploadTest, OnlyRowsChangedSinceTheLastRequestAreUploaded)
	{
		ContentResolver& resolver = ContentResolver::Get();
		resolver.SetHeadless(false);
		const std::vector<std::uint32_t> base = ContentTesting::testPalette();
		resolver.ApplyBasePalette(base.data());

		Vorn::Texture* palettes = resolver.GetPalettesTexture();
		ASSERT_NE(palettes, nullptr);
		for (std::int32_t row : {0, 1, 2, 8, 255}) {
			EXPECT_EQ(textureRow(*palettes, row), tableRow(row)) << "row " << row;
		}

		// A new player palette dirties its own row only.
		for (std::int32_t row : {0, 1, 9}) {
			scribble(*palettes, row);
		}
		std::int32_t offset = resolver.AcquirePlayerPalette(0x90, Zelk2::Actors::PlayerType::Zelk);
		ASSERT_EQ(offset, 8 * 256);
		EXPECT_EQ(resolver.GetPalettesTexture(), palettes);
		EXPECT_EQ(textureRow(*palettes, 8), tableRow(8));
		EXPECT_EQ(textureRow(*palettes, 0), std::vector<std::uint32_t>(256, 0x5A5A5A5Au));
		EXPECT_EQ(textureRow(*palettes, 9), std::vector<std::uint32_t>(256, 0x5A5A5A5Au));

		// Nothing changed: nothing is uploaded.
		scribble(*palettes, 8);
		(void)resolver.GetPalettesTexture();
		EXPECT_EQ(textureRow(*palettes, 8), std::vector<std::uint32_t>(256, 0x5A5A5A5Au));

		// A new base palette dirties rows 0 to 2 and the player rows in use; the range between goes too.
		std::vector<std::uint32_t> changed = base;
		changed[20] = 0xFF0000FFu;
		resolver.ApplyBasePalette(changed.data());
		scribble(*palettes, 100);
		(void)resolver.GetPalettesTexture();
		for (std::int32_t row : {0, 1, 2, 8}) {
			EXPECT_EQ(textureRow(*palettes, row), tableRow(row)) << "row " << row;
		}
		EXPECT_EQ(textureRow(*palettes, 100), std::vector<std::uint32_t>(256, 0x5A5A5A5Au));

		resolver.ReleasePlayerPalette(offset);
	}
}

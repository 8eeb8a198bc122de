// The OpenGL texture and the per-unit binding record, driven directly and through Vorn::Texture.
// What GL holds is read with the direct-state queries of OpenGL 4.5 (llvmpipe has them), which
// change no binding behind the record's back.

#include "Vorn/Graphics/RHI/GL/GLTestSupport.h"
#include "Vorn/Graphics/TextureFileTestSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Graphics/ITextureLoader.h>

#include <Vorn/Graphics/RHI/GL/GLTexture.h>
#include <Vorn/Graphics/Texture.h>

#include <Support/TestRequirements.h>
#include <Support/TestSupport.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace Vorn;
using Vorn::RHI::GL::GLTexture;
using Caps = Vorn::RHI::RhiCapabilitiesBase;
using Haxel::TraceLevel;

namespace
{
	// The helpers ask GL itself and not GLTexture, so a test can hold the recorded state against
	// the real one. Those that take a texture address it by handle; boundOnUnit has to switch
	// units and puts the active one back.
	class GLTextureTest : public GLTesting::GLContextTest
	{
	protected:
		/** The texture GL says unit `unit` holds for GL_TEXTURE_2D. */
		static GLuint boundOnUnit(GLuint unit)
		{
			// Switching units to look is no call of the code under test.
			GLint active = 0;
			// GL_TEXTURE_BINDING_2D answers for the active unit, hence the switch. The old unit
			// must be restored, or GL would disagree with the active unit GLTexture has recorded.
			glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
			GLTesting::ActiveTextureCalls::uncounted(GL_TEXTURE0 + unit);
			GLint name = 0;
			glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
			GLTesting::ActiveTextureCalls::uncounted(GLenum(active));
			return GLuint(name);
		}

		static GLuint activeUnit()
		{
			GLint active = 0;
			glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
			// GL reports the unit as an enum; subtracting GL_TEXTURE0 gives an index comparable
			// with GetActiveTextureUnit, so GL_TEXTURE2 becomes 2.
			return GLuint(active) - GL_TEXTURE0;
		}

		static GLint parameter(const GLTexture& texture, GLenum name)
		{
			GLint value = 0;
			glGetTextureParameteriv(texture.GetGLHandle(), name, &value);
			return value;
		}

		static GLint levelParameter(const GLTexture& texture, GLenum name)
		{
			// Both parameter helpers read as 0 when GL rejects the query, because a failed query
			// leaves the variable alone.
			GLint value = 0;
			glGetTextureLevelParameteriv(texture.GetGLHandle(), 0, name, &value);
			return value;
		}

		static std::vector<std::uint8_t> readBack(const GLTexture& texture, GLenum format, GLenum type, std::size_t size)
		{
			// The filler makes bytes that GL did not write stand out in a comparison.
			std::vector<std::uint8_t> pixels(size, 0xCD);
			// `size` counts no row padding, so rows must be packed tightly: three RGB8 pixels are
			// 9 bytes, which an alignment of 4 would pad to 12. The GL default of 4 is put back
			// afterwards.
			glPixelStorei(GL_PACK_ALIGNMENT, 1);
			glGetTextureImage(texture.GetGLHandle(), 0, format, type, GLsizei(size), pixels.data());
			glPixelStorei(GL_PACK_ALIGNMENT, 4);
			return pixels;
		}

		static std::vector<std::uint8_t> readBackCompressed(const GLTexture& texture)
		{
			// The size comes from GL, so a level with the wrong number of blocks fails the
			// comparison by length as well.
			std::vector<std::uint8_t> blocks(std::size_t(levelParameter(texture, GL_TEXTURE_COMPRESSED_IMAGE_SIZE)), 0xCD);
			glGetCompressedTextureImage(texture.GetGLHandle(), 0, GLsizei(blocks.size()), blocks.data());
			return blocks;
		}

		static std::vector<std::uint8_t> pattern(std::size_t size, std::uint32_t seed)
		{
			std::vector<std::uint8_t> bytes(size);
			for (std::size_t i = 0; i < size; i++) {
				// The step 37 is odd, so 256 consecutive bytes are all different and a shifted or
				// repeated block shows up. The seed moves the start: seed 0 begins 11, 48 and seed
				// 1 begins 112, 149.
				bytes[i] = std::uint8_t((i * 37 + seed * 101 + 11) & 0xFF);
			}
			return bytes;
		}
	};

	// ---- The per-unit record ----------------------------------------------------------------------

	TEST_F(GLTextureTest, BindsOnlyWhatAUnitDoesNotHoldYet)
	{
		GLTexture texture;
		// Created after the texture, so calls made by its constructor are not in the counts.
		GLTesting::GLCallCounter calls;

		// True means the unit was given the texture, false here that it held it already. The pair
		// of calls therefore costs one glBindTexture and one glActiveTexture.
		EXPECT_TRUE(texture.Bind(3));
		EXPECT_FALSE(texture.Bind(3));
		EXPECT_EQ(calls.bindTexture(), 1);
		EXPECT_EQ(calls.activeTexture(), 1);
		EXPECT_EQ(boundOnUnit(3), texture.GetGLHandle());
		EXPECT_EQ(texture.GetTextureUnit(), 3u);

		// Another unit: made active and bound there too, unit 3 keeps it.
		EXPECT_TRUE(texture.Bind(2));
		EXPECT_EQ(calls.bindTexture(), 2);
		EXPECT_EQ(activeUnit(), 2u);
		EXPECT_EQ(GLTexture::GetActiveTextureUnit(), 2u);
		EXPECT_EQ(boundOnUnit(2), texture.GetGLHandle());
		EXPECT_EQ(boundOnUnit(3), texture.GetGLHandle());
		EXPECT_EQ(GLTexture::GetBoundHandle(GL_TEXTURE_2D, 3), texture.GetGLHandle());

		// A held bind leaves the active unit alone.
		EXPECT_FALSE(texture.Bind(3));
		EXPECT_EQ(activeUnit(), 2u);
		// The counts run on from the start of the test: one switch to unit 3 and one to unit 2,
		// none for the bind just above.
		EXPECT_EQ(calls.activeTexture(), 2);

		// Another texture on the same unit is bound; the first one again after it, too.
		GLTexture other;
		EXPECT_TRUE(other.Bind(2));
		EXPECT_TRUE(texture.Bind(2));
		// The four binds are unit 3, unit 2, `other` on unit 2, and the first texture on unit 2
		// again.
		EXPECT_EQ(calls.bindTexture(), 4);
		EXPECT_EQ(boundOnUnit(2), texture.GetGLHandle());
	}

	TEST_F(GLTextureTest, DestroyingATextureEmptiesEveryUnitHoldingIt)
	{
		GLuint handle = 0;
		GLTexture kept;
		ASSERT_TRUE(kept.Bind(1));
		{
			// The inner scope ends this texture's life, while the copied handle stays usable for
			// the queries below.
			GLTexture texture;
			handle = texture.GetGLHandle();
			ASSERT_TRUE(texture.Bind(0));
			ASSERT_TRUE(texture.Bind(5));
			ASSERT_EQ(boundOnUnit(0), handle);
			ASSERT_EQ(boundOnUnit(5), handle);
		}
		EXPECT_EQ(boundOnUnit(0), 0u);
		EXPECT_EQ(boundOnUnit(5), 0u);
		// GL empties the units of a deleted texture by itself, and the record has to follow. GL
		// may hand the name out again, and a stale entry would then make Bind skip a call that is
		// needed.
		EXPECT_EQ(GLTexture::GetBoundHandle(GL_TEXTURE_2D, 0), 0u);
		EXPECT_EQ(GLTexture::GetBoundHandle(GL_TEXTURE_2D, 5), 0u);
		EXPECT_EQ(glIsTexture(handle), GL_FALSE);
		// Unit 1 holds another texture, which shows that the clean-up goes by handle and does not
		// wipe the whole record.
		EXPECT_EQ(boundOnUnit(1), kept.GetGLHandle());
		EXPECT_EQ(GLTexture::GetBoundHandle(GL_TEXTURE_2D, 1), kept.GetGLHandle());
	}

	TEST_F(GLTextureTest, UnitsBeyondTheRecordAndUnknownTargetsAreReported)
	{
		GLTexture texture;
		{
			GLTesting::GLCallCounter calls;
			Testing::LogCapture log;
			// MaxTextureUnits is a count, so as an index it is the first one out of range.
			EXPECT_FALSE(GLTexture::BindHandle(GL_TEXTURE_2D, texture.GetGLHandle(), GLTexture::MaxTextureUnits));
			EXPECT_FALSE(texture.Bind(8));
			EXPECT_TRUE(log.contains(TraceLevel::Fatal, "FATAL_ASSERT(textureUnit < MaxTextureUnits)"));
			EXPECT_EQ(calls.bindTexture(), 0);
			EXPECT_EQ(calls.activeTexture(), 0);
			// A refused bind must not change the unit the texture reports, which still reads 0
			// here.
			EXPECT_EQ(texture.GetTextureUnit(), 0u);
		}
		// The capture opens before the constructor, so the message may come from there or from
		// Bind.
		Testing::LogCapture log;
		GLTexture cube(GL_TEXTURE_CUBE_MAP);
		// In contrast to a unit out of range, an unknown target is logged and the bind still
		// returns true. The number in the message is the value of GL_TEXTURE_CUBE_MAP.
		EXPECT_TRUE(cube.Bind(1));
		EXPECT_TRUE(log.contains(TraceLevel::Fatal, "No available case to handle texture target: 0x8513"));
		EXPECT_TRUE(noGLError());
	}

	TEST_F(GLTextureTest, ParametersReachTheTextureWhicheverUnitIsActive)
	{
		GLTexture first;
		GLTexture second;
		ASSERT_TRUE(first.Bind(0));
		ASSERT_TRUE(second.Bind(2));
		ASSERT_EQ(activeUnit(), 2u);

		// Unit 0 holds `first` already; the change must not land on unit 2's texture.
		first.SetMinFilter(SamplerFilter::Nearest);
		first.SetWrap(SamplerWrapping::Repeat);
		EXPECT_EQ(parameter(first, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
		EXPECT_EQ(parameter(first, GL_TEXTURE_WRAP_S), GL_REPEAT);
		EXPECT_EQ(parameter(first, GL_TEXTURE_WRAP_T), GL_REPEAT);
		// GL_NEAREST_MIPMAP_LINEAR is what GL gives a new texture, so `second` was left untouched.
		EXPECT_EQ(parameter(second, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_LINEAR);
		EXPECT_EQ(parameter(second, GL_TEXTURE_WRAP_S), GL_REPEAT);
		// Parameter changes go through unit 0. glTexParameteri acts on the active unit, so unit 0
		// has to be made active even when the bind itself can be skipped.
		EXPECT_EQ(activeUnit(), 0u);
		EXPECT_EQ(GLTexture::GetActiveTextureUnit(), 0u);

		// A texture not on unit 0 is bound there first.
		second.SetMagFilter(SamplerFilter::Nearest);
		EXPECT_EQ(parameter(second, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
		EXPECT_EQ(parameter(first, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
		// `second` has pushed `first` off unit 0, and its reported unit moves from 2 to 0. Code
		// that sets parameters must therefore not count on unit 0 keeping its texture.
		EXPECT_EQ(boundOnUnit(0), second.GetGLHandle());
		EXPECT_EQ(second.GetTextureUnit(), 0u);
	}

	// ---- Storage and pixels through Vorn::Texture -------------------------------------------------

	struct FormatCase
	{
		// The engine format goes to Initialize; the two GL enums after it describe the same pixels
		// for reading back, so both directions use one layout.
		PixelFormat format;
		GLenum glFormat;
		GLenum type;
		/** Bytes of one pixel as uploaded. */
		std::size_t pixelSize;
		/** Floats are compared within this relative tolerance, everything else byte by byte. */
		float tolerance;
	};

	// The pixel size follows the uploaded layout, not the stored one: RGBA16F takes four
	// GL_FLOATs, 16 bytes, though it stores half floats. The depth formats with 16 and 24 bits are
	// fed one byte per pixel, which widens without loss and comes back equal. Block-compressed
	// formats have no size per pixel and get their own tests.
	const FormatCase UploadCases[] = {
		{PixelFormat::R8, GL_RED, GL_UNSIGNED_BYTE, 1, 0.0f},
		{PixelFormat::RG8, GL_RG, GL_UNSIGNED_BYTE, 2, 0.0f},
		{PixelFormat::RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3, 0.0f},
		{PixelFormat::RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0.0f},
		{PixelFormat::RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, 0.0f},
		{PixelFormat::RGB5A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2, 0.0f},
		{PixelFormat::RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2, 0.0f},
		// Half floats go in as floats and are stored with 11 bits of precision.
		{PixelFormat::RGB16F, GL_RGB, GL_FLOAT, 12, 1.0f / 1024.0f},
		{PixelFormat::RGBA16F, GL_RGBA, GL_FLOAT, 16, 1.0f / 1024.0f},
		{PixelFormat::RGB32F, GL_RGB, GL_FLOAT, 12, 0.0f},
		{PixelFormat::RGBA32F, GL_RGBA, GL_FLOAT, 16, 0.0f},
		{PixelFormat::Depth16, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, 1, 0.0f},
		{PixelFormat::Depth24, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, 1, 0.0f},
		{PixelFormat::Depth32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, 0.0f},
	};

	/** Pixels every format can hold: bytes, or floats in [0, 1] with an exact half-float value where needed. */
	std::vector<std::uint8_t> pixelsFor(const FormatCase& c, std::size_t count)
	{
		std::vector<std::uint8_t> bytes(count * c.pixelSize);
		if (c.type == GL_FLOAT) {
			for (std::size_t i = 0; i < bytes.size() / 4; i++) {
				// The base values are sixteenths from 0 to 1, which a half float holds exactly;
				// the first is 3/16 = 0.1875. Where a tolerance is set, 0.001 is added, giving
				// 0.1885, so that the rounding to half precision really takes place.
				const float value = float((i * 7 + 3) % 17) / 16.0f + (c.tolerance > 0.0f ? 0.001f : 0.0f);
				// The vector holds plain bytes, so the float is copied in and not written through
				// a cast pointer.
				std::memcpy(&bytes[i * 4], &value, 4);
			}
		} else {
			for (std::size_t i = 0; i < bytes.size(); i++) {
				bytes[i] = std::uint8_t((i * 37 + 11) & 0xFF);
			}
		}
		return bytes;
	}

	TEST_F(GLTextureTest, EveryUncompressedFormatUploadsAndReadsBackWhatWasGiven)
	{
		// An odd width: rows of 1, 2 and 3-byte pixels do not end on a 4-byte boundary.
		const std::int32_t width = 3, height = 2;
		for (const FormatCase& c : UploadCases) {
			// Names the format in every failure of this pass, including those reported from the
			// inner loop.
			SCOPED_TRACE(std::uint32_t(c.format));
			Texture texture;
			ASSERT_TRUE(texture.Initialize("upload", c.format, width, height));
			EXPECT_EQ(levelParameter(*texture.GetGLTexture(), GL_TEXTURE_WIDTH), width);
			EXPECT_EQ(levelParameter(*texture.GetGLTexture(), GL_TEXTURE_HEIGHT), height);

			const std::vector<std::uint8_t> pixels = pixelsFor(c, std::size_t(width * height));
			ASSERT_TRUE(texture.UploadSubImage(pixels.data(), 0, 0, width, height));
			GLint alignment = 0;
			glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
			// Whatever row alignment the upload uses for tightly packed pixels, the GL default of
			// 4 must be in force again for whoever uploads next.
			EXPECT_EQ(alignment, 4);

			const std::vector<std::uint8_t> back = readBack(*texture.GetGLTexture(), c.glFormat, c.type, pixels.size());
			// An exact float comparison is sound here, because the tolerance is a literal from the
			// table and not a computed value.
			if (c.tolerance == 0.0f) {
				EXPECT_EQ(back, pixels);
			} else {
				for (std::size_t i = 0; i < pixels.size() / 4; i++) {
					float given = 0.0f, read = 0.0f;
					std::memcpy(&given, &pixels[i * 4], 4);
					std::memcpy(&read, &back[i * 4], 4);
					// For a given 0.1885 the allowed error is about 0.000185. The small constant
					// keeps the bound above zero when the given value is near zero.
					EXPECT_NEAR(read, given, std::fabs(given) * c.tolerance + 1e-6f) << i;
				}
			}
			EXPECT_TRUE(noGLError());
		}
	}

	TEST_F(GLTextureTest, ARectangleLandsWhereItIsPut)
	{
		Texture texture;
		ASSERT_TRUE(texture.Initialize("rectangle", PixelFormat::R8, 5, 3));
		const std::vector<std::uint8_t> zero(15, 0);
		// The contents of new storage are undefined, so the texels around the patch must be
		// cleared before they can be compared.
		ASSERT_TRUE(texture.UploadSubImage(zero.data(), 0, 0, 5, 3));
		const std::uint8_t patch[] = {1, 2, 3, 4, 5, 6};
		// The patch covers columns 2 to 4 of rows 1 and 2 and ends exactly at the texture's edges.
		// Its first byte lands at index 1 * 5 + 2 = 7, the second row at 2 * 5 + 2 = 12.
		ASSERT_TRUE(texture.UploadSubImage(patch, 2, 1, 3, 2));
		const std::vector<std::uint8_t> expected = {0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 4, 5, 6};
		EXPECT_EQ(readBack(*texture.GetGLTexture(), GL_RED, GL_UNSIGNED_BYTE, 15), expected);
	}

	TEST_F(GLTextureTest, UploadsTheDriverRefusesAreReported)
	{
		Texture texture;
		ASSERT_TRUE(texture.Initialize("small", PixelFormat::RGBA8, 4, 4));
		const std::vector<std::uint8_t> pixels(4 * 4 * 4, 7);
		// From (2, 2) a 4 x 4 rectangle would end at 6 in a texture of 4. The refusal must also
		// take the GL error with it, as the next check demands, or it would surface in an
		// unrelated later query.
		EXPECT_FALSE(texture.UploadSubImage(pixels.data(), 2, 2, 4, 4));
		EXPECT_TRUE(noGLError());

		Testing::LogCapture log;
		EXPECT_FALSE(texture.UploadSubImage(nullptr, 0, 0, 4, 4));
		EXPECT_TRUE(log.contains(TraceLevel::Error, "No pixels to upload"));

		// A texture without storage takes nothing.
		Texture empty;
		// The pixels are valid here, so the missing storage is the reason for the refusal. The
		// same capture is still open and receives the second message.
		EXPECT_FALSE(empty.UploadSubImage(pixels.data(), 0, 0, 1, 1));
		EXPECT_TRUE(log.contains(TraceLevel::Error, "The texture has no storage to upload 1x1 pixels into"));
	}

	TEST_F(GLTextureTest, S3tcBlocksGoThroughTheCompressedCalls)
	{
		if (!ServiceLocator::Get().GetRhiCapabilities().HasExtension(Caps::Extension::ExtTextureCompressionS3tc)) {
			ZELK2_SKIP_WITHOUT("the device has no S3TC");
		}
		const struct
		{
			PixelFormat format;
			// Bytes of one block of 4 x 4 pixels.
			std::size_t blockSize;
		} cases[] = {
			{PixelFormat::RGB_DXT1, 8},
			{PixelFormat::RGBA_DXT1, 8},
			{PixelFormat::RGBA_DXT3, 16},
			{PixelFormat::RGBA_DXT5, 16},
		};
		for (bool textureStorage : {true, false}) {
			// Both ways of creating storage are run on the same driver by editing what the device
			// claims about ArbTextureStorage.
			changeDevice([&](GLTesting::EditedDevice& device) { device.with(Caps::Extension::ArbTextureStorage, textureStorage); });
			for (const auto& c : cases) {
				SCOPED_TRACE(std::to_string(std::uint32_t(c.format)) + (textureStorage ? " immutable" : " mutable"));
				Texture texture;
				ASSERT_TRUE(texture.Initialize("blocks", c.format, 8, 8));
				EXPECT_TRUE(texture.IsCompressed());
				EXPECT_EQ(levelParameter(*texture.GetGLTexture(), GL_TEXTURE_COMPRESSED), GL_TRUE);
				// 8 x 8 pixels are four blocks, so 32 or 64 bytes. The format number as seed gives
				// each format other data.
				const std::vector<std::uint8_t> blocks = pattern(4 * c.blockSize, std::uint32_t(c.format));
				ASSERT_TRUE(texture.UploadSubImage(blocks.data(), 0, 0, 8, 8));
				// Blocks are stored as given, so even these arbitrary bytes must come back
				// unchanged, with no tolerance.
				EXPECT_EQ(readBackCompressed(*texture.GetGLTexture()), blocks);
			}
		}
	}

	TEST_F(GLTextureTest, ACompressedImageThatEndsInPartBlocksTakesWholeBlocks)
	{
		if (!ServiceLocator::Get().GetRhiCapabilities().HasExtension(Caps::Extension::ExtTextureCompressionS3tc)) {
			ZELK2_SKIP_WITHOUT("the device has no S3TC");
		}
		// 6 x 6 pixels are 2 x 2 blocks of 16 bytes.
		Texture texture;
		ASSERT_TRUE(texture.Initialize("part blocks", PixelFormat::RGBA_DXT5, 6, 6));
		const std::vector<std::uint8_t> blocks = pattern(64, 5);
		// The rectangle is given in pixels and is not rounded up to 8. The 64 bytes must
		// nevertheless all be read, since each side needs two blocks.
		ASSERT_TRUE(texture.UploadSubImage(blocks.data(), 0, 0, 6, 6));
		EXPECT_EQ(readBackCompressed(*texture.GetGLTexture()), blocks);
	}

	TEST_F(GLTextureTest, FormatsTheDeviceCannotTakeAreRefused)
	{
		// The values are tried by number, and a fresh texture for each one shows that a refusal
		// leaves the format Unknown and the size 0.
		for (std::uint32_t value = 19; value <= 45; value++) {
			Testing::LogCapture log;
			Texture texture;
			EXPECT_FALSE(texture.Initialize("refused", PixelFormat(value), 8, 8)) << value;
			EXPECT_TRUE(log.contains(TraceLevel::Fatal, "Unsupported pixel format: " + std::to_string(value))) << value;
			EXPECT_EQ(texture.GetFormat(), PixelFormat::Unknown);
			EXPECT_EQ(texture.GetDataSize(), 0u);
		}
		{
			Testing::LogCapture log;
			Texture texture;
			EXPECT_FALSE(texture.Initialize("unknown", PixelFormat::Unknown, 8, 8));
			EXPECT_TRUE(log.contains(TraceLevel::Fatal, "Unsupported pixel format: 0"));
		}

		// Takes the extension away from the reported device, so the refusal is tested even where
		// the driver offers S3TC.
		changeDevice([](GLTesting::EditedDevice& device) { device.with(Caps::Extension::ExtTextureCompressionS3tc, false); });
		Testing::LogCapture log;
		Texture texture;
		ASSERT_TRUE(texture.Initialize("before", PixelFormat::RGBA8, 4, 4));
		// Kept to show below that a refused format does not lead to a new GL texture.
		const std::uint32_t handle = texture.GetGLTexture()->GetGLHandle();
		EXPECT_FALSE(texture.Initialize("dxt", PixelFormat::RGBA_DXT5, 8, 8));
		EXPECT_TRUE(log.contains(TraceLevel::Fatal, "GL_EXT_texture_compression_s3tc not available"));
		// Refused before the storage was touched: the texture keeps what it had.
		EXPECT_EQ(texture.GetFormat(), PixelFormat::RGBA8);
		EXPECT_EQ(texture.GetWidth(), 4);
		EXPECT_EQ(texture.GetGLTexture()->GetGLHandle(), handle);
	}

	TEST_F(GLTextureTest, InitializeRecordsTheStorageAndSamplesLinearlyWithinTheEdges)
	{
		Texture texture;
		// Set before there is storage, so that the ClampToEdge expected below shows Initialize
		// resetting the sampling state.
		texture.SetWrap(SamplerWrapping::Repeat);
		ASSERT_TRUE(texture.Initialize("record", PixelFormat::RGB8, 10, 6));
		EXPECT_EQ(texture.GetWidth(), 10);
		EXPECT_EQ(texture.GetHeight(), 6);
		EXPECT_EQ(texture.GetMipMapLevels(), 1);
		EXPECT_EQ(texture.GetFormat(), PixelFormat::RGB8);
		EXPECT_FALSE(texture.IsCompressed());
		// Rows are counted without padding: 10 * 3 = 30 bytes, times 6 rows, makes 180.
		EXPECT_EQ(texture.GetDataSize(), 10u * 6u * 3u);
		EXPECT_EQ(texture.GetMinFiltering(), SamplerFilter::Linear);
		EXPECT_EQ(texture.GetMagFiltering(), SamplerFilter::Linear);
		EXPECT_EQ(texture.GetWrap(), SamplerWrapping::ClampToEdge);

		const GLTexture& glTexture = *texture.GetGLTexture();
		EXPECT_EQ(levelParameter(glTexture, GL_TEXTURE_INTERNAL_FORMAT), GL_RGB8);
		EXPECT_EQ(parameter(glTexture, GL_TEXTURE_IMMUTABLE_FORMAT), GL_TRUE);
		EXPECT_EQ(parameter(glTexture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
		EXPECT_EQ(parameter(glTexture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
		EXPECT_EQ(parameter(glTexture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
		EXPECT_EQ(parameter(glTexture, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);

		GLTesting::GLCallCounter calls;
		texture.SetMinFiltering(SamplerFilter::Nearest);
		EXPECT_EQ(parameter(glTexture, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
		texture.SetMagFiltering(SamplerFilter::Nearest);
		EXPECT_EQ(parameter(glTexture, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
		texture.SetWrap(SamplerWrapping::Repeat);
		EXPECT_EQ(parameter(glTexture, GL_TEXTURE_WRAP_S), GL_REPEAT);
		EXPECT_EQ(parameter(glTexture, GL_TEXTURE_WRAP_T), GL_REPEAT);
		// One call for each of the two filters and two for the wrap, which is set for S and T
		// separately.
		EXPECT_EQ(calls.texParameteri(), 4);

		// What is recorded already costs nothing.
		calls.reset();
		texture.SetMinFiltering(SamplerFilter::Nearest);
		texture.SetMagFiltering(SamplerFilter::Nearest);
		texture.SetWrap(SamplerWrapping::Repeat);
		EXPECT_EQ(calls.texParameteri(), 0);
		EXPECT_EQ(calls.bindTexture(), 0);
		EXPECT_EQ(calls.activeTexture(), 0);

		// The same storage again changes nothing at all.
		EXPECT_TRUE(texture.Initialize("record", PixelFormat::RGB8, 10, 6));
		EXPECT_EQ(calls.texParameteri(), 0);
		EXPECT_EQ(calls.bindTexture(), 0);
		// The Nearest set above survives because Initialize found nothing to change. With new
		// storage it would be Linear again, as at the start of this test.
		EXPECT_EQ(texture.GetMinFiltering(), SamplerFilter::Nearest);
		EXPECT_EQ(parameter(glTexture, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
	}

	TEST_F(GLTextureTest, NewStorageReplacesAnImmutableTextureAndEmptiesItsUnits)
	{
		Texture texture;
		ASSERT_TRUE(texture.Initialize("target", PixelFormat::RGBA8, 16, 16));
		GLTexture* before = texture.GetGLTexture();
		// The handle is copied because `before` may no longer be valid once Initialize has
		// replaced the GL texture.
		const GLuint oldHandle = before->GetGLHandle();
		ASSERT_TRUE(before->Bind(3));

		// 32 x 8 has as many pixels as 16 x 16, so the change must be noticed from the dimensions
		// and not from the data size. Immutable storage cannot be resized, which is why a new GL
		// texture is needed.
		ASSERT_TRUE(texture.Initialize("target", PixelFormat::RGBA8, 32, 8));
		EXPECT_NE(texture.GetGLTexture()->GetGLHandle(), oldHandle);
		EXPECT_EQ(glIsTexture(oldHandle), GL_FALSE);
		// Unit 3 is left empty and does not pass to the new texture; whoever bound the old one has
		// to bind again.
		EXPECT_EQ(boundOnUnit(3), 0u);
		EXPECT_EQ(GLTexture::GetBoundHandle(GL_TEXTURE_2D, 3), 0u);
		EXPECT_EQ(levelParameter(*texture.GetGLTexture(), GL_TEXTURE_WIDTH), 32);
		EXPECT_EQ(levelParameter(*texture.GetGLTexture(), GL_TEXTURE_HEIGHT), 8);
		EXPECT_EQ(parameter(*texture.GetGLTexture(), GL_TEXTURE_MIN_FILTER), GL_LINEAR);
		EXPECT_EQ(texture.GetDataSize(), 32u * 8u * 4u);
	}

	TEST_F(GLTextureTest, ChannelsReadWhatTheSwizzleSaysAlsoAfterNewStorage)
	{
		Texture texture;
		ASSERT_TRUE(texture.Initialize("indices", PixelFormat::RG8, 4, 4));
		// Alpha is made to read the green channel, a setting GL would not have by default, so its
		// loss would be noticed.
		texture.SetSwizzle(TextureSwizzle::Red, TextureSwizzle::Green, TextureSwizzle::Blue, TextureSwizzle::Green);
		// Fetches the GL texture anew on each call, so the same check works after the texture has
		// been replaced.
		auto expectSwizzle = [&texture](GLint alpha) {
			EXPECT_EQ(parameter(*texture.GetGLTexture(), GL_TEXTURE_SWIZZLE_R), GL_RED);
			EXPECT_EQ(parameter(*texture.GetGLTexture(), GL_TEXTURE_SWIZZLE_G), GL_GREEN);
			EXPECT_EQ(parameter(*texture.GetGLTexture(), GL_TEXTURE_SWIZZLE_B), GL_BLUE);
			EXPECT_EQ(parameter(*texture.GetGLTexture(), GL_TEXTURE_SWIZZLE_A), alpha);
		};
		expectSwizzle(GL_GREEN);
		EXPECT_EQ(texture.GetSwizzle(3), TextureSwizzle::Green);

		// Immutable storage of another size is a new GL texture, which gets the swizzle again.
		const GLuint oldHandle = texture.GetGLTexture()->GetGLHandle();
		ASSERT_TRUE(texture.Initialize("indices", PixelFormat::RG8, 8, 2));
		EXPECT_NE(texture.GetGLTexture()->GetGLHandle(), oldHandle);
		expectSwizzle(GL_GREEN);

		// The recorded value costs no call.
		using TexParameterCalls = GLTesting::CountedEntryPoint<&epoxy_glTexParameteri>;
		// The entry point is wrapped from here until uninstall, so the queries and the Initialize
		// above are not part of the count.
		TexParameterCalls::install();
		texture.SetSwizzle(TextureSwizzle::Red, TextureSwizzle::Green, TextureSwizzle::Blue, TextureSwizzle::Green);
		EXPECT_EQ(TexParameterCalls::calls, 0);
		texture.SetSwizzle(TextureSwizzle::Red, TextureSwizzle::Green, TextureSwizzle::Blue, TextureSwizzle::Alpha);
		// All four channels are sent again, although alpha is the one that changed.
		EXPECT_EQ(TexParameterCalls::calls, 4);
		TexParameterCalls::uninstall();
		expectSwizzle(GL_ALPHA);

		Testing::LogCapture log;
		texture.SetSwizzle(TextureSwizzle::Red, TextureSwizzle(9), TextureSwizzle::Blue, TextureSwizzle::One);
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "Texture swizzle 9 is not known"));
		// One unknown channel rejects the whole call: alpha keeps the earlier value and does not
		// take the One passed along with it.
		expectSwizzle(GL_ALPHA);
	}

	TEST_F(GLTextureTest, WithoutTextureStorageTheSameTextureGetsNewLevels)
	{
		changeDevice([](GLTesting::EditedDevice& device) { device.with(Caps::Extension::ArbTextureStorage, false); });
		Texture texture;
		ASSERT_TRUE(texture.Initialize("mutable", PixelFormat::RG8, 4, 4));
		const GLuint handle = texture.GetGLTexture()->GetGLHandle();
		EXPECT_EQ(parameter(*texture.GetGLTexture(), GL_TEXTURE_IMMUTABLE_FORMAT), GL_FALSE);

		// Mutable levels can be specified again with another size and format, so the GL name stays
		// and units holding it need no new bind.
		ASSERT_TRUE(texture.Initialize("mutable", PixelFormat::RGBA8, 5, 7));
		EXPECT_EQ(texture.GetGLTexture()->GetGLHandle(), handle);
		EXPECT_EQ(levelParameter(*texture.GetGLTexture(), GL_TEXTURE_WIDTH), 5);
		EXPECT_EQ(levelParameter(*texture.GetGLTexture(), GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
		// 5 x 7 pixels of 4 bytes, 140 in all; the round trip shows that uploads use the new
		// format and not the RG8 of before.
		const std::vector<std::uint8_t> pixels = pattern(5 * 7 * 4, 1);
		ASSERT_TRUE(texture.UploadSubImage(pixels.data(), 0, 0, 5, 7));
		EXPECT_EQ(readBack(*texture.GetGLTexture(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.size()), pixels);
	}

	TEST_F(GLTextureTest, StorageTheDriverRefusesLeavesTheTextureWithout)
	{
		// A device that claims more than the driver gives.
		changeDevice([](GLTesting::EditedDevice& device) { device.with(Caps::IntValues::MaxTextureSize, 1 << 30); });
		Testing::LogCapture log;
		Texture texture;
		ASSERT_TRUE(texture.Initialize("fine", PixelFormat::R8, 4, 4));
		// A width of 1048576 lies below the claimed limit of 1 << 30, so the engine's own limit
		// does not stop it and the refusal has to come from the driver.
		EXPECT_FALSE(texture.Initialize("huge", PixelFormat::R8, 1 << 20, 4));
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot give texture storage of 1048576x4 in pixel format 1"));
		// Unlike a format refused up front, this failure comes after the old storage was given up.
		// The texture must then describe itself as empty and not as the 4 x 4 it was.
		EXPECT_EQ(texture.GetWidth(), 0);
		EXPECT_EQ(texture.GetFormat(), PixelFormat::Unknown);
		EXPECT_EQ(texture.GetDataSize(), 0u);
		EXPECT_TRUE(noGLError());
		// It can be given storage again.
		ASSERT_TRUE(texture.Initialize("fine", PixelFormat::R8, 4, 4));
	}

	TEST_F(GLTextureTest, CompressedImageFilesReachTheDeviceAsStored)
	{
		// An 8 x 8 DXT1 image: four blocks of 8 bytes, the first level of a file of two.
		TextureFileTesting::Dds dds;
		dds.flags = TextureFileTesting::Dds::FourCCFlag, dds.fourCC = TextureFileTesting::fourCC("DXT1");
		// The data holds both levels in file order: 32 bytes for 8 x 8 and one block of 8 bytes
		// for 4 x 4.
		dds.width = 8, dds.height = 8, dds.mipMapCount = 2, dds.data = TextureFileTesting::pattern(32 + 8);
		// Kept in a named variable for the whole test, because the stream is given a pointer into
		// it and a length.
		const std::string file = dds.bytes();
		const std::unique_ptr<ITextureLoader> loader =
			ITextureLoader::createLoader(std::make_unique<Haxel::IO::MemoryStream>(file.data(), std::int64_t(file.size())), "blocks.dds");
		ASSERT_TRUE(loader->HasLoaded());
		ASSERT_EQ(loader->GetPixelFormat(), PixelFormat::RGB_DXT1);
		// llvmpipe offers S3TC.
		ASSERT_TRUE(GLTexture::IsFormatSupported(PixelFormat::RGB_DXT1));

		Texture texture;
		ASSERT_TRUE(texture.InitializeFromLoader("blocks", *loader));
		EXPECT_TRUE(texture.IsCompressed());
		const GLTexture& gl = *texture.GetGLTexture();
		EXPECT_EQ(levelParameter(gl, GL_TEXTURE_INTERNAL_FORMAT), GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
		EXPECT_EQ(levelParameter(gl, GL_TEXTURE_WIDTH), 8);
		// Four blocks of 8 bytes: the second level of the file must not be counted into level 0.
		EXPECT_EQ(levelParameter(gl, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), 32);
		std::vector<std::uint8_t> blocks(32);
		glGetCompressedTextureImage(gl.GetGLHandle(), 0, GLsizei(blocks.size()), blocks.data());
		// Level 0 must equal the first 32 bytes of the file's data, so the blocks were neither
		// decoded nor mixed with the 8 bytes that follow.
		EXPECT_EQ(std::string(blocks.begin(), blocks.end()), TextureFileTesting::pattern(32));
	}
}

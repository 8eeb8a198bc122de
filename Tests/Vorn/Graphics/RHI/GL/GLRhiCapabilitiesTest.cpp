/*
 * Compares the capability record with what the GL context itself answers, and checks the report
 * that is logged when the record is made. The fixture opens a window whose context the record
 * questions from its constructor, so log captures and planted answers have to exist before the
 * record does. Some tests use the real driver and repeat its queries by hand; others plant answers
 * through QueryAnswers to reach versions, limits and extension lists that the driver would not
 * give. The check of kept program binary formats needs a process of its own, because its setting
 * has to be in place before Mesa starts.
 */
#include "Vorn/Graphics/RHI/GL/GLTestSupport.h"

#include <Vorn/Graphics/RHI/GL/GLRhiCapabilities.h>
#include <Vorn/Graphics/RHI/RenderBackend.h>
#include <Vorn/Graphics/RHI/RhiCapabilitiesBase.h>

#include <Support/TestSupport.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Vorn;
using Caps = Vorn::RHI::RhiCapabilitiesBase;
using Vorn::RHI::GL::GLRhiCapabilities;
using Haxel::TraceLevel;

namespace
{
	// Owns the window for the length of one test. GL calls in the test bodies, in integer() and in
	// the record's constructor depend on its context being current.
	class GLRhiCapabilitiesTest : public ::testing::Test
	{
	protected:
		// A fatal failure here makes gtest skip the test body, so no body queries GL without a
		// valid device. TearDown() still runs then.
		void SetUp() override
		{
			SdlTesting::useX11();
			_device = SdlTesting::makeWindow(64, 64);
			ASSERT_TRUE(_device->isValid());
		}

		// The locals of the test body are gone by now, so records, captures and planted answers
		// end before the window does.
		void TearDown() override { _device.reset(); }

		// The value starts at 0 because GL writes nothing when it rejects a name; an unknown limit
		// therefore reads as 0 and not as leftover memory.
		static GLint integer(GLenum name)
		{
			GLint value = 0;
			glGetIntegerv(name, &value);
			return value;
		}

	private:
		std::unique_ptr<Vorn::Backends::SdlGfxDevice> _device;
	};

	/** The binary formats of the current context: their count, the entries, and 0 past them. */
	void expectProgramBinaryFormats(const Caps& caps)
	{
		GLint formats = 0;
		glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
		EXPECT_EQ(caps.GetValue(Caps::IntValues::NumProgramBinaryFormats), formats);
		if (formats > 0) {
			// GL writes as many values as it has formats, whatever the caller wants to look at, so
			// the buffer must hold the full count even though one entry is compared. With no
			// formats there is no first entry, hence the test above.
			std::vector<GLint> all(std::size_t(formats), 0);
			glGetIntegerv(GL_PROGRAM_BINARY_FORMATS, all.data());
			EXPECT_EQ(caps.GetArrayValue(Caps::ArrayValue::ProgramBinaryFormats, 0), all[0]);
		}
		// The count is also the first index past the entries: with one format, index 0 holds it
		// and index 1 answers 0.
		EXPECT_EQ(caps.GetArrayValue(Caps::ArrayValue::ProgramBinaryFormats, std::uint32_t(formats)), 0);
	}

	TEST_F(GLRhiCapabilitiesTest, EqualsTheContextsOwnAnswers)
	{
		// Starts before the record is made, so that the report compared at the end is caught from
		// its first line.
		Testing::LogCapture log;
		const std::unique_ptr<Caps> caps = RHI::CreateRhiCapabilities();
		ASSERT_NE(caps, nullptr);

		const Caps::InfoStrings& info = caps->GetInfoStrings();
		EXPECT_STREQ(info.vendor, reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
		EXPECT_STREQ(info.renderer, reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
		EXPECT_STREQ(info.apiVersion, reinterpret_cast<const char*>(glGetString(GL_VERSION)));
		EXPECT_STREQ(info.shadingLanguageVersion, reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION)));
		// Fatal, because strstr() must not be given a null pointer.
		ASSERT_NE(info.renderer, nullptr);
		// Ties the run to Mesa's software renderer; the expected 64 KiB blocks and the missing
		// binary formats further down hold for that driver.
		EXPECT_NE(std::strstr(info.renderer, "llvmpipe"), nullptr);

		EXPECT_EQ(caps->GetVersion(Caps::VersionPart::Major), integer(GL_MAJOR_VERSION));
		EXPECT_EQ(caps->GetVersion(Caps::VersionPart::Minor), integer(GL_MINOR_VERSION));

		// Pairs a value of the record with the GL name it must come from. A limit added to the
		// record is covered once it has a row here.
		const struct
		{
			Caps::IntValues value;
			GLenum name;
		} limits[] = {
			{Caps::IntValues::MaxTextureSize, GL_MAX_TEXTURE_SIZE},
			{Caps::IntValues::MaxTextureImageUnits, GL_MAX_TEXTURE_IMAGE_UNITS},
			{Caps::IntValues::MaxUniformBlockSize, GL_MAX_UNIFORM_BLOCK_SIZE},
			{Caps::IntValues::MaxUniformBufferBindings, GL_MAX_UNIFORM_BUFFER_BINDINGS},
			{Caps::IntValues::MaxVertexUniformBlocks, GL_MAX_VERTEX_UNIFORM_BLOCKS},
			{Caps::IntValues::MaxFragmentUniformBlocks, GL_MAX_FRAGMENT_UNIFORM_BLOCKS},
			{Caps::IntValues::UniformBufferOffsetAlignment, GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT},
			{Caps::IntValues::MaxVertexAttribStride, GL_MAX_VERTEX_ATTRIB_STRIDE},
			{Caps::IntValues::MaxColorAttachments, GL_MAX_COLOR_ATTACHMENTS},
		};
		for (const auto& limit : limits) {
			// The enumerator's number is printed on failure, as the values alone would not tell
			// which row differed.
			EXPECT_EQ(caps->GetValue(limit.value), integer(limit.name)) << int(limit.value);
		}
		// llvmpipe's blocks hold 64 KiB, which the engine uses whole.
		EXPECT_EQ(caps->GetValue(Caps::IntValues::UsedUniformBlockSize), integer(GL_MAX_UNIFORM_BLOCK_SIZE));
		EXPECT_EQ(caps->GetValue(Caps::IntValues::FixedBatchSize), 0);
		// Mesa offers program binaries only with its shader cache, which the test run turns off.
		expectProgramBinaryFormats(*caps);
		// Covers the record's queries and the ones made above: none of them may leave an error for
		// later code to find.
		EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

		// Indexed by the number of the enumerator, so the order has to be that of Caps::Extension.
		// A new enumerator needs its name at the same position, or names[e] reads past the end of
		// the array.
		const char* names[] = {"GL_KHR_debug", "GL_ARB_texture_storage", "GL_ARB_buffer_storage", "GL_ARB_get_program_binary",
			"GL_EXT_disjoint_timer_query", "GL_EXT_texture_compression_s3tc", "GL_AMD_compressed_ATC_texture",
			"GL_IMG_texture_compression_pvrtc", "GL_KHR_texture_compression_astc_ldr"};
		for (std::int32_t e = 0; e < std::int32_t(Caps::Extension::Count); e++) {
			EXPECT_EQ(caps->HasExtension(Caps::Extension(e)), epoxy_has_gl_extension(names[e])) << names[e];
		}
		// The loop would also pass if both sides said false throughout; this demands one extension
		// that is really found.
		EXPECT_TRUE(caps->HasExtension(Caps::Extension::ArbBufferStorage));

		// The common report, then this build's binary formats and extensions, in order.
		std::vector<std::string> lines;
		for (const Testing::LogRecord& record : log.records()) {
			// Records of other levels are left out, so a warning in between does not shift the
			// comparison of the report.
			if (record.level == TraceLevel::Info) {
				lines.push_back(record.message);
			}
		}
		const std::string textureSize = std::to_string(integer(GL_MAX_TEXTURE_SIZE));
		const std::string blockSize = std::to_string(integer(GL_MAX_UNIFORM_BLOCK_SIZE));
		// Uses the record's own answers, which the loop above has already held against epoxy's.
		const auto yesNo = [&](Caps::Extension e) { return std::string(caps->HasExtension(e) ? "true" : "false"); };
		// Compared as a whole, so a line that is missing, added or moved fails the test.
		// GL_EXT_disjoint_timer_query has no line because the report leaves it out, and the block
		// size stands without a "used" part because the used size equals the reported one.
		const std::vector<std::string> expected = {
			"--- Rendering device info ---",
			std::string("Vendor: ") + info.vendor,
			std::string("Renderer: ") + info.renderer,
			std::string("API version: ") + info.apiVersion,
			std::string("Shading language version: ") + info.shadingLanguageVersion,
			"Rendering tier: post-processing (shaders, render targets)",
			"--- Rendering device capabilities ---",
			"Max texture size: " + textureSize,
			"Max texture image units: " + std::to_string(integer(GL_MAX_TEXTURE_IMAGE_UNITS)),
			"Max color attachments: " + std::to_string(integer(GL_MAX_COLOR_ATTACHMENTS)),
			"Max vertex attribute stride: " + std::to_string(integer(GL_MAX_VERTEX_ATTRIB_STRIDE)),
			"Max uniform block size: " + blockSize,
			"Max uniform buffer bindings: " + std::to_string(integer(GL_MAX_UNIFORM_BUFFER_BINDINGS)) + " (vertex "
				+ std::to_string(integer(GL_MAX_VERTEX_UNIFORM_BLOCKS)) + ", fragment " + std::to_string(integer(GL_MAX_FRAGMENT_UNIFORM_BLOCKS))
				+ "), offset alignment: " + std::to_string(integer(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT)),
			"---",
			"Program binary formats: " + std::to_string(caps->GetValue(Caps::IntValues::NumProgramBinaryFormats)),
			"GL_KHR_debug: " + yesNo(Caps::Extension::KhrDebug),
			"GL_ARB_texture_storage: " + yesNo(Caps::Extension::ArbTextureStorage),
			"GL_ARB_buffer_storage: " + yesNo(Caps::Extension::ArbBufferStorage),
			"GL_ARB_get_program_binary: " + yesNo(Caps::Extension::ArbGetProgramBinary),
			"GL_EXT_texture_compression_s3tc: " + yesNo(Caps::Extension::ExtTextureCompressionS3tc),
			"GL_AMD_compressed_ATC_texture: " + yesNo(Caps::Extension::AmdCompressedAtcTexture),
			"GL_IMG_texture_compression_pvrtc: " + yesNo(Caps::Extension::ImgTextureCompressionPvrtc),
			"GL_KHR_texture_compression_astc_ldr: " + yesNo(Caps::Extension::KhrTextureCompressionAstcLdr),
			"---",
		};
		EXPECT_EQ(lines, expected);
	}

	// With Mesa's shader cache on (in a process of its own, as Mesa reads the setting once), the
	// driver offers program binary formats and they are kept.
	TEST(GLRhiCapabilitiesProcessTest, KeepsTheProgramBinaryFormats)
	{
		SdlTesting::useX11();
		// A directory of the test's own keeps the driver's cache files out of the user's cache.
		Testing::TempDir cache;
		SdlTesting::runInFreshProcess("shader cache", [] {
			auto device = SdlTesting::makeWindow(64, 64);
			ASSERT_TRUE(device->isValid());
			const std::unique_ptr<Caps> caps = RHI::CreateRhiCapabilities();
			// With a count of 0 the shared check would pass without comparing an entry, so at
			// least one format is required first.
			ASSERT_GT(caps->GetValue(Caps::IntValues::NumProgramBinaryFormats), 0);
			expectProgramBinaryFormats(*caps);
		}, {"MESA_SHADER_CACHE_DISABLE=false", "MESA_SHADER_CACHE_DIR=" + cache.path()});
	}

	TEST_F(GLRhiCapabilitiesTest, VersionPartsComeFromTheVersionText)
	{
		// Reading starts at the first character and ends where the number pattern does: "3.3 Mesa
		// 22.3.6" gives 3, 3 and release 0, with nothing taken from the later 22.3.6, while
		// "OpenGL ES 3.2" does not start with a digit and gives three zeros.
		const struct
		{
			const char* text;
			std::int32_t major, minor, release;
		} cases[] = {
			{"4.6.0 NVIDIA 535.54", 4, 6, 0},
			{"3.3 Mesa 22.3.6", 3, 3, 0},
			{"4.5.13 (Core Profile)", 4, 5, 13},
			{"OpenGL ES 3.2", 0, 0, 0},
		};
		for (const auto& c : cases) {
			// Made anew in each pass and ahead of the record, whose constructor does the asking.
			GLTesting::QueryAnswers answers;
			answers.setString(GL_VERSION, c.text);
			Testing::LogCapture log;
			const GLRhiCapabilities caps;
			EXPECT_EQ(caps.GetVersion(Caps::VersionPart::Major), c.major) << c.text;
			EXPECT_EQ(caps.GetVersion(Caps::VersionPart::Minor), c.minor) << c.text;
			EXPECT_EQ(caps.GetVersion(Caps::VersionPart::Release), c.release) << c.text;
			// Parts 0 to 2 exist; a number past them answers 0.
			EXPECT_EQ(caps.GetVersion(Caps::VersionPart(3)), 0);
			EXPECT_TRUE(log.contains(TraceLevel::Info, std::string("API version: ") + c.text));
		}
	}

	TEST_F(GLRhiCapabilitiesTest, UsedUniformBlockSizeStaysWithinWhatTheEnginePlansWith)
	{
		// The used size is the reported one held between 16384 and 65536: 131072 comes down to
		// 65536, 0 goes up to 16384, and 16384 stays. The log names the used size when the two
		// differ.
		const struct
		{
			GLint reported, used;
			const char* line;
		} cases[] = {
			{131072, 65536, "Max uniform block size: 131072 (65536 used)"},
			{0, 16384, "Max uniform block size: 0 (16384 used)"},
			{16384, 16384, "Max uniform block size: 16384"},
		};
		for (const auto& c : cases) {
			GLTesting::QueryAnswers answers;
			answers.setIntegers(GL_MAX_UNIFORM_BLOCK_SIZE, {c.reported});
			Testing::LogCapture log;
			const GLRhiCapabilities caps;
			// The reported limit is kept as the driver gave it; the bounds apply to the used size
			// alone.
			EXPECT_EQ(caps.GetValue(Caps::IntValues::MaxUniformBlockSize), c.reported);
			EXPECT_EQ(caps.GetValue(Caps::IntValues::UsedUniformBlockSize), c.used);
			EXPECT_TRUE(log.contains(TraceLevel::Info, c.line)) << c.line;
		}
	}

	TEST_F(GLRhiCapabilitiesTest, ExtensionsMatchTheirWholeName)
	{
		GLTesting::QueryAnswers answers;
		// The first name is longer than a known one, the second is just the beginning of
		// GL_ARB_texture_storage, and neither may match. The repeated name shows that a duplicate
		// does no harm.
		answers.setExtensions({"GL_KHR_debug_extra", "GL_ARB_texture", "GL_ARB_buffer_storage", "GL_ARB_buffer_storage", "GL_EXT_disjoint_timer_query"});
		Testing::LogCapture log;
		const GLRhiCapabilities caps;
		EXPECT_FALSE(caps.HasExtension(Caps::Extension::KhrDebug));
		EXPECT_FALSE(caps.HasExtension(Caps::Extension::ArbTextureStorage));
		EXPECT_TRUE(caps.HasExtension(Caps::Extension::ArbBufferStorage));
		EXPECT_TRUE(caps.HasExtension(Caps::Extension::ExtDisjointTimerQuery));
		// Count is no extension but the number past the last one, and it answers false.
		EXPECT_FALSE(caps.HasExtension(Caps::Extension::Count));
		EXPECT_TRUE(log.contains(TraceLevel::Info, "GL_KHR_debug: false"));
		EXPECT_TRUE(log.contains(TraceLevel::Info, "GL_ARB_buffer_storage: true"));
		// Looked for, never reported.
		EXPECT_FALSE(log.contains("GL_EXT_disjoint_timer_query"));

		// Without "GL_ARB_get_program_binary" the formats are not even asked for.
		EXPECT_EQ(caps.GetValue(Caps::IntValues::NumProgramBinaryFormats), 0);
		EXPECT_EQ(caps.GetArrayValue(Caps::ArrayValue::ProgramBinaryFormats, 0), 0);
		EXPECT_TRUE(log.contains(TraceLevel::Info, "Program binary formats: 0"));
	}

	TEST_F(GLRhiCapabilitiesTest, MoreBinaryFormatsThanTheRecordHoldsAreCutToIt)
	{
		GLTesting::QueryAnswers answers;
		// Without this name the record would not ask for the formats, and the two answers below
		// would go unused.
		answers.setExtensions({"GL_ARB_get_program_binary"});
		answers.setIntegers(GL_NUM_PROGRAM_BINARY_FORMATS, {6});
		answers.setIntegers(GL_PROGRAM_BINARY_FORMATS, {11, 12, 13, 14, 15, 16});
		Testing::LogCapture log;
		const GLRhiCapabilities caps;

		// The assertion is logged and construction goes on, which is why the cut can be checked
		// afterwards.
		EXPECT_TRUE(log.contains(TraceLevel::Assert,
			"Assertion (_intValues[(std::int32_t)IntValues::NumProgramBinaryFormats] <= MaxProgramBinaryFormats) failed"));
		EXPECT_EQ(caps.GetValue(Caps::IntValues::NumProgramBinaryFormats), 4);
		// The first four entries stay in the driver's order, 11 to 14; 15 and 16 are dropped, and
		// their indices 4 and 5 answer 0.
		for (std::uint32_t i = 0; i < 4; i++) {
			EXPECT_EQ(caps.GetArrayValue(Caps::ArrayValue::ProgramBinaryFormats, i), GLint(11 + i));
		}
		EXPECT_EQ(caps.GetArrayValue(Caps::ArrayValue::ProgramBinaryFormats, 4), 0);
		EXPECT_EQ(caps.GetArrayValue(Caps::ArrayValue::ProgramBinaryFormats, 5), 0);
		EXPECT_TRUE(log.contains(TraceLevel::Info, "Program binary formats: 4"));
	}

	TEST_F(GLRhiCapabilitiesTest, AStrideLimitTheContextDoesNotKnowStaysZeroAndLeavesNoError)
	{
		// As an OpenGL 3.3 driver answers a query it does not know: an error, and nothing written.
		GLTesting::QueryAnswers answers;
		answers.setUnknown(GL_MAX_VERTEX_ATTRIB_STRIDE);
		Testing::LogCapture log;
		const GLRhiCapabilities caps;
		EXPECT_EQ(caps.GetValue(Caps::IntValues::MaxVertexAttribStride), 0);
		// The rejected query raised an error inside the constructor. It has to be cleared there,
		// or the next caller of glGetError() would take it for its own.
		EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
		// An unknown limit is left out of the report and not printed as 0.
		EXPECT_FALSE(log.contains("Max vertex attribute stride"));
	}
}

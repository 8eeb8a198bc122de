/*
 * Checks the capability record that rendering backends fill: its getters, the choice of the used
 * uniform block size and the report it logs. Device fills the inherited fields with values that
 * mostly tell their own index, so a wrong number in a failure points to the field it came from.
 * The log tests start a LogCapture, call LogCapabilities and compare the Info messages as one
 * whole list, so order, wording and absent lines all count.
 */
#include <Vorn/Graphics/RHI/RhiCapabilitiesBase.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Caps = Vorn::RHI::RhiCapabilitiesBase;
using Haxel::TraceLevel;

namespace
{
	/** A record filled the way a backend fills its own. */
	class Device final : public Caps
	{
	public:
		Device()
		{
			_version[0] = 4;
			_version[1] = 6;
			_version[2] = 1;
			_infoStrings = InfoStrings{"Vendor Inc.", "", nullptr, "4.60"};
			// Each value is 100 plus its index, which makes a mixed-up field visible: index 0
			// reads 100 and index 11 reads 111.
			for (std::int32_t i = 0; i < std::int32_t(IntValues::Count); i++) {
				_intValues[i] = 100 + i;
			}
			// Has to follow the loop, which would overwrite it. This count bounds GetArrayValue,
			// so formats 0 and 1 are answered and index 2 gives 0.
			_intValues[std::int32_t(IntValues::NumProgramBinaryFormats)] = 2;
			_programBinaryFormats[0] = 0x8740;
			_programBinaryFormats[1] = 0x8741;
			_extensions[std::int32_t(Extension::KhrDebug)] = true;
			_extensions[std::int32_t(Extension::KhrTextureCompressionAstcLdr)] = true;
		}

		// Replaces one value after construction. The index is not checked here, so it has to stay
		// below IntValues::Count, the range the constructor fills.
		void set(IntValues index, std::int32_t value) { _intValues[std::int32_t(index)] = value; }
	};

	// Keeps the Info messages in the order they were logged and drops other levels, so a warning
	// or debug line does not disturb the comparison.
	std::vector<std::string> infoLines(const Testing::LogCapture& log)
	{
		std::vector<std::string> lines;
		for (const Testing::LogRecord& record : log.records()) {
			if (record.level == TraceLevel::Info) {
				lines.push_back(record.message);
			}
		}
		return lines;
	}

	TEST(RhiCapabilitiesBaseTest, AnswersFromItsFieldsAndZeroOutsideThem)
	{
		const Device device;
		EXPECT_EQ(device.GetVersion(Caps::VersionPart::Major), 4);
		EXPECT_EQ(device.GetVersion(Caps::VersionPart::Minor), 6);
		EXPECT_EQ(device.GetVersion(Caps::VersionPart::Release), 1);
		EXPECT_EQ(device.GetVersion(Caps::VersionPart(3)), 0);
		EXPECT_EQ(device.GetVersion(Caps::VersionPart(-1)), 0);
		EXPECT_STREQ(device.GetInfoStrings().vendor, "Vendor Inc.");
		EXPECT_STREQ(device.GetInfoStrings().shadingLanguageVersion, "4.60");

		EXPECT_EQ(device.GetValue(Caps::IntValues::MaxTextureSize), 100);
		EXPECT_EQ(device.GetValue(Caps::IntValues::FixedBatchSize), 111);
		// FixedBatchSize reads 111 and is therefore index 11, the last one filled, so 12 tests the
		// first index past the end and -1 the one before the start.
		EXPECT_EQ(device.GetValue(Caps::IntValues(12)), 0);
		EXPECT_EQ(device.GetValue(Caps::IntValues(-1)), 0);

		EXPECT_EQ(device.GetArrayValue(Caps::ArrayValue::ProgramBinaryFormats, 0), 0x8740);
		EXPECT_EQ(device.GetArrayValue(Caps::ArrayValue::ProgramBinaryFormats, 1), 0x8741);
		// At the count, and in an array that does not exist.
		EXPECT_EQ(device.GetArrayValue(Caps::ArrayValue::ProgramBinaryFormats, 2), 0);
		EXPECT_EQ(device.GetArrayValue(Caps::ArrayValue(1), 0), 0);

		EXPECT_TRUE(device.HasExtension(Caps::Extension::KhrDebug));
		EXPECT_TRUE(device.HasExtension(Caps::Extension::KhrTextureCompressionAstcLdr));
		EXPECT_FALSE(device.HasExtension(Caps::Extension::ArbTextureStorage));
		EXPECT_FALSE(device.HasExtension(Caps::Extension(9)));
		EXPECT_FALSE(device.HasExtension(Caps::Extension(-1)));
	}

	TEST(RhiCapabilitiesBaseTest, UsedUniformBlockSize)
	{
		const struct
		{
			// Sizes above 65536 are cut to it (65537 gives 65536), sizes from 1 to 65536 are kept,
			// and zero or a negative report falls back to 16384.
			std::int32_t reported, used;
		} cases[] = {{131072, 65536}, {65537, 65536}, {65536, 65536}, {16384, 16384}, {1, 1}, {0, 16384}, {-5, 16384}};
		for (const auto& c : cases) {
			EXPECT_EQ(Caps::UsedUniformBlockSizeFor(c.reported), c.used) << c.reported;
		}
	}

	TEST(RhiCapabilitiesBaseTest, LogsTheCommonReport)
	{
		Device device;
		Testing::LogCapture log;
		// The three texts after the tier are appended without separators: " (a", "b" and ")" make
		// " (ab)".
		device.LogCapabilities("post-processing", " (a", "b", ")");
		// Empty and missing texts leave their lines out; a used block size that differs from the
		// maximum shows both.
		const std::vector<std::string> expected = {
			"--- Rendering device info ---",
			"Vendor: Vendor Inc.",
			"Shading language version: 4.60",
			"Rendering tier: post-processing (ab)",
			"--- Rendering device capabilities ---",
			"Max texture size: 100",
			"Max texture image units: 101",
			"Max color attachments: 109",
			"Max vertex attribute stride: 108",
			"Max uniform block size: 102 (103 used)",
			"Max batch size: 111",
			"Max uniform buffer bindings: 104 (vertex 105, fragment 106), offset alignment: 107",
			"---",
		};
		EXPECT_EQ(infoLines(log), expected);
	}

	TEST(RhiCapabilitiesBaseTest, LogLeavesOutWhatTheDeviceDoesNotHave)
	{
		Device device;
		// A stride or batch size of 0 drops its line, a used block size equal to the maximum (102)
		// drops the "used" part, and 0 buffer bindings replace the bindings line with a notice.
		device.set(Caps::IntValues::MaxVertexAttribStride, 0);
		device.set(Caps::IntValues::UsedUniformBlockSize, 102);
		device.set(Caps::IntValues::FixedBatchSize, 0);
		device.set(Caps::IntValues::MaxUniformBufferBindings, 0);
		Testing::LogCapture log;
		// Null texts count as empty here, but the tier line stays, unlike the lines of the
		// device's info strings.
		device.LogCapabilities(nullptr, nullptr, nullptr, nullptr);
		const std::vector<std::string> expected = {
			"--- Rendering device info ---",
			"Vendor: Vendor Inc.",
			"Shading language version: 4.60",
			"Rendering tier: ",
			"--- Rendering device capabilities ---",
			"Max texture size: 100",
			"Max texture image units: 101",
			"Max color attachments: 109",
			"Max uniform block size: 102",
			"Uniform buffer objects: not available, uniforms are set individually",
			"---",
		};
		EXPECT_EQ(infoLines(log), expected);
	}
}

/*
 * Checks the loose uniforms of a program, from the choice of names to the values GL holds. The
 * caches built for a program point into a caller-owned array, setting a value changes that array,
 * and a commit sends the values of the caches that were looked up since the last one. The tests
 * read the results back with GL queries and watch the log for reported misuse. The fixture links
 * one program with five uniforms, shared by most checks, and the data pointer must be set before
 * values are written.
 */
#include "Vorn/Graphics/RHI/GL/GLTestSupport.h"

#include <Vorn/Graphics/RHI/GL/GLShaderProgram.h>
#include <Vorn/Graphics/RHI/GL/GLShaderUniforms.h>

#include <Support/TestSupport.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Vorn;
using Haxel::TraceLevel;
using RHI::GL::GLShaderProgram;
using RHI::GL::GLShaderUniforms;
using RHI::GL::GLUniformCache;

namespace
{
	// Each uniform takes part in the result of its stage, since the linker may drop an unused one
	// and the name lists would then not match.
	constexpr const char* Vertex =
		"uniform mat4 uProjectionMatrix;\n"
		"uniform mat4 uViewMatrix;\n"
		"uniform vec2 uOffset;\n"
		"void main() { gl_Position = uProjectionMatrix * uViewMatrix * vec4(uOffset, 0.0, 1.0); }\n";
	constexpr const char* Fragment =
		"uniform vec4 uColor;\n"
		"uniform float uScale;\n"
		"out vec4 fragColor;\n"
		"void main() { fragColor = uColor * uScale; }\n";

	// A set makes the comparison independent of the order in which the caches are stored.
	std::set<std::string> namesOf(GLShaderUniforms& uniforms)
	{
		std::set<std::string> names;
		for (auto& entry : uniforms.GetCaches()) {
			names.insert(entry.value.GetUniform()->GetName());
		}
		return names;
	}

	class GLShaderUniformsTest : public GLTesting::GLContextTest
	{
	protected:
		void SetUp() override
		{
			GLTesting::GLContextTest::SetUp();
			_program = std::make_unique<GLShaderProgram>();
			ASSERT_TRUE(GLTesting::linkProgram(*_program, Vertex, Fragment));
		}

		// The program goes first, because deleting its GL object needs the context that the base
		// class closes.
		void TearDown() override
		{
			_program.reset();
			GLTesting::GLContextTest::TearDown();
		}

		// Asks GL for the red component, so it shows what was really sent and not what the cache
		// holds.
		float colorInGL()
		{
			float color[4] = {};
			glGetUniformfv(_program->GetGLHandle(), glGetUniformLocation(_program->GetGLHandle(), "uColor"), color);
			return color[0];
		}

		std::unique_ptr<GLShaderProgram> _program;
	};

	TEST_F(GLShaderUniformsTest, TheNameListsChooseTheUniforms)
	{
		// A null list applies no filter. A list holds names that each end in a zero byte, and the
		// literal's own terminator then closes it with a second one.
		struct Case
		{
			const char* includeOnly;
			const char* exclude;
			std::set<std::string> names;
		};
		const Case cases[] = {
			{nullptr, nullptr, {"uProjectionMatrix", "uViewMatrix", "uOffset", "uColor", "uScale"}},
			// The exclusion every material uses: the camera's matrices are the render resources' business.
			{nullptr, "uProjectionMatrix\0uViewMatrix\0", {"uOffset", "uColor", "uScale"}},
			{"uProjectionMatrix\0uViewMatrix\0", nullptr, {"uProjectionMatrix", "uViewMatrix"}},
			{"", nullptr, {}},
			{nullptr, "", {"uProjectionMatrix", "uViewMatrix", "uOffset", "uColor", "uScale"}},
			{"uColor\0uScale\0", "uScale\0", {"uColor"}},
		};
		for (const Case& test : cases) {
			// When both lists are given the exclusion wins: uScale is in both in the last case and
			// is left out.
			GLShaderUniforms uniforms(_program.get(), test.includeOnly, test.exclude);
			EXPECT_EQ(namesOf(uniforms), test.names);
		}
	}

	TEST_F(GLShaderUniformsTest, UniformsAreFoundByNameWithinTheirSlices)
	{
		GLShaderUniforms uniforms(_program.get());
		Testing::LogCapture log;
		EXPECT_EQ(uniforms.GetUniform("uMissing"), nullptr);
		EXPECT_EQ(log.records().size(), 0u);

		// The array has exactly the size the program reports, so the last slice must end at its
		// end.
		std::vector<std::uint8_t> data(std::size_t(_program->GetUniformsSize()));
		uniforms.SetUniformsDataPointer(data.data());
		// Consecutive slices in slot order, each as large as its uniform, all within the program's size.
		std::uint8_t* expected = data.data();
		for (auto& entry : uniforms.GetCaches()) {
			EXPECT_EQ(entry.value.GetDataPointer(), expected) << entry.value.GetUniform()->GetName();
			expected += entry.value.GetUniform()->GetMemorySize();
		}
		EXPECT_EQ(expected, data.data() + data.size());

		GLShaderUniforms withoutProgram;
		EXPECT_EQ(withoutProgram.GetUniform("uColor"), nullptr);
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot find uniform \"uColor\", no shader program associated"));
		withoutProgram.CommitUniforms();
		EXPECT_TRUE(log.contains(TraceLevel::Error, "No shader program associated"));

		// A program whose interface was not imported gives no caches.
		GLShaderProgram unlinked;
		GLShaderUniforms none(&unlinked);
		EXPECT_EQ(none.GetUniformCount(), 0u);
		EXPECT_EQ(none.GetUniform("uColor"), nullptr);
	}

	TEST_F(GLShaderUniformsTest, ValuesReachGLOnlyAtTheCommitAndOnlyWhenLookedUp)
	{
		GLShaderUniforms uniforms(_program.get());
		std::vector<std::uint8_t> data(std::size_t(_program->GetUniformsSize()));
		uniforms.SetUniformsDataPointer(data.data());
		GLUniformCache* color = uniforms.GetUniform("uColor");
		ASSERT_NE(color, nullptr);
		ASSERT_TRUE(color->SetFloatValue(0.5f, 0.0f, 0.0f, 1.0f));
		// Linking sets uniforms to 0 in GL, and the new value is still only in the array.
		EXPECT_EQ(colorInGL(), 0.0f);

		// Created before the first commit, so the count covers all three commits below.
		GLTesting::GLCallCounter counter;
		uniforms.CommitUniforms();
		EXPECT_EQ(colorInGL(), 0.5f);
		EXPECT_EQ(GLShaderProgram::GetBoundProgram(), _program->GetGLHandle());

		// A value set through a cache fetched before the last commit waits for the next look-up.
		ASSERT_TRUE(color->SetFloatValue(0.25f, 0.0f, 0.0f, 1.0f));
		uniforms.CommitUniforms();
		EXPECT_EQ(colorInGL(), 0.5f);
		// The look-up itself marks the cache for the next commit; the pointer stays the same and
		// the value 0.25 was already stored.
		ASSERT_EQ(uniforms.GetUniform("uColor"), color);
		uniforms.CommitUniforms();
		EXPECT_EQ(colorInGL(), 0.25f);
		// The program was made current once.
		EXPECT_EQ(counter.useProgram(), 1);
		EXPECT_TRUE(noGLError());
	}

	TEST_F(GLShaderUniformsTest, MoreUniformsThanCachesAreReportedNotWrittenPast)
	{
		std::string fragment;
		std::string sum;
		// Names u0 to u17 are declared, and all are added up so that the linker keeps every one of
		// them active.
		for (int i = 0; i < 18; i++) {
			fragment += "uniform float u" + std::to_string(i) + ";\n";
			sum += (i == 0 ? "" : " + ") + std::string("u") + std::to_string(i);
		}
		fragment += "out vec4 fragColor;\nvoid main() { fragColor = vec4(" + sum + "); }\n";
		GLShaderProgram many;
		ASSERT_TRUE(GLTesting::linkProgram(many, "void main() { gl_Position = vec4(0.0); }\n", fragment.c_str()));
		ASSERT_EQ(many.GetUniforms().size(), 18u);

		Testing::LogCapture log;
		GLShaderUniforms uniforms(&many);
		// The map holds 16 entries, so 2 of the 18 uniforms get no cache.
		EXPECT_EQ(uniforms.GetUniformCount(), 16u);
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "More imported uniform blocks (18) than hashmap buckets (16)"));
		EXPECT_TRUE(log.contains(TraceLevel::Fatal, "FATAL_ASSERT(_size < Capacity)"));
		// The caches kept fit the program's data.
		std::vector<std::uint8_t> data(std::size_t(many.GetUniformsSize()));
		uniforms.SetUniformsDataPointer(data.data());
		// Writing through each kept cache and committing shows that the refused insertions left
		// the others usable.
		for (auto& entry : uniforms.GetCaches()) {
			EXPECT_TRUE(entry.value.SetFloatValue(1.0f));
		}
		uniforms.CommitUniforms();
		EXPECT_TRUE(noGLError());
	}
}

/*
 * Checks that a uniform cache accepts only values of the right type and size, keeps them in host
 * memory, and hands them to GL on commit. The fixture links one program and owns one byte buffer,
 * in which each uniform has its own slice. Tests get caches through cacheOf, write with the
 * setters or the raw pointer, commit, and compare with what glGetUniform returns. Refusals are
 * checked through the return value, the dirty mark and the captured log.
 */
#include "Vorn/Graphics/RHI/GL/GLTestSupport.h"

#include <Vorn/Graphics/RHI/GL/GLShaderProgram.h>
#include <Vorn/Graphics/RHI/GL/GLUniformCache.h>

#include <Support/TestSupport.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace Vorn;
using Haxel::TraceLevel;
using RHI::GL::GLShaderProgram;
using RHI::GL::GLUniform;
using RHI::GL::GLUniformCache;

namespace
{
	// Every uniform feeds gl_Position, because a linker may drop unused uniforms from the active
	// list and cacheOf would then not find them. Reading uCells.x is enough to keep the whole
	// ivec2 active.
	constexpr const char* Vertex =
		"uniform mat4 uMatrix;\n"
		"uniform vec2 uOffset;\n"
		"uniform float uScale;\n"
		"uniform int uMode;\n"
		"uniform uint uCount;\n"
		"uniform ivec2 uCells;\n"
		"void main() { gl_Position = uMatrix * vec4(uOffset * uScale, float(uMode) + float(uCount) + float(uCells.x), 1.0); }\n";
	constexpr const char* Fragment =
		"uniform sampler2D uTexture;\n"
		"uniform vec4 uColor;\n"
		"out vec4 fragColor;\n"
		"void main() { fragColor = texture(uTexture, vec2(0.5)) * uColor; }\n";

	class GLUniformCacheTest : public GLTesting::GLContextTest
	{
	protected:
		void SetUp() override
		{
			// The base goes first, since linking a program needs a current GL context.
			GLTesting::GLContextTest::SetUp();
			_program = std::make_unique<GLShaderProgram>();
			// A failed link ends SetUp here. GoogleTest then skips the test body but still runs
			// TearDown, where resetting the program is harmless.
			ASSERT_TRUE(GLTesting::linkProgram(*_program, Vertex, Fragment));
			// One zeroed block holds the values of all uniforms. It must not be resized while a
			// cache exists, because caches point into it.
			_data.assign(std::size_t(_program->GetUniformsSize()), 0);
		}

		void TearDown() override
		{
			// The program owns a GL object, so it goes while the context still exists.
			_program.reset();
			GLTesting::GLContextTest::TearDown();
		}

		/** A cache of the program's uniform `name`, with its own slice of the test's data. */
		GLUniformCache cacheOf(const char* name)
		{
			// The slice begins after the sizes of all uniforms listed before this one. If a mat4
			// (64 bytes) and a vec2 (8 bytes) came first, the third uniform would start at byte
			// 72. Two caches of the same name share their bytes, but each has its own dirty mark.
			std::size_t offset = 0;
			for (const GLUniform& uniform : _program->GetUniforms()) {
				if (std::strcmp(uniform.GetName(), name) == 0) {
					GLUniformCache cache(&uniform);
					cache.SetDataPointer(_data.data() + offset);
					return cache;
				}
				offset += uniform.GetMemorySize();
			}
			// ASSERT macros need a void function, so a wrong name records a failure and an empty
			// cache is returned.
			ADD_FAILURE() << "no uniform " << name;
			return GLUniformCache();
		}

		std::unique_ptr<GLShaderProgram> _program;
		std::vector<std::uint8_t> _data;
	};

	TEST_F(GLUniformCacheTest, SettersCheckTheTypeAndTheComponents)
	{
		struct Case
		{
			const char* uniform;
			int setter; // 1, 2 or 4 floats, or 0 for one integer
			bool accepted;
			// The error expected in the log; null means that no error may be logged at all.
			const char* message;
		};
		// A type mismatch and a wrong component count give different messages. The integer setter
		// on uCells passes the type check and fails on the count, 2 against 1.
		const Case cases[] = {
			{"uColor", 4, true, nullptr},
			{"uColor", 2, false, "Uniform \"uColor\" has 4 components, not 2"},
			{"uOffset", 2, true, nullptr},
			{"uScale", 1, true, nullptr},
			{"uScale", 0, false, "Uniform \"uScale\" is not integer"},
			{"uTexture", 1, false, "Uniform \"uTexture\" is not floating point"},
			{"uTexture", 0, true, nullptr},
			{"uMode", 0, true, nullptr},
			{"uMode", 1, false, "Uniform \"uMode\" is not floating point"},
			{"uCells", 0, false, "Uniform \"uCells\" has 2 components, not 1"},
			// Unsigned integers can be neither set nor committed.
			{"uCount", 0, false, "Uniform \"uCount\" is not integer"},
			{"uCount", 1, false, "Uniform \"uCount\" is not floating point"},
			{"uMatrix", 4, false, "Uniform \"uMatrix\" has 16 components, not 4"},
		};
		for (const Case& test : cases) {
			SCOPED_TRACE(std::string(test.uniform) + " with setter " + std::to_string(test.setter));
			// A new cache starts clean, even where an earlier case has already written to the same
			// bytes.
			GLUniformCache cache = cacheOf(test.uniform);
			Testing::LogCapture log;
			bool result = false;
			switch (test.setter) {
				case 0: result = cache.SetIntValue(3); break;
				case 1: result = cache.SetFloatValue(0.5f); break;
				case 2: result = cache.SetFloatValue(0.5f, 0.25f); break;
				default: result = cache.SetFloatValue(1.0f, 0.5f, 0.25f, 0.125f); break;
			}
			EXPECT_EQ(result, test.accepted);
			// Only an accepted value raises the dirty mark, so a refusal causes no upload later.
			EXPECT_EQ(cache.IsDirty(), test.accepted);
			if (test.message != nullptr) {
				EXPECT_TRUE(log.contains(TraceLevel::Error, test.message));
			} else {
				EXPECT_EQ(log.count(TraceLevel::Error), 0u);
			}
		}

		// A refused value leaves the cached one as it was.
		GLUniformCache color = cacheOf("uColor");
		ASSERT_TRUE(color.SetFloatValue(1.0f, 0.5f, 0.25f, 0.125f));
		// Two floats for a vec4 must not be written in part: component 0 would become 9, while
		// component 3 shows that the rest is intact too.
		EXPECT_FALSE(color.SetFloatValue(9.0f, 9.0f));
		EXPECT_EQ(color.GetFloatValue(0), 1.0f);
		EXPECT_EQ(color.GetFloatValue(3), 0.125f);

		// A sampler's unit is read back to decide whether it changes.
		GLUniformCache texture = cacheOf("uTexture");
		ASSERT_TRUE(texture.SetIntValue(2));
		EXPECT_EQ(texture.GetIntValue(0), 2);
	}

	TEST_F(GLUniformCacheTest, AnEmptyCacheOrOneWithoutDataRefuses)
	{
		Testing::LogCapture log;
		// Without a uniform, every setter and the commit do nothing and return false, and reads
		// give zero. Nothing is logged, unlike the case of missing data below.
		GLUniformCache empty;
		EXPECT_FALSE(empty.SetFloatValue(1.0f));
		EXPECT_FALSE(empty.SetIntValue(1));
		EXPECT_FALSE(empty.CommitValue());
		EXPECT_EQ(empty.GetIntValue(0), 0);
		EXPECT_EQ(log.records().size(), 0u);

		// GL decides which uniform is listed first. Sixteen floats are enough for the largest one,
		// the mat4, so the source vector is long enough whichever it is.
		GLUniformCache withoutData(&_program->GetUniforms()[0]);
		EXPECT_FALSE(withoutData.SetFloatVector(std::vector<float>(16, 1.0f).data()));
		EXPECT_TRUE(log.contains(TraceLevel::Assert, "_uniform == nullptr || _dataPointer != nullptr"));
		EXPECT_EQ(withoutData.GetIntValue(0), 0);
	}

	TEST_F(GLUniformCacheTest, AValueReachesGLOnlyWhenCommitted)
	{
		GLUniformCache matrix = cacheOf("uMatrix");
		std::vector<float> values(16);
		for (int i = 0; i < 16; i++) {
			// Sixteen different values, 0.5 to 15.5, so that swapped or transposed elements show
			// in the comparison.
			values[std::size_t(i)] = float(i) + 0.5f;
		}
		ASSERT_TRUE(matrix.SetFloatVector(values.data()));
		GLUniformCache color = cacheOf("uColor");
		ASSERT_TRUE(color.SetFloatValue(0.25f, 0.5f, 0.75f, 1.0f));
		GLUniformCache texture = cacheOf("uTexture");
		ASSERT_TRUE(texture.SetIntValue(3));
		GLUniformCache cells = cacheOf("uCells");
		const GLint cellValues[] = {4, 5};
		// The copy goes round the setters, which would have raised the dirty mark, so it is raised
		// by hand below. Without it the commit would send nothing.
		std::memcpy(cells.GetDataPointer(), cellValues, sizeof(cellValues));
		cells.SetDirty(true);

		// The glUniform calls write to the program in use, so it is made current before the
		// commits.
		_program->Use();
		const GLuint handle = _program->GetGLHandle();
		auto location = [&](const char* name) { return glGetUniformLocation(handle, name); };
		float read[16] = {};
		glGetUniformfv(handle, location("uColor"), read);
		// GL sets uniforms to zero at link time, so zero here means that the 0.25 in the cache has
		// not been sent yet.
		EXPECT_EQ(read[0], 0.0f);

		for (GLUniformCache* cache : {&matrix, &color, &texture, &cells}) {
			EXPECT_TRUE(cache->CommitValue());
			EXPECT_FALSE(cache->IsDirty());
			// A clean value is not sent again.
			EXPECT_FALSE(cache->CommitValue());
		}
		glGetUniformfv(handle, location("uMatrix"), read);
		EXPECT_EQ(std::vector<float>(read, read + 16), values);
		glGetUniformfv(handle, location("uColor"), read);
		EXPECT_EQ(std::vector<float>(read, read + 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
		GLint ints[2] = {};
		glGetUniformiv(handle, location("uTexture"), ints);
		EXPECT_EQ(ints[0], 3);
		glGetUniformiv(handle, location("uCells"), ints);
		// The second component is checked because an upload of a single integer would leave it at
		// zero.
		EXPECT_EQ(ints[1], 5);

		// An unsigned uniform has no upload: reported, and its mark cleared.
		GLUniformCache count = cacheOf("uCount");
		// The setters refuse unsigned uniforms, so marking by hand is the way to reach the commit.
		// The 5125 in the warning is GL_UNSIGNED_INT.
		count.SetDirty(true);
		Testing::LogCapture log;
		EXPECT_FALSE(count.CommitValue());
		EXPECT_FALSE(count.IsDirty());
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "No available case to handle type: 5125"));
		EXPECT_TRUE(noGLError());
	}
}

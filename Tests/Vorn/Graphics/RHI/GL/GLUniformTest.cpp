/*
 * Checks what a uniform reports about its type and size, and how a uniform block is padded and
 * bound. Small programs are linked around a single uniform or block, so that the reflected entry
 * at index 0 is the one under test. Types outside the lookup tables must give a fallback value and
 * a warning. Block padding is tested by editing the device's offset alignment before each block is
 * built.
 */
#include "Vorn/Graphics/RHI/GL/GLTestSupport.h"

#include <Vorn/Graphics/RHI/GL/GLShaderProgram.h>
#include <Vorn/Graphics/RHI/GL/GLUniform.h>

#include <Support/TestSupport.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <string>

using namespace Vorn;
using Haxel::TraceLevel;
using RHI::GL::GLShaderProgram;
using RHI::GL::GLUniform;
using ShaderCompiler::UniformType;

namespace
{
	class GLUniformTest : public GLTesting::GLContextTest
	{
	};

	/** A uniform of each catalogue type declared in GLSL, read back with its GL type from a program without record. */
	TEST_F(GLUniformTest, EveryCatalogueTypeIsItsGLTypeAndBack)
	{
		struct Case
		{
			UniformType type;
			const char* glsl;
			// The type of one component. Samplers count as GL_INT, since their value is a texture
			// unit number.
			GLenum basicType;
			// Matrices count all their elements, so mat3 has 9.
			std::uint32_t components;
		};
		const Case cases[] = {
			{UniformType::Float, "float", GL_FLOAT, 1},
			{UniformType::Int, "int", GL_INT, 1},
			{UniformType::UnsignedInt, "uint", GL_UNSIGNED_INT, 1},
			{UniformType::Bool, "bool", GL_BOOL, 1},
			{UniformType::Vec2, "vec2", GL_FLOAT, 2},
			{UniformType::Vec3, "vec3", GL_FLOAT, 3},
			{UniformType::Vec4, "vec4", GL_FLOAT, 4},
			{UniformType::IVec2, "ivec2", GL_INT, 2},
			{UniformType::IVec3, "ivec3", GL_INT, 3},
			{UniformType::IVec4, "ivec4", GL_INT, 4},
			{UniformType::UVec2, "uvec2", GL_UNSIGNED_INT, 2},
			{UniformType::UVec3, "uvec3", GL_UNSIGNED_INT, 3},
			{UniformType::UVec4, "uvec4", GL_UNSIGNED_INT, 4},
			{UniformType::BVec2, "bvec2", GL_BOOL, 2},
			{UniformType::BVec3, "bvec3", GL_BOOL, 3},
			{UniformType::BVec4, "bvec4", GL_BOOL, 4},
			{UniformType::Mat2, "mat2", GL_FLOAT, 4},
			{UniformType::Mat3, "mat3", GL_FLOAT, 9},
			{UniformType::Mat4, "mat4", GL_FLOAT, 16},
			{UniformType::Sampler2D, "sampler2D", GL_INT, 1},
			{UniformType::Sampler3D, "sampler3D", GL_INT, 1},
			{UniformType::SamplerCube, "samplerCube", GL_INT, 1},
		};
		for (const Case& test : cases) {
			SCOPED_TRACE(test.glsl);
			// Builds an expression that turns the uniform into a float, so that it stays active
			// after linking. Samplers are recognised by prefix, matrices by "mat", scalars by
			// exact name, and the rest are vectors: "mat3" gives uValue[0][0] and "bvec2" gives
			// float(uValue.x). textureSize suits all three samplers, whereas a texture lookup
			// would need coordinates of a different size for each.
			const std::string use = (std::string(test.glsl).rfind("sampler", 0) == 0 ? "float(textureSize(uValue, 0).x)"
				: std::string(test.glsl).find("mat") != std::string::npos ? "uValue[0][0]"
				: std::string(test.glsl) == "float" || std::string(test.glsl) == "int" || std::string(test.glsl) == "uint" || std::string(test.glsl) == "bool" ? "float(uValue)"
				: "float(uValue.x)");
			const std::string fragment = "uniform " + std::string(test.glsl) + " uValue;\nout vec4 fragColor;\nvoid main() { fragColor = vec4(" + use + "); }\n";
			GLShaderProgram program;
			ASSERT_TRUE(GLTesting::linkProgram(program, "void main() { gl_Position = vec4(0.0); }\n", fragment.c_str()));
			// With exactly one active uniform, index 0 must be uValue.
			ASSERT_EQ(program.GetUniforms().size(), 1u);
			const GLUniform& uniform = program.GetUniforms()[0];
			EXPECT_EQ(uniform.GetGLType(), GLUniform::FromReflectedType(test.type));
			EXPECT_EQ(uniform.GetType(), test.type);
			EXPECT_EQ(uniform.GetBasicType(), test.basicType);
			EXPECT_EQ(uniform.GetComponentCount(), test.components);
			// Four bytes per component without padding, booleans included: a mat3 takes 9 * 4 = 36
			// bytes.
			EXPECT_EQ(uniform.GetMemorySize(), test.components * 4);
		}

		Testing::LogCapture log;
		// A struct has no single GL type, so the conversion falls back to GL_FLOAT and warns with
		// the enumerator's number.
		EXPECT_EQ(GLUniform::FromReflectedType(UniformType::Struct), GLenum(GL_FLOAT));
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "No available case to handle reflected type: 22"));
	}

	TEST_F(GLUniformTest, TypesOutsideTheTablesAreReported)
	{
		// An array of a type GL has but the tables do not: a double-precision vector.
		GLShaderProgram program;
		// The type used is sampler2DShadow: GL reflects it, but the tables have no entry for it.
		// The third texture coordinate is the depth to compare with.
		ASSERT_TRUE(GLTesting::linkProgram(program, "void main() { gl_Position = vec4(0.0); }\n",
			"uniform sampler2DShadow uShadow;\nout vec4 fragColor;\nvoid main() { fragColor = vec4(texture(uShadow, vec3(0.5))); }\n"));
		ASSERT_EQ(program.GetUniforms().size(), 1u);
		const GLUniform& shadow = program.GetUniforms()[0];
		// Capturing starts before the getters, since they are what gives the warnings.
		Testing::LogCapture log;
		// An unknown type has zero components, and its basic type is the GL type itself.
		EXPECT_EQ(shadow.GetComponentCount(), 0u);
		EXPECT_EQ(shadow.GetBasicType(), shadow.GetGLType());
		(void)shadow.GetType();
		// The messages differ in the words before the number, so each needs its own check.
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "No available case to handle type: " + std::to_string(GL_SAMPLER_2D_SHADOW)));
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "No available case to handle GL type: " + std::to_string(GL_SAMPLER_2D_SHADOW)));
	}

	TEST_F(GLUniformTest, ABlockIsPaddedToTheOffsetAlignmentAndBoundOnce)
	{
		struct Case
		{
			std::int32_t alignment;
			std::int32_t size;
			std::uint32_t padding;
		};
		// The padding fills the size up to the next multiple of the alignment: 65520 is 240 past a
		// multiple of 256, so 16 bytes are added. An alignment of 0 or 1 adds none, and 0 must not
		// be used as a divisor. 300 is no power of two, so rounding with a bit mask would fail on
		// it.
		const Case cases[] = {{256, 65520, 16}, {256, 112, 144}, {16, 112, 0}, {0, 100, 0}, {1, 100, 0}, {300, 100, 200}};
		for (const Case& test : cases) {
			// The alignment is changed before the block is constructed, so that its padding
			// follows from the new value.
			changeDevice([&](GLTesting::EditedDevice& device) { device.with(RHI::RhiCapabilitiesBase::IntValues::UniformBufferOffsetAlignment, test.alignment); });
			const RHI::GL::GLUniformBlock block(1, "Block", 0, test.size);
			// The reported size includes the padding, so 112 at an alignment of 256 becomes 256.
			EXPECT_EQ(block.GetSize(), test.size + std::int32_t(test.padding)) << test.alignment << " " << test.size;
			EXPECT_EQ(block.GetAlignAmount(), test.padding);
		}

		GLShaderProgram program;
		ASSERT_TRUE(GLTesting::linkProgram(program, "layout(std140) uniform Block { vec4 value; };\nvoid main() { gl_Position = value; }\n",
			"out vec4 fragColor;\nvoid main() { fragColor = vec4(1.0); }\n"));
		RHI::GL::GLUniformBlock& block = program.GetUniformBlocks()[0];
		block.SetBlockBinding(3);
		// Repeating a binding must leave both GL and the block's own record at 3.
		block.SetBlockBinding(3);
		GLint binding = 0;
		glGetActiveUniformBlockiv(program.GetGLHandle(), block.GetIndex(), GL_UNIFORM_BLOCK_BINDING, &binding);
		EXPECT_EQ(binding, 3);
		EXPECT_EQ(block.GetBindingIndex(), 3);

		Testing::LogCapture log;
		// A program number of zero names no program. The binding is refused with a logged
		// assertion, and the index stays at -1, its value for an unbound block.
		RHI::GL::GLUniformBlock orphan(0, "Orphan", 0, 16);
		orphan.SetBlockBinding(1);
		EXPECT_TRUE(log.contains(TraceLevel::Assert, "_program != 0"));
		EXPECT_EQ(orphan.GetBindingIndex(), -1);
	}
}

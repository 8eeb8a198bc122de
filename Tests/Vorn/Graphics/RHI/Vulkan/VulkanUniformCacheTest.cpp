/*
 * Checks which typed setters a single uniform accepts, what they write and when they mark it
 * dirty. The fixture builds a program with one loose uniform per listed type, binds the uniform
 * caches to it and gives them one shared byte buffer sized by the program. The tests then look up
 * a cache by type and try every setter on it, or take its data away and expect refusals.
 */
#include <Vorn/Graphics/RHI/Vulkan/VulkanShaderProgram.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanShaderUniforms.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanUniformCache.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Vorn::RHI::Vulkan;
using ShaderCompiler::UniformType;

namespace
{
	/** A program whose loose uniforms are one of each type the setters tell apart. */
	class VulkanUniformCacheTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			for (const UniformType type : Types) {
				uniforms.push_back(ShaderCompiler::Uniform{names[std::size_t(type)].c_str(), type, 0, 0, 0});
			}
			// The variant gets a bare pointer to the vector's storage, so it is filled in only
			// after the last push_back(), which could move that storage.
			variant = ShaderCompiler::ProgramVariant{"", "", nullptr, nullptr, uniforms.size(), uniforms.data(), 0, nullptr, 0, nullptr, 0, nullptr,
				nullptr, 0, nullptr, 0};
			Testing::LogCapture quiet;
			ASSERT_TRUE(program.Load(variant, VulkanShaderProgram::Introspection::Enabled, -1));
			caches.SetProgram(&program);
			// The bytes start as 0xEE, so a 0 read back in a test cannot come from untouched
			// memory.
			data.assign(std::size_t(program.GetUniformsSize()), 0xEE);
			caches.SetUniformsDataPointer(data.data());
		}

		// The type has to be one listed in Types, since only those have a uniform and the lookup's
		// result is dereferenced unchecked.
		VulkanUniformCache& cache(UniformType type)
		{
			return *caches.GetUniform(names[std::size_t(type)].c_str());
		}

		static constexpr UniformType Types[] = {UniformType::Float, UniformType::Int, UniformType::UnsignedInt, UniformType::Bool, UniformType::Vec2,
			UniformType::Vec3, UniformType::Vec4, UniformType::IVec2, UniformType::Mat2, UniformType::Mat3, UniformType::Mat4, UniformType::Sampler2D,
			UniformType::Sampler3D, UniformType::SamplerCube};
		// Indexed by the enum's numeric value, which is why there are more names than listed
		// types. The uniforms take c_str() pointers into these strings, so the vector must not
		// change after SetUp().
		std::vector<std::string> names = [] {
			std::vector<std::string> result;
			for (int i = 0; i < 22; i++) {
				result.push_back("u" + std::to_string(i));
			}
			return result;
		}();
		std::vector<ShaderCompiler::Uniform> uniforms;
		ShaderCompiler::ProgramVariant variant{};
		VulkanShaderProgram program;
		VulkanShaderUniforms caches;
		std::vector<std::uint8_t> data;
	};

	TEST_F(VulkanUniformCacheTest, SettersAcceptTheirTypesAndComponentCountsOnly)
	{
		// Each flag is the result expected from one setter. A Mat2 takes four floats just as a
		// Vec4 does, while a Vec3 can be set only through the vector form.
		struct Case
		{
			UniformType type;
			bool floatVector;
			bool one;
			bool two;
			bool four;
			bool integer;
		};
		const Case cases[] = {
			{UniformType::Float, true, true, false, false, false},
			{UniformType::Vec2, true, false, true, false, false},
			{UniformType::Vec3, true, false, false, false, false},
			{UniformType::Vec4, true, false, false, true, false},
			{UniformType::Mat2, true, false, false, true, false},
			{UniformType::Mat4, true, false, false, false, false},
			{UniformType::Int, false, false, false, false, true},
			{UniformType::UnsignedInt, false, false, false, false, true},
			{UniformType::Bool, false, false, false, false, true},
			{UniformType::IVec2, false, false, false, false, false},
			{UniformType::Sampler2D, false, false, false, false, true},
			{UniformType::SamplerCube, false, false, false, false, true},
		};
		const float values[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
		Testing::LogCapture log;
		for (const Case& c : cases) {
			SCOPED_TRACE(int(c.type));
			VulkanUniformCache& value = cache(c.type);
			// Clears the mark of earlier writes so that IsDirty() speaks for this round alone. The
			// two flags checked below are enough, because each type that takes one, two or four
			// floats also takes a vector.
			value.SetDirty(false);
			EXPECT_EQ(value.SetFloatVector(values), c.floatVector);
			EXPECT_EQ(value.SetFloatValue(1.0f), c.one);
			EXPECT_EQ(value.SetFloatValue(1.0f, 2.0f), c.two);
			EXPECT_EQ(value.SetFloatValue(1.0f, 2.0f, 3.0f, 4.0f), c.four);
			EXPECT_EQ(value.SetIntValue(3), c.integer);
			EXPECT_EQ(value.IsDirty(), c.floatVector || c.integer);
		}
		EXPECT_EQ(log.records().size(), 0u) << "refusals say nothing";

		// What was written is the value's own bytes, no more.
		VulkanUniformCache& vec3 = cache(UniformType::Vec3);
		ASSERT_TRUE(vec3.SetFloatVector(values));
		EXPECT_EQ(vec3.GetFloatValue(2), 3.0f);
		EXPECT_EQ(vec3.GetFloatValue(3), 0.0f) << "beyond the value";
		EXPECT_EQ(cache(UniformType::Sampler2D).GetIntValue(0), 3);
	}

	TEST_F(VulkanUniformCacheTest, ACacheWithoutUniformOrDataRefuses)
	{
		VulkanUniformCache empty;
		EXPECT_FALSE(empty.SetFloatValue(1.0f));
		EXPECT_FALSE(empty.SetIntValue(1));
		EXPECT_EQ(empty.GetIntValue(0), 0);

		VulkanUniformCache& value = cache(UniformType::Float);
		// Taking the buffer away from a cache that has a uniform must lead to the same refusals
		// and zero reads as having no uniform at all.
		value.SetDataPointer(nullptr);
		EXPECT_FALSE(value.SetFloatValue(1.0f));
		EXPECT_EQ(value.GetFloatValue(0), 0.0f);
	}
}

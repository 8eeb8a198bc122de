/*
 * Checks when the camera matrices are sent to a shader program and when the upload is skipped.
 * Camera changes are first gathered with UpdateCameraUniforms and then sent per program with
 * CommitCameraUniforms, while a counter on glUniformMatrix4fv shows how many matrices went out and
 * GL is asked for the values it holds. Other tests cover the lifetime of the per-program camera
 * record and the allocator for uniform ranges. The current camera, the flip flag and the allocator
 * are shared state, so tests that change them put them back.
 */
#include "Vorn/Graphics/RHI/GL/DrawTestSupport.h"

#include <Vorn/Graphics/RHI/GL/GLShaderProgram.h>

#include <gtest/gtest.h>

#include <array>

using namespace Vorn;
using namespace DrawTesting;

namespace
{
	using UniformMatrixCalls = GLTesting::CountedEntryPoint<&epoxy_glUniformMatrix4fv>;

	class UniformCommitsTest : public DrawTest
	{
	protected:
		using Counter = GLTesting::EntryPointCounter<UniformMatrixCalls>;

		// Calls the counted function once without effect: GL ignores data for location -1. With
		// epoxy the first call is also the one that looks up the real entry point.
		static void resolve()
		{
			const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
			glUniformMatrix4fv(-1, 1, GL_FALSE, identity);
		}

		/** The matrix GL holds for `name` in `program`. */
		static std::array<float, 16> matrix(const RHI::GL::GLShaderProgram& program, const char* name)
		{
			std::array<float, 16> values{};
			// Needs the name of an active uniform. For an unknown name the location is -1, GL
			// reports an error and the returned array stays all zeros.
			glGetUniformfv(program.GetGLHandle(), glGetUniformLocation(program.GetGLHandle(), name), values.data());
			return values;
		}

		// Gives the matrix the same type as the values read from GL, so that EXPECT_EQ compares
		// all 16 floats exactly.
		static std::array<float, 16> asArray(const Matrix4x4f& m)
		{
			std::array<float, 16> values{};
			for (std::size_t i = 0; i < 16; i++) {
				values[i] = m.Data()[i];
			}
			return values;
		}
	};

	TEST_F(UniformCommitsTest, CameraUniformsAreUploadedOnFirstUseAndThenWhenTheyChange)
	{
		RHI::GL::GLShaderProgram& program = *sprite->GetShaderProgram();
		Camera& camera = *RenderResources::GetDefaultCamera();
		camera.SetView(Vector2f(5.0f, 7.0f), 1.0f);
		Matrix4x4f view;
		// The view moves the world against the camera: a camera at (5, 7) gives a translation of
		// (-5, -7).
		view[3] = Vector4f(-5.0f, -7.0f, 0.0f, 1.0f);
		RenderResources::UpdateCameraUniforms();

		Counter counter(&resolve);
		EXPECT_FALSE(RenderResources::HasCameraUniformData(&program));
		RenderResources::CommitCameraUniforms(&program);
		EXPECT_TRUE(RenderResources::HasCameraUniformData(&program));
		// One call for the projection and one for the view.
		EXPECT_EQ(UniformMatrixCalls::calls, 2);
		EXPECT_EQ(matrix(program, "uProjectionMatrix"), asArray(camera.GetProjection()));
		EXPECT_EQ(matrix(program, "uViewMatrix"), asArray(view));

		// Nothing changed: nothing is sent.
		counter.reset();
		RenderResources::UpdateCameraUniforms();
		RenderResources::CommitCameraUniforms(&program);
		EXPECT_EQ(UniformMatrixCalls::calls, 0);

		// A new projection: only it is sent.
		camera.SetOrthoProjection(0.0f, 128.0f, 0.0f, 32.0f);
		// The counter is not reset before this step, because it still stands at 0 from the check
		// above.
		RenderResources::UpdateCameraUniforms();
		RenderResources::CommitCameraUniforms(&program);
		EXPECT_EQ(UniformMatrixCalls::calls, 1);
		EXPECT_EQ(matrix(program, "uProjectionMatrix"), asArray(camera.GetProjection()));

		// Drawing into a texture flips the projection's y row.
		counter.reset();
		RenderResources::SetProjectionFlipped(true);
		RenderResources::UpdateCameraUniforms();
		RenderResources::CommitCameraUniforms(&program);
		EXPECT_EQ(UniformMatrixCalls::calls, 1);
		std::array<float, 16> flipped = asArray(camera.GetProjection());
		for (std::size_t column = 0; column < 4; column++) {
			// Columns lie one after another, so the y row is at indices 1, 5, 9 and 13.
			flipped[column * 4 + 1] = -flipped[column * 4 + 1];
		}
		EXPECT_EQ(matrix(program, "uProjectionMatrix"), flipped);
		// The flag outlives the test, so it is cleared for those that follow.
		RenderResources::SetProjectionFlipped(false);
	}

	TEST_F(UniformCommitsTest, AnotherCameraMarksEveryProgramOnce)
	{
		// Both programs get the default camera's values first. The uploads counted later then come
		// from the change of camera and not from first use.
		RenderResources::CommitCameraUniforms(sprite->GetShaderProgram());
		RenderResources::CommitCameraUniforms(mesh->GetShaderProgram());
		Camera own;
		own.SetOrthoProjection(0.0f, 10.0f, 0.0f, 10.0f);
		RenderResources::SetCurrentCamera(&own);

		Counter counter(&resolve);
		RenderResources::UpdateCameraUniforms();
		RenderResources::CommitCameraUniforms(sprite->GetShaderProgram());
		RenderResources::CommitCameraUniforms(mesh->GetShaderProgram());
		// Two programs with two matrices each. The switch has to reach the mesh program even
		// though the sprite program was committed before it.
		EXPECT_EQ(UniformMatrixCalls::calls, 4);
		EXPECT_EQ(matrix(*mesh->GetShaderProgram(), "uProjectionMatrix"), asArray(own.GetProjection()));

		counter.reset();
		RenderResources::UpdateCameraUniforms();
		RenderResources::CommitCameraUniforms(sprite->GetShaderProgram());
		EXPECT_EQ(UniformMatrixCalls::calls, 0);
		// The camera is a local object, so it is taken out before it goes out of scope. Null
		// selects the default camera again.
		RenderResources::SetCurrentCamera(nullptr);
		EXPECT_EQ(RenderResources::GetCurrentCamera(), RenderResources::GetDefaultCamera());
	}

	TEST_F(UniformCommitsTest, AProgramWithoutBothCameraUniformsIsAskedAgainEachTime)
	{
		RHI::GL::GLShaderProgram program;
		// The program has a projection but no view matrix, so the pair is incomplete.
		ASSERT_TRUE(GLTesting::linkProgram(program, "uniform mat4 uProjectionMatrix;\nvoid main() { gl_Position = uProjectionMatrix * vec4(0.0); }\n",
			"out vec4 fragColor;\nvoid main() { fragColor = vec4(1.0); }\n"));
		// The second round shows that the first left no record behind.
		for (int draw = 0; draw < 2; draw++) {
			RenderResources::CommitCameraUniforms(&program);
			EXPECT_FALSE(RenderResources::HasCameraUniformData(&program));
		}
	}

	TEST_F(UniformCommitsTest, AProgramGoneOrResetLeavesItsCameraRecord)
	{
		// The shader that owns the program drops the record: before a reset, and when it goes.
		auto program = loadEngineShader(ShaderCompiler::EngineProgram::DefaultSpriteNoTexture, Shader::Introspection::Enabled);
		// Kept as a lookup key: after the shader is gone the pointer is used to ask for the
		// record, not to reach the program.
		const RHI::ShaderProgram* key = program->GetShaderProgram();
		RenderResources::CommitCameraUniforms(program->GetShaderProgram());
		ASSERT_TRUE(RenderResources::HasCameraUniformData(key));
		Shader::ResetProgram(*program->GetShaderProgram());
		EXPECT_FALSE(RenderResources::HasCameraUniformData(key));

		const ShaderCompiler::Program& record = ShaderCompiler::GetEngineProgram(ShaderCompiler::EngineProgram::DefaultSpriteNoTexture);
		ASSERT_TRUE(program->LoadFromRecord(record.name, Shader::Introspection::Enabled, record.variants[0], 0));
		RenderResources::CommitCameraUniforms(program->GetShaderProgram());
		// The old key still finds the record, since the reset emptied the program in place and the
		// reload used the same object.
		ASSERT_TRUE(RenderResources::HasCameraUniformData(key));
		program.reset();
		EXPECT_FALSE(RenderResources::HasCameraUniformData(key));
	}

	TEST_F(UniformCommitsTest, TheUniformRangeAllocatorIsInstalledWithTheResources)
	{
		EXPECT_EQ(RHI::GL::GLShaderUniformBlocks::GetUniformRangeAllocator(), &RenderResources::AllocateUniformRange);
		// 100 bytes are no multiple of a usual alignment. The offset is aligned, but the size
		// comes back as requested and not rounded up.
		const Geometry::Parameters range = RenderResources::AllocateUniformRange(100);
		ASSERT_NE(range.object, nullptr);
		const std::int32_t alignment = ServiceLocator::Get().GetRhiCapabilities().GetValue(RHI::RhiCapabilitiesBase::IntValues::UniformBufferOffsetAlignment);
		EXPECT_EQ(range.offset % std::uint32_t(alignment), 0u);
		EXPECT_EQ(range.size, 100u);

		RHI::UniformCommits::SetRangeAllocator(nullptr);
		EXPECT_EQ(RHI::GL::GLShaderUniformBlocks::GetUniformRangeAllocator(), nullptr);
		// Installed again for later tests, which share the allocator.
		RHI::UniformCommits::SetRangeAllocator(&RenderResources::AllocateUniformRange);
	}
}

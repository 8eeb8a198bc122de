// The game's programs compiled at start-up on a real OpenGL device: every named slot filled with
// the variant its row asks for, the player viewports' slots left free, the batched programs paired
// with their single-instance ones, the mesh programs laid out for 32-byte vertices, and all of it
// released again at shutdown.

#include "Vorn/Graphics/RHI/GL/GLTestSupport.h"

#include <Vorn/Graphics/RenderResources.h>
#include <Vorn/Graphics/Shader.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Main/GameEventHandler.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using Vorn::RenderResources;
using Vorn::Shader;
using Zelk2::ContentResolver;
using Zelk2::Rendering::PrecompiledShader;

namespace
{
	/** Records the texts handed to the compiler, each call's strings joined. */
	struct RecordedSources
	{
		static inline std::vector<std::string> texts;
		static inline decltype(epoxy_glShaderSource) original = nullptr;

		static void GLAPIENTRY call(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths)
		{
			std::string text;
			for (GLsizei i = 0; i < count; i++) {
				text += (lengths != nullptr && lengths[i] >= 0 ? std::string(strings[i], std::size_t(lengths[i])) : std::string(strings[i]));
			}
			texts.push_back(std::move(text));
			original(shader, count, strings, lengths);
		}
		static void install()
		{
			texts.clear();
			original = epoxy_glShaderSource;
			epoxy_glShaderSource = &call;
		}
		static void uninstall()
		{
			epoxy_glShaderSource = original;
		}
	};

	class GameEventHandlerShadersTest : public GLTesting::GLContextTest
	{
	protected:
		void TearDown() override
		{
			ContentResolver::Get().ReleaseCachedResources();
			RenderResources::Dispose();
			GLTesting::GLContextTest::TearDown();
		}

		static Shader* slot(PrecompiledShader which)
		{
			return ContentResolver::Get().GetPrecompiledShader(which);
		}
		static Shader* slot(std::uint32_t index)
		{
			return slot(PrecompiledShader(index));
		}
	};

	TEST_F(GameEventHandlerShadersTest, EveryNamedSlotHoldsALinkedProgramAndTheViewportSlotsStayFree)
	{
		EXPECT_EQ(GameEventHandler::CompilePrecompiledShaders(), 51u);
		for (std::uint32_t i = 0; i < std::uint32_t(PrecompiledShader::Count); i++) {
			SCOPED_TRACE(i);
			if (i >= 40 && i <= 45) {
				EXPECT_EQ(slot(i), nullptr);
				continue;
			}
			ASSERT_NE(slot(i), nullptr);
			EXPECT_TRUE(slot(i)->GetShaderProgram()->IsLinked());
		}
		EXPECT_TRUE(GLTesting::GLContextTest::noGLError());
	}

	TEST_F(GameEventHandlerShadersTest, EachRowCompilesTheVariantOfItsDefine)
	{
		// The entry point's first call resolves it through the slot itself: let that happen unrecorded.
		(void)GameEventHandler::CompilePrecompiledShaders();
		ContentResolver::Get().ReleaseCachedResources();
		RecordedSources::install();
		(void)GameEventHandler::CompilePrecompiledShaders();
		RecordedSources::uninstall();

		// Each variant's text begins with its define; a program compiles its two stages once.
		const auto count = [](const char* text) {
			std::size_t n = 0;
			for (const std::string& source : RecordedSources::texts) {
				n += (source.find(text) != std::string::npos);
			}
			return n;
		};
		// The two dithered backgrounds; the eight palette rows (Tinted, WhiteMask, PartialWhiteMask, FrozenMask and their batched forms).
		EXPECT_EQ(count("#define DITHER"), 2u * 2u);
		EXPECT_EQ(count("#define USE_PALETTE"), 8u * 2u);
		EXPECT_EQ(RecordedSources::texts.size(), 51u * 2u);
	}

	TEST_F(GameEventHandlerShadersTest, BatchedProgramsArePairedWithTheSlotBeforeThem)
	{
		(void)GameEventHandler::CompilePrecompiledShaders();
		const std::uint32_t pairs[][2] = {{10, 11}, {12, 13}, {32, 33}, {14, 15}, {16, 17}, {18, 19}, {20, 21}, {22, 23}, {24, 25}, {26, 27},
			{28, 29}, {30, 31}, {34, 35}, {36, 37}};
		for (const auto& pair : pairs) {
			SCOPED_TRACE(pair[0]);
			EXPECT_EQ(RenderResources::FindBatchedShader(slot(pair[0])->GetShaderProgram()), slot(pair[1])->GetShaderProgram());
		}
		// A program that is not one of the pairs is not batched.
		EXPECT_EQ(RenderResources::FindBatchedShader(slot(PrecompiledShader::Blur)->GetShaderProgram()), nullptr);
		EXPECT_EQ(RenderResources::FindBatchedShader(slot(PrecompiledShader::Combine)->GetShaderProgram()), nullptr);
	}

	TEST_F(GameEventHandlerShadersTest, MeshProgramsReadPositionTextureCoordinatesAndColourFromOneVertex)
	{
		(void)GameEventHandler::CompilePrecompiledShaders();
		for (PrecompiledShader mesh : {PrecompiledShader::LightingMesh, PrecompiledShader::TileMapMesh, PrecompiledShader::TileMapMeshPalette}) {
			SCOPED_TRACE(std::uint32_t(mesh));
			auto* program = slot(mesh)->GetShaderProgram();
			std::uint32_t bound = 0;
			for (const auto& [name, offset] : {std::pair<const char*, std::uintptr_t>{"aPosition", 0}, {"aTexCoords", 8}, {"aColor", 16}}) {
				// An attribute the program does not have is skipped.
				if (auto* attribute = program->GetAttribute(name); attribute != nullptr) {
					EXPECT_EQ(attribute->GetStride(), 32) << name;
					EXPECT_EQ(reinterpret_cast<std::uintptr_t>(attribute->GetPointer()), offset) << name;
					bound++;
				}
			}
			EXPECT_GE(bound, 1u);
		}
		// Other programs keep the default layout the material gives them later.
		auto* sprite = slot(PrecompiledShader::Tinted)->GetShaderProgram();
		if (auto* position = sprite->GetAttribute("aPosition"); position != nullptr) {
			EXPECT_EQ(position->GetStride(), 0);
		}
	}

	TEST_F(GameEventHandlerShadersTest, ReleasingTheCachedResourcesEmptiesEverySlotAndUnpairsTheBatches)
	{
		(void)GameEventHandler::CompilePrecompiledShaders();
		const auto* tinted = slot(PrecompiledShader::Tinted)->GetShaderProgram();
		ContentResolver::Get().ReleaseCachedResources();
		for (std::uint32_t i = 0; i < std::uint32_t(PrecompiledShader::Count); i++) {
			EXPECT_EQ(slot(i), nullptr) << i;
		}
		EXPECT_EQ(RenderResources::FindBatchedShader(tinted), nullptr);
	}
}

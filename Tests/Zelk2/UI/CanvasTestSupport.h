#pragma once

// What the canvas and font tests share in both builds: a window with the render resources, a
// content folder with the known base palette, the game's palette and tint programs (with their
// batched twins) in the content resolver, a canvas whose draw step runs the test's drawing, a font
// fixture (`testFont`), and readers of the commands a draw queued.

#include "Fixtures/FontWriter.h"
#include "Vorn/Graphics/SceneTestSupport.h"
#include "Zelk2/ContentTestSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Application.h>
#include <Vorn/Graphics/RenderCommand.h>
#include <Vorn/Graphics/RenderQueue.h>
#include <Vorn/Graphics/RenderResources.h>
#include <Vorn/Graphics/Shader.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Rendering/GameShaderCatalogue.h>
#include <Zelk2/UI/Canvas.h>
#include <Zelk2/UI/Font.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace CanvasTesting
{
	/** A canvas whose draw step runs `draw` after the canvas's own reset, with ViewSize set to `viewSize`. */
	class TestCanvas final : public Zelk2::UI::Canvas
	{
	public:
		bool OnDraw(Vorn::RenderQueue& queue) override
		{
			Canvas::OnDraw(queue);
			ViewSize = viewSize;
			if (draw) {
				draw(*this);
			}
			return false;
		}

		Vorn::Vector2i viewSize = Vorn::Vector2i(320, 200);
		std::function<void(Zelk2::UI::Canvas&)> draw;
	};

	/** The values of a command's instance uniform `member`; empty when the program has none. */
	inline std::vector<float> uniformOf(Vorn::RenderCommand& command, const char* member, std::size_t count)
	{
		Vorn::RHI::UniformBlockCache* block = command.GetInstanceBlock();
		auto* uniform = (block != nullptr ? block->GetUniform(member) : nullptr);
		if (uniform == nullptr) {
			return {};
		}
		std::vector<float> values(count);
		std::memcpy(values.data(), uniform->GetDataPointer(), count * sizeof(float));
		return values;
	}

	/** Where a command's quad lies: its translation. */
	inline Vorn::Vector2f positionOf(const Vorn::RenderCommand& command)
	{
		const Vorn::Matrix4x4f& matrix = command.GetTransformation();
		return Vorn::Vector2f(matrix[3].X, matrix[3].Y);
	}

	/** Every command of the queue, opaque and transparent, in the order they were added. */
	inline std::vector<Vorn::RenderCommand*> queued(Vorn::RenderQueue& queue)
	{
		std::vector<Vorn::RenderCommand*> commands(queue.GetOpaqueCommands().begin(), queue.GetOpaqueCommands().end());
		commands.insert(commands.end(), queue.GetTransparentCommands().begin(), queue.GetTransparentCommands().end());
		return commands;
	}

	/**
		A font of ten-pixel glyphs for 'A' to 'Z' and 'a' to 'z' (8 × 12 cells on a 256 × 64 atlas of
		palette index 255), line height 12, spacing 0; code 0 has no record, so unknown characters take
		no room. Made on the device with the resolver's base palette.
	*/
	inline std::unique_ptr<Zelk2::UI::Font> testFont()
	{
		Fixtures::FontFile file;
		file.width = 256;
		file.height = 64;
		file.lineHeight = 12;
		file.firstAscii = 0;
		file.ascii.resize(128);
		for (std::uint32_t c = 0; c < 128; c++) {
			const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
			if (letter) {
				file.ascii[c] = Fixtures::FontGlyph{std::uint16_t((c % 32) * 8), std::uint16_t((c / 32) * 12), 8, 12, 1, 0, 10};
			}
		}
		file.ascii[' '] = Fixtures::FontGlyph{0, 0, 0, 0, 0, 0, 10};
		file.pixels.assign(std::size_t(file.width) * file.height, 255);
		const std::string bytes = Fixtures::FontWriter::Write(file);
		std::unique_ptr<Haxel::IO::Stream> stream = std::make_unique<Haxel::IO::MemoryStream>(bytes.data(), std::int64_t(bytes.size()));
		return std::make_unique<Zelk2::UI::Font>(stream, "test.font", Zelk2::ContentResolver::Get().GetPalettes());
	}

	/** A window, the render resources, a content folder with the test palette, and the palette and tint programs. */
	class CanvasTest : public SceneTesting::SceneTest
	{
	protected:
		void SetUp() override
		{
			SceneTest::SetUp();
			_content = std::make_unique<ContentTesting::ContentFolder>();
			const std::vector<std::uint32_t> palette = ContentTesting::testPalette();
			resolver().ApplyBasePalette(palette.data());
			_savedSettings = Vorn::GetApplication().GetRenderingSettings();
			compile(Zelk2::Rendering::PrecompiledShader::PaletteRemap, ShaderCompiler::GameProgram::PaletteRemap, Vorn::Shader::Introspection::Enabled);
			compile(Zelk2::Rendering::PrecompiledShader::BatchedPaletteRemap, ShaderCompiler::GameProgram::BatchedPaletteRemap,
				Vorn::Shader::Introspection::NoUniformsInBlocks);
			compile(Zelk2::Rendering::PrecompiledShader::Colorized, ShaderCompiler::GameProgram::Colorized, Vorn::Shader::Introspection::Enabled);
			compile(Zelk2::Rendering::PrecompiledShader::BatchedColorized, ShaderCompiler::GameProgram::BatchedColorized, Vorn::Shader::Introspection::NoUniformsInBlocks);
			registerBatched(Zelk2::Rendering::PrecompiledShader::PaletteRemap, Zelk2::Rendering::PrecompiledShader::BatchedPaletteRemap);
			registerBatched(Zelk2::Rendering::PrecompiledShader::Colorized, Zelk2::Rendering::PrecompiledShader::BatchedColorized);
		}

		void TearDown() override
		{
			for (Zelk2::Rendering::PrecompiledShader slot : {Zelk2::Rendering::PrecompiledShader::PaletteRemap, Zelk2::Rendering::PrecompiledShader::BatchedPaletteRemap,
					 Zelk2::Rendering::PrecompiledShader::Colorized, Zelk2::Rendering::PrecompiledShader::BatchedColorized}) {
				resolver().SetPrecompiledShader(slot, nullptr);
			}
			Vorn::GetApplication().GetRenderingSettings() = _savedSettings;
			_content.reset();
			SceneTest::TearDown();
		}

		static Zelk2::ContentResolver& resolver()
		{
			return Zelk2::ContentResolver::Get();
		}

		static Vorn::Shader* program(Zelk2::Rendering::PrecompiledShader slot)
		{
			return resolver().GetPrecompiledShader(slot);
		}

		static void setBatching(bool enabled)
		{
			Vorn::GetApplication().GetRenderingSettings().batchingEnabled = enabled;
		}

		/** One draw step of `canvas` into `queue`, emptied first. */
		static void drawInto(TestCanvas& canvas, Vorn::RenderQueue& queue)
		{
			queue.Clear();
			canvas.OnDraw(queue);
		}

	private:
		static void compile(Zelk2::Rendering::PrecompiledShader slot, ShaderCompiler::GameProgram entry, Vorn::Shader::Introspection mode)
		{
			const ShaderCompiler::Program& record = ShaderCompiler::GetGameProgram(entry);
			std::unique_ptr<Vorn::Shader> shader = resolver().CompileShader(record.name, record, nullptr, mode);
			ASSERT_NE(shader->GetShaderProgram(), nullptr);
			ASSERT_TRUE(shader->GetShaderProgram()->IsLinked()) << record.name;
			resolver().SetPrecompiledShader(slot, std::move(shader));
		}

		static void registerBatched(Zelk2::Rendering::PrecompiledShader single, Zelk2::Rendering::PrecompiledShader batched)
		{
			Vorn::RenderResources::RegisterBatchedShader(program(single)->GetShaderProgram(), program(batched)->GetShaderProgram());
		}

		std::unique_ptr<ContentTesting::ContentFolder> _content;
		Vorn::RenderingSettings _savedSettings;
	};
}

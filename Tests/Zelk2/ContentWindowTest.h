#pragma once

// The fixture of the content resolver's tests that make textures: a window with its render
// resources, a content folder of the test's own making and the known base palette applied.

#include "ContentTestSupport.h"
#include "Vorn/Graphics/RenderTestSupport.h"

#include <Zelk2/ContentResolver/ContentResolver.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace ContentTesting
{
	class ContentWindowTest : public RenderTesting::WindowTest
	{
	protected:
		void SetUp() override
		{
			WindowTest::SetUp();
			_content = std::make_unique<ContentFolder>();
			const std::vector<std::uint32_t> palette = testPalette();
			resolver().ApplyBasePalette(palette.data());
		}

		void TearDown() override
		{
			_content.reset();
			WindowTest::TearDown();
		}

		static Zelk2::ContentResolver& resolver()
		{
			return Zelk2::ContentResolver::Get();
		}

		std::unique_ptr<ContentFolder> _content;
	};
}

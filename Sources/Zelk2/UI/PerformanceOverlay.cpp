#include "Zelk2/UI/PerformanceOverlay.h"

#include "Shared/Base/Format.h"
#include "Vorn/FrameStatistics.h"
#include "Zelk2/UI/Font.h"

namespace Zelk2::UI
{
	PerformanceOverlay::PerformanceOverlay() : _font(nullptr), _maxHeight(0.0f), _publication(0), _hasTarget(false) {}

	PerformanceOverlay::~PerformanceOverlay() = default;

	bool PerformanceOverlay::UpdateText()
	{
		const Vorn::FrameStatistics::Published& published = Vorn::FrameStatistics::GetPublished();
		if (published.publicationNumber == _publication && !_text.empty()) {
			return false;
		}
		_publication = published.publicationNumber;
		_text = Haxel::format("Frame: {:.2f} ms (max {:.2f} ms)\nDraw calls: {}\nMemory: {} KiB", published.averageFrame, published.longestFrame,
			std::int32_t(published.renderCounterAverages[0]), std::int64_t(published.residentMemory / 1024));
		return true;
	}

	void PerformanceOverlay::UpdateLayout(Font* font, float maxHeight)
	{
		_font = font;
		_maxHeight = maxHeight;
		_hasTarget = true;
	}

	void PerformanceOverlay::Release()
	{
		_text = {};
		_font = nullptr;
		_maxHeight = 0.0f;
		_publication = 0;
		_hasTarget = false;
	}

	void PerformanceOverlay::DrawTarget(Canvas* canvas, std::uint16_t z, float x, float y) const
	{
		if (!_hasTarget || _font == nullptr || canvas == nullptr) {
			return;
		}
		std::int32_t charOffset = 0;
		_font->DrawString(canvas, _text, charOffset, x, y, z, Alignment::TopRight, Font::DefaultColor, 0.7f, 0.0f, 0.0f, 0.0f, 0.0f, 0.9f, 1.0f);
	}
}

#include "Zelk2/UI/Menu/HighscoresSection.h"

namespace Zelk2::UI::Menu
{
	HighscoresSection::HighscoresSection() : _selectedSeries(0), _editingIndex(-1), _cursorPosition(0), _notKeptIndex(-1)
	{
		Load();
		FillDefaultEntries();
	}

	void HighscoresSection::OnUpdate(float timeMult)
	{
		(void)timeMult;
	}

	void HighscoresSection::OnDraw(Canvas* canvas)
	{
		(void)canvas;
	}

	void HighscoresSection::OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize)
	{
		(void)event;
		(void)viewSize;
	}

	void HighscoresSection::Load() {}

	void HighscoresSection::FillDefaultEntries() {}

	void HighscoresSection::Save() {}

	std::int32_t HighscoresSection::AddNewEntry(std::int32_t series, HighscoreItem&& item, bool keep)
	{
		auto& items = _series[series];
		std::size_t index = 0;
		while (index < items.size() && items[index].Score > item.Score) {
			index++;
		}
		const std::int32_t cursor = std::int32_t(item.PlayerName.size());
		items.insert(items.begin() + index, std::move(item));

		if (!keep) {
			_notKeptIndex = std::int32_t(index);
			_editingIndex = -1;
			return std::int32_t(index);
		}
		while (items.size() > MaxItems && items.size() - 1 != index) {
			items.pop_back();
		}
		_notKeptIndex = -1;
		_editingIndex = std::int32_t(index);
		_cursorPosition = cursor;
		return std::int32_t(index);
	}
}

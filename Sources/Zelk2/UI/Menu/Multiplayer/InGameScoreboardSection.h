#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Vorn/Base/TypeId.h"
#include "Zelk2/UI/Menu/Core/MenuSection.h"

#include <cstdint>

namespace Zelk2::UI::Menu
{
	/**
		The pause menu's scoreboard of an online game. This is its least form: the players' names and
		points as the network manager's descriptors hold them when the section is shown, best first; the
		Menu action, Fire or a touch in the top 80 pixels goes back. The multiplayer presentation brings
		its own columns. Main thread.
	*/
	class InGameScoreboardSection : public MenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x8D13F2B7A6E94C05ull, MenuSection)

		struct Row
		{
			Haxel::Containers::String Name;
			std::uint32_t Points = 0;
		};

		InGameScoreboardSection();
		~InGameScoreboardSection() override;

		void OnShow(IMenuContainer* root) override;
		void OnUpdate(float timeMult) override;
		void OnDraw(Canvas* canvas) override;
		void OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize) override;

		const Haxel::Containers::SmallVectorImpl<Row>& GetRows() const noexcept
		{
			return _rows;
		}

	private:
		Haxel::Containers::SmallVector<Row, 8> _rows;

		void GoBack();
	};
}

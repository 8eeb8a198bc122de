#include "Zelk2/UI/Menu/FirstRunSection.h"

namespace Zelk2::UI::Menu
{
	FirstRunSection::FirstRunSection() = default;

	FirstRunSection::~FirstRunSection() = default;

	void FirstRunSection::OnUpdate(float timeMult)
	{
		(void)timeMult;
		if (_root != nullptr) {
			_root->LeaveSection();
		}
	}

	void FirstRunSection::OnDraw(Canvas* canvas)
	{
		(void)canvas;
	}

	void FirstRunSection::OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize)
	{
		(void)event;
		(void)viewSize;
	}
}

/*
 * Adds just a translated title to what the base class does on show, and sets it after that call.
 */
#include "Zelk2/UI/Menu/Options/TouchControlsSection.h"

#include "Vorn/Base/I18n.h"

namespace Zelk2::UI::Menu
{
	TouchControlsSection::TouchControlsSection() = default;

	TouchControlsSection::~TouchControlsSection() = default;

	void TouchControlsSection::OnShow(IMenuContainer* root)
	{
		ScrollableMenuSection::OnShow(root);
		_title = Vorn::I18n::Get().GetTranslation("Touch Controls");
	}
}

/*
 * Runs the base class's show first and then gives the page its translated title.
 */
#include "Zelk2/UI/Menu/OptionsSection.h"

#include "Vorn/Base/I18n.h"

namespace Zelk2::UI::Menu
{
	OptionsSection::OptionsSection() {}

	OptionsSection::~OptionsSection() = default;

	void OptionsSection::OnShow(IMenuContainer* root)
	{
		ScrollableMenuSection::OnShow(root);
		_title = Vorn::I18n::Get().GetTranslation("Options");
	}
}
